/*
 * Paints guidance graphics onto the caller's canvas: a reticle in the middle and, when the
 * detection row holds a face, a box, a mesh and a caption. A row counts as a face from 14 values
 * up: box x, y, width and height, then five x/y landmark pairs. The mesh points are worked out
 * from that row and joined by a table of 1-based pairs, while the caption goes through a text
 * routine that draws its symbols by hand. Nothing is remembered between calls.
 */
#include "video/learner_overlay.h"

#include "utils/text.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qv {
namespace {

// Channels are in blue, green, red order to match the BGR canvas, so kFaceBox (60, 180, 255) shows
// as orange.
const cv::Scalar kReticleFace(80, 220, 100);
const cv::Scalar kReticleIdle(160, 170, 185);
const cv::Scalar kFaceBox(60, 180, 255);
const cv::Scalar kMeshLine(0, 210, 255);
const cv::Scalar kMeshDot(0, 255, 255);
const cv::Scalar kMeshRing(50, 230, 100);
const cv::Scalar kWhite(255, 255, 255);
constexpr double kTextScale = 0.48;
constexpr std::string_view kDegree = "\xC2\xB0"; // U+00B0
constexpr std::string_view kBullet = "\xE2\x80\xA2"; // U+2022

// The Hershey fonts know ASCII only: the degree sign and the bullet are drawn
// as a small ring and a dot in the text's flow.
void put_text_with_symbols(cv::Mat& canvas, const std::string& text, cv::Point origin)
{
    int baseline = 0;
    const int x_height = cv::getTextSize("x", cv::FONT_HERSHEY_SIMPLEX, kTextScale, 1, &baseline).height;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t degree = text.find(kDegree, at);
        const std::size_t bullet = text.find(kBullet, at);
        // npos is the largest size_t, so the minimum is the nearer symbol, and it is npos when
        // neither is left.
        const std::size_t next = std::min(degree, bullet);
        const std::string run = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (!run.empty()) {
            cv::putText(canvas, run, origin, cv::FONT_HERSHEY_SIMPLEX, kTextScale, kWhite, 1, cv::LINE_AA);
            origin.x += cv::getTextSize(run, cv::FONT_HERSHEY_SIMPLEX, kTextScale, 1, &baseline).width;
        }
        if (next == std::string::npos)
            break;
        if (next == degree) {
            cv::circle(canvas, {origin.x + 3, origin.y - x_height - 2}, 2, kWhite, 1, cv::LINE_AA);
            origin.x += 7;
            // Skips the symbol's whole UTF-8 length, two bytes here and three for the bullet, so
            // the next run starts on a character boundary.
            at = next + kDegree.size();
        } else {
            cv::circle(canvas, {origin.x + 5, origin.y - x_height / 2}, 2, kWhite, cv::FILLED, cv::LINE_AA);
            origin.x += 10;
            at = next + kBullet.size();
        }
    }
}

} // namespace

std::vector<cv::Point> learner_mesh_points(const std::vector<float>& row)
{
    if (row.size() < 14)
        return {};
    const double fx = row[0], fy = row[1], fw = row[2], fh = row[3];
    const cv::Point2d re(row[4], row[5]), le(row[6], row[7]), n(row[8], row[9]), rm(row[10], row[11]),
        lm(row[12], row[13]);
    // The eye distance sets the scale of the brow, eye and nose offsets. Eyes at x 100 and 160
    // give ew 60 and eh 27, so point 6 lies 21 pixels left of the first eye and 11.34 above it.
    // The floor of 1 keeps the offsets from collapsing when both eyes share one x.
    const double ew = std::max(1.0, std::abs(le.x - re.x));
    const double eh = std::max(1.0, 0.45 * ew);
    const cv::Point2d mm((rm.x + lm.x) / 2.0, (rm.y + lm.y) / 2.0);
    const double mh = std::max(1.0, std::abs(mm.y - n.y));
    const double em_x = (re.x + le.x) / 2.0;
    // The order is a contract with kLearnerMeshLines, which names points by position counted from
    // 1. Moving or inserting an entry redirects the mesh lines.
    const std::array<cv::Point2d, kLearnerMeshPoints> points{{
        re, le, n, rm, lm,
        {re.x - 0.35 * ew, re.y - 0.42 * eh},
        {re.x + 0.35 * ew, re.y - 0.46 * eh},
        {le.x - 0.35 * ew, le.y - 0.46 * eh},
        {le.x + 0.35 * ew, le.y - 0.42 * eh},
        {em_x, re.y - 0.58 * eh},
        {em_x, re.y + 0.18 * eh},
        {n.x - 0.38 * ew, n.y + 0.08 * eh},
        {n.x + 0.38 * ew, n.y + 0.08 * eh},
        {n.x, n.y + 0.38 * mh},
        {mm.x, mm.y + 0.28 * mh},
        {mm.x, mm.y + 0.88 * mh},
        {fx + 0.12 * fw, fy + 0.84 * fh},
        {fx + fw - 0.12 * fw, fy + 0.84 * fh},
        {fx + 0.08 * fw, (re.y + n.y) / 2.0},
        {fx + fw - 0.08 * fw, (le.y + n.y) / 2.0},
        {fx + 0.05 * fw, re.y - 0.7 * eh},
        {fx + fw - 0.05 * fw, le.y - 0.7 * eh},
        {em_x, re.y - 1.05 * eh},
        {mm.x - 0.22 * ew, mm.y + 0.55 * mh},
        {mm.x + 0.22 * ew, mm.y + 0.55 * mh},
    }};
    std::vector<cv::Point> out;
    out.reserve(points.size());
    for (const cv::Point2d& p : points)
        out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
    return out;
}

std::string learner_pose_text(int yaw, int pitch, const std::string& label)
{
    // Uses the same byte constants that put_text_with_symbols() searches for; another encoding of
    // the symbols would reach the Hershey font as unknown characters.
    return "Yaw: " + std::to_string(yaw) + std::string(kDegree) + " | Pitch: " + std::to_string(pitch) +
           std::string(kDegree) + " [" + upper_case(label) + "] " + std::string(kBullet) + " 25-Point Rig Active (25/25)";
}

void paint_learner_overlay(cv::Mat& canvas, const std::vector<float>& face_row, int yaw, int pitch,
                           const std::string& label)
{
    const int w = canvas.cols, h = canvas.rows;
    const cv::Point centre(w / 2, h / 2);
    const bool has_face = face_row.size() >= 14;
    const cv::Scalar reticle = has_face ? kReticleFace : kReticleIdle;
    // The half-axes follow the frame's shape: 1280x720 gives 230 by 230, a circle, while 640x480
    // gives 115 by 153, an upright ellipse.
    cv::ellipse(canvas, centre, {static_cast<int>(0.18 * w), static_cast<int>(0.32 * h)}, 0, 0, 360, reticle, 2,
                cv::LINE_AA);
    cv::line(canvas, {centre.x - 20, centre.y}, {centre.x + 20, centre.y}, reticle, 1, cv::LINE_AA);
    cv::line(canvas, {centre.x, centre.y - 20}, {centre.x, centre.y + 20}, reticle, 1, cv::LINE_AA);
    // Also protects the indexing below, since learner_mesh_points() returns an empty vector for
    // such a row.
    if (!has_face)
        return;

    const cv::Rect box(static_cast<int>(face_row[0]), static_cast<int>(face_row[1]), static_cast<int>(face_row[2]),
                       static_cast<int>(face_row[3]));
    cv::rectangle(canvas, box, kFaceBox, 2, cv::LINE_AA);
    const std::vector<cv::Point> points = learner_mesh_points(face_row);
    for (const auto& [from, to] : kLearnerMeshLines)
        cv::line(canvas, points[from - 1], points[to - 1], kMeshLine, 1, cv::LINE_AA);
    for (const cv::Point& point : points) {
        cv::circle(canvas, point, 3, kMeshDot, cv::FILLED, cv::LINE_AA);
        cv::circle(canvas, point, 5, kMeshRing, 1, cv::LINE_AA);
    }
    // The caption's baseline sits 10 pixels above the box but not higher than y 25: a box at y 12
    // gives 25 rather than 2, which would cut the text off.
    put_text_with_symbols(canvas, learner_pose_text(yaw, pitch, label), {box.x, std::max(25, box.y - 10)});
}

} // namespace qv
