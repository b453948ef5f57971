// Drawn demonstration cameras: walking people on a scene backdrop.

#include "vision/synthetic_stream.h"

#include "utils/log.h"
#include "utils/text.h"
#include "vision/epoch_seconds.h"
#include "vision/synthetic_scenes.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>

namespace qv {

namespace {

constexpr double kPixelsPerSecondAtSpeed1 = 40.0;
constexpr double kArrivalDistance = 4.0;
constexpr double kDefaultPause = 2.0;
constexpr double kMinElapsed = 0.01;
constexpr double kMaxElapsed = 0.1; // a stalled consumer must not make people jump
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;

const cv::Scalar kBackground(38, 42, 48);
const cv::Scalar kShadow(15, 16, 18);
const cv::Scalar kLegs(40, 45, 50);
const cv::Scalar kSkin(190, 205, 230);
const cv::Scalar kEyes(40, 40, 40);
const cv::Scalar kBannerText(220, 220, 220);

// The photo scaled to the head size, or empty when it cannot be read.
cv::Mat load_face(const std::filesystem::path& file)
{
    try {
        if (!std::filesystem::is_regular_file(file))
            return {};
        const cv::Mat photo = cv::imread(file.string(), cv::IMREAD_COLOR);
        if (photo.empty())
            return {};
        cv::Mat face;
        cv::resize(photo, face, cv::Size(PersonAgent::kFaceSize, PersonAgent::kFaceSize), 0, 0, cv::INTER_AREA);
        return face;
    } catch (const std::exception& error) {
        log_line("SyntheticStream", "Cannot read face photo " + file.string() + ": " + error.what());
        return {};
    }
}

const cv::Mat& head_mask()
{
    static const cv::Mat mask = [] {
        cv::Mat m(PersonAgent::kFaceSize, PersonAgent::kFaceSize, CV_8U, cv::Scalar(0));
        cv::circle(m, {PersonAgent::kFaceSize / 2, PersonAgent::kFaceSize / 2}, PersonAgent::kFaceSize / 2,
                   cv::Scalar(255), cv::FILLED);
        return m;
    }();
    return mask;
}

cv::Scalar random_body_colour(std::mt19937& random)
{
    std::uniform_int_distribution<int> blue_green(60, 179);
    std::uniform_int_distribution<int> red(120, 219);
    const int b = blue_green(random);
    const int g = blue_green(random);
    return cv::Scalar(b, g, red(random));
}

} // namespace

PersonAgent::PersonAgent(cv::Mat face_image, std::vector<cv::Point2d> waypoints, double speed,
                         std::vector<double> pause_seconds, cv::Scalar body_colour)
    : face_image_(std::move(face_image)),
      waypoints_(std::move(waypoints)),
      speed_(speed),
      pause_seconds_(std::move(pause_seconds)),
      body_colour_(body_colour),
      position_(waypoints_.empty() ? cv::Point2d(300, 300) : waypoints_.front())
{
}

double PersonAgent::pause_time(std::size_t index) const
{
    return index < pause_seconds_.size() ? pause_seconds_[index] : kDefaultPause;
}

void PersonAgent::update(double elapsed)
{
    if (waypoints_.size() < 2)
        return;
    const double now = epoch_seconds();
    if (paused_) {
        if (now - pause_start_ + kTimeSlack >= pause_time(current_index_)) {
            paused_ = false;
            current_index_ = (current_index_ + 1) % waypoints_.size();
        }
        return;
    }
    const cv::Point2d target = waypoints_[current_index_];
    const cv::Point2d to_target = target - position_;
    const double distance = std::hypot(to_target.x, to_target.y);
    if (distance < kArrivalDistance) {
        position_ = target;
        paused_ = true;
        pause_start_ = now;
        return;
    }
    const double step = std::min(distance, speed_ * elapsed * kPixelsPerSecondAtSpeed1);
    position_ += to_target * (step / distance);
}

cv::Point PersonAgent::head_centre() const
{
    return {static_cast<int>(position_.x), static_cast<int>(position_.y) - 55};
}

void PersonAgent::draw(cv::Mat& frame) const
{
    const int x = static_cast<int>(position_.x);
    const int y = static_cast<int>(position_.y);
    cv::ellipse(frame, {x, y + 60}, {26, 10}, 0, 0, 360, kShadow, cv::FILLED);
    cv::rectangle(frame, cv::Point(x - 22, y - 25), cv::Point(x + 22, y + 35), body_colour_, cv::FILLED);
    for (const int side : {-1, 1}) {
        cv::line(frame, {x + side * 12, y + 35}, {x + side * 12, y + 60}, kLegs, 6);
        cv::line(frame, {x + side * 24, y - 20}, {x + side * 26, y + 20}, body_colour_, 5);
    }

    const cv::Point head = head_centre();
    if (!face_image_.empty()) {
        // A photo is pasted only whole; a head cut by the frame edge is left out.
        const cv::Rect square(head.x - kFaceSize / 2, head.y - kFaceSize / 2, kFaceSize, kFaceSize);
        if (square.x >= 0 && square.y >= 0 && square.x + square.width < frame.cols &&
            square.y + square.height < frame.rows)
            face_image_.copyTo(frame(square), head_mask());
        return;
    }
    cv::circle(frame, head, 26, kSkin, cv::FILLED);
    cv::circle(frame, head + cv::Point(-8, -4), 3, kEyes, cv::FILLED);
    cv::circle(frame, head + cv::Point(8, -4), 3, kEyes, cv::FILLED);
}

SyntheticCCTVStream::SyntheticCCTVStream(std::int64_t camera_id, std::string scene_key, int width, int height,
                                         const std::filesystem::path& photos_dir)
    : camera_id_(camera_id),
      scene_key_(lower_case(scene_key)),
      width_(width > 0 ? width : kDefaultWidth),
      height_(height > 0 ? height : kDefaultHeight),
      last_frame_time_(epoch_seconds())
{
    std::mt19937 random{std::random_device{}()};
    for (auto& plan : synthetic::scene_agents(scene_key_)) {
        cv::Mat face = load_face(photos_dir / (plan.photo_stem + ".jpg"));
        agents_.emplace_back(std::move(face), std::move(plan.waypoints), plan.speed, std::move(plan.pause_seconds),
                             random_body_colour(random));
    }
}

std::string SyntheticCCTVStream::camera_label() const
{
    std::string id = std::to_string(camera_id_);
    if (id.size() < 2)
        id.insert(0, 2 - id.size(), '0');
    std::string scene = upper_case(scene_key_);
    std::replace(scene.begin(), scene.end(), '_', ' ');
    return "CAM " + id + " - " + scene;
}

cv::Mat SyntheticCCTVStream::get_frame()
{
    const double now = epoch_seconds();
    const double elapsed = std::clamp(now - last_frame_time_, kMinElapsed, kMaxElapsed);
    last_frame_time_ = now;
    ++frame_counter_;

    cv::Mat frame(height_, width_, CV_8UC3, kBackground);
    synthetic::draw_backdrop(frame, scene_key_);
    for (auto& agent : agents_) {
        agent.update(elapsed);
        agent.draw(frame);
    }
    draw_banner(frame);
    return frame;
}

void SyntheticCCTVStream::draw_banner(cv::Mat& frame) const
{
    constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
    constexpr double kScale = 0.55;
    cv::rectangle(frame, cv::Point(0, 0), cv::Point(frame.cols, 36), cv::Scalar(15, 15, 18), cv::FILLED);
    if ((frame_counter_ / 15) % 2 == 0)
        cv::circle(frame, {25, 18}, 7, cv::Scalar(0, 0, 240), cv::FILLED);
    cv::putText(frame, "LIVE", {40, 24}, kFont, kScale, kBannerText, 1, cv::LINE_AA);
    cv::putText(frame, camera_label(), {120, 24}, kFont, kScale, cv::Scalar(0, 230, 255), 1, cv::LINE_AA);
    const std::string time = now().toString("yyyy-MM-dd  HH:mm:ss").toStdString();
    cv::putText(frame, time, {frame.cols - 240, 24}, kFont, kScale, kBannerText, 1, cv::LINE_AA);
}

} // namespace qv
