#pragma once
// CameraGridWidget: the Live Surveillance page. One card per active camera of
// the sector mode, in a 2x2, 1x1 (single focus) or 3x3 layout. It routes the
// workers' frames and connection states to the cards, tells the stream
// manager which cameras are on screen (the others are throttled) and passes
// zone edits on so the workers reload their zones.

#include "database/models.h"

#include <QString>
#include <QWidget>
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace qv {

class DatabaseManager;
class SingleCameraView;
class UserPrompts;

class CameraGridWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CameraGridWidget(DatabaseManager& db, QWidget* parent = nullptr);

    // Rebuilds every card for the mode; an empty mode keeps the current one.
    void reload_cameras(const QString& mode = {});
    void handle_frame(qint64 camera_id, const cv::Mat& frame);
    void handle_connection_status(qint64 camera_id, bool is_online, const QString& message);
    void handle_analysis_rate(qint64 camera_id, double analysed_fps);
    // By id: only a card of the shown mode. By text: a part of the camera's
    // name (any letter case) or its id; a camera of another mode switches the
    // grid (not the streams) to that mode.
    void focus_on_camera(std::int64_t camera_id);
    void focus_on_camera(const QString& camera_name_or_id);

    // Cards in the order the database lists the cameras.
    const std::vector<std::pair<std::int64_t, SingleCameraView*>>& camera_views() const { return camera_views_; }
    SingleCameraView* view_for(std::int64_t camera_id) const;
    QString current_layout_mode() const { return current_layout_mode_; }
    QString current_mode() const { return current_mode_; }
    std::optional<std::int64_t> focused_camera_id() const { return focused_camera_id_; }
    QGridLayout* grid_layout() const { return grid_; }
    QComboBox* layout_box() const { return layout_box_; }
    QComboBox* focus_box() const { return focus_box_; }
    QLabel* summary_label() const { return summary_label_; }
    QPushButton* refresh_button() const { return refresh_button_; }
    // The prompts every card asks through (zone dialog, confirmations).
    void set_prompts(UserPrompts& prompts);

signals:
    void zone_modified(qint64 camera_id);
    void refresh_requested();
    void grid_visibility_changed(std::optional<std::int64_t> focused_camera_id,
                                 std::vector<std::int64_t> visible_camera_ids);

private:
    void _build_toolbar(QWidget* toolbar);
    void _take_all_out_of_grid();
    void _rearrange_grid();
    void _place(QWidget* widget, int row, int column);
    void _on_layout_changed(const QString& text);
    void _on_focus_box_changed(int index);
    void _on_camera_maximize_requested(qint64 camera_id);
    void _refill_focus_box();
    void _select_in_focus_box(std::int64_t camera_id);
    void _update_summary();
    std::optional<std::int64_t> _find_card(const QString& text) const;

    DatabaseManager& db_;
    UserPrompts* prompts_;
    std::vector<std::pair<std::int64_t, SingleCameraView*>> camera_views_;
    QString current_layout_mode_ = QStringLiteral("2x2");
    QString current_mode_ = QStringLiteral("office");
    std::optional<std::int64_t> focused_camera_id_;
    bool first_frame_shown_ = false;

    QComboBox* layout_box_ = nullptr;
    QLabel* focus_label_ = nullptr;
    QComboBox* focus_box_ = nullptr;
    QLabel* summary_label_ = nullptr;
    QPushButton* refresh_button_ = nullptr;
    QGridLayout* grid_ = nullptr;
    QLabel* placeholder_ = nullptr;
};

} // namespace qv
