#pragma once
// SingleCameraView: one camera's card on the live page. It shows the frames
// the camera's worker has already annotated, the connection state, and lets
// the operator draw, name and clear the camera's zones. It analyses nothing.

#include "database/models.h"

#include <QFrame>
#include <QString>
#include <opencv2/core/mat.hpp>

class QLabel;
class QPushButton;

namespace qv {

class DatabaseManager;
class UserPrompts;
class VideoDisplayLabel;

class SingleCameraView : public QFrame
{
    Q_OBJECT

public:
    SingleCameraView(Camera camera, DatabaseManager& db, QWidget* parent = nullptr);

    // Keeps the frame; converts and shows it only while the card is visible.
    void update_frame(const cv::Mat& frame);
    void set_connection_status(bool is_online, const QString& message = {});
    // The analysed frames a second the camera gets ("AI 8.0/s" in the header).
    void set_analysis_rate(double analysed_fps);

    const Camera& camera() const { return camera_; }
    bool is_online() const { return is_online_; }
    const cv::Mat& latest_frame() const { return latest_frame_; }

    void set_prompts(UserPrompts& prompts) { prompts_ = &prompts; }
    VideoDisplayLabel* video_surface() const { return video_; }
    QPushButton* focus_button() const { return focus_button_; }
    QPushButton* draw_button() const { return draw_button_; }
    QPushButton* clear_button() const { return clear_button_; }
    QLabel* error_banner() const { return error_banner_; }
    QLabel* drawing_banner() const { return drawing_banner_; }
    QLabel* status_pill() const { return status_pill_; }
    QLabel* analysis_rate_label() const { return analysis_rate_; }

signals:
    void zone_updated(qint64 camera_id);
    void maximize_requested(qint64 camera_id);

private:
    QWidget* _build_header();
    void _toggle_zone_drawing();
    void _finish_zone();
    void _end_drawing();
    void _save_zone(const std::vector<QPointF>& points);
    void _clear_all_zones();
    void _clear_all_zones_unlocked();
    void _style_draw_button(bool drawing);
    qint64 _camera_id() const;

    Camera camera_;
    DatabaseManager& db_;
    UserPrompts* prompts_;
    cv::Mat latest_frame_;
    bool is_online_ = true;

    QLabel* status_dot_ = nullptr;
    QLabel* status_pill_ = nullptr;
    QLabel* analysis_rate_ = nullptr;
    QPushButton* focus_button_ = nullptr;
    QPushButton* draw_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QLabel* drawing_banner_ = nullptr;
    QLabel* error_banner_ = nullptr;
    VideoDisplayLabel* video_ = nullptr;
};

} // namespace qv
