/*
 * Draws the placeholder picture for a camera without a signal. make_no_signal_frame takes its size
 * from camera_frame_size, fills the background with faint lines, centres the box from
 * no_signal_panel and writes the text over it, so later steps paint over earlier ones.
 */
#include "video/no_signal_frame.h"

#include "utils/text.h"

#include "utils/clock.h"
#include "video/source_url.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace qv {
namespace {

// Channel order is blue, green, red, as in the CV_8UC3 frame: the panel border (40, 40, 220) is
// therefore red.
const cv::Scalar kBackground(18, 20, 26);
const cv::Scalar kScanLine(25, 28, 36);
const cv::Scalar kPanelFill(28, 30, 40);
const cv::Scalar kPanelBorder(40, 40, 220);
const cv::Scalar kTimestamp(95, 105, 120);

void put(cv::Mat& frame, const std::string& text, cv::Point baseline, double scale, const cv::Scalar& colour,
         int thickness)
{
    cv::putText(frame, text, baseline, cv::FONT_HERSHEY_SIMPLEX, scale, colour, thickness, cv::LINE_AA);
}

std::string camera_id_text(const Camera& camera) { return camera.id ? std::to_string(*camera.id) : "-"; }

} // namespace

cv::Size camera_frame_size(const Camera& camera)
{
    // Each side falls back on its own: 1920 x 0 becomes 1920 x 720.
    return {camera.width > 0 ? camera.width : 1280, camera.height > 0 ? camera.height : 720};
}

cv::Rect no_signal_panel(cv::Size frame_size)
{
    // Leaves at least 20 pixels on each side: a 640 x 480 frame gives a 600 wide panel at (20,
    // 120), a 1280 x 720 frame a 680 wide one at (300, 240).
    const int width = std::min(frame_size.width - 40, 680);
    const int height = 240;
    return {(frame_size.width - width) / 2, (frame_size.height - height) / 2, width, height};
}

cv::Mat make_no_signal_frame(const Camera& camera, const std::string& message, int attempt)
{
    const cv::Size size = camera_frame_size(camera);
    cv::Mat frame(size, CV_8UC3, kBackground);
    for (int row = 0; row < size.height; row += 36)
        cv::line(frame, {0, row}, {size.width - 1, row}, kScanLine, 1);

    const cv::Rect panel = no_signal_panel(size);
    cv::rectangle(frame, panel, kPanelFill, cv::FILLED);
    cv::rectangle(frame, panel, kPanelBorder, 2);

    const int left = panel.x + 25;
    put(frame, "CAMERA CONNECTION LOST / NO SIGNAL", {left, panel.y + 45}, 0.72, {60, 60, 245}, 2);
    put(frame, "Camera: " + camera.name + " (#" + camera_id_text(camera) + ")", {left, panel.y + 90}, 0.55,
        {230, 235, 245}, 1);
    // Masked before it is cut to 55 characters, so the masking works on the whole address and not
    // on a fragment.
    put(frame, "Source: " + masked_source_url(trimmed(camera.source)).substr(0, 55), {left, panel.y + 125}, 0.46,
        {140, 150, 168}, 1);
    put(frame, "Diagnostic: " + message, {left, panel.y + 165}, 0.48, {80, 185, 255}, 1);
    put(frame, "Status: Reconnecting in background (Attempt #" + std::to_string(attempt) + ")...",
        {left, panel.y + 205}, 0.48, {120, 215, 140}, 1);

    const std::string stamp = now().toString("yyyy-MM-dd HH:mm:ss").toStdString();
    put(frame, stamp, {size.width - 220, size.height - 20}, 0.5, kTimestamp, 1);
    return frame;
}

} // namespace qv
