#pragma once
// The clock-in face quality gate on the vision page: its five limits, saved
// behind the administrator session (one change in the trail), and beside each
// limit what the last faces seen measured, newest first, with the gate's
// verdict, so a site can see why a face was not clocked. A figure that misses
// the limit typed beside it is marked. Running cameras read the saved limits
// again within a few seconds (their cached lists' refresh).
//
// The figures are copied from the RecentFaceChecks ring on a timer; the
// window's thread only formats them.

#include <QFrame>

#include <array>
#include <functional>

class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

namespace qv {

class DatabaseManager;
class RecentFaceChecks;
class UserPrompts;

class QualityGateCard : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kRefreshMs = 1000;
    // The rows beside the limits: one per measured figure, then the verdict and the camera.
    enum class Row { Height, Sharpness, Score, Yaw, Pitch, Verdict, Camera };
    static constexpr int kRows = 7;
    static constexpr int kShownFaces = 10;

    using PromptsSource = std::function<UserPrompts&()>;
    QualityGateCard(DatabaseManager& db, PromptsSource prompts, RecentFaceChecks& checks, QWidget* parent);

    QSpinBox* min_height_spin() const { return min_height_spin_; }
    QDoubleSpinBox* min_sharpness_spin() const { return min_sharpness_spin_; }
    QDoubleSpinBox* min_score_spin() const { return min_score_spin_; }
    QSpinBox* max_yaw_spin() const { return max_yaw_spin_; }
    QSpinBox* max_pitch_spin() const { return max_pitch_spin_; }
    QPushButton* save_button() const { return save_button_; }
    // The figure of the index-th newest face in a row (empty text: no such face).
    QLabel* figure(Row row, int index) const;
    // Copies the ring and shows it now (the timer does so every second).
    void refresh_figures();

private:
    void _save();
    void _save_unlocked();
    void _build_grid(QGridLayout* grid);

    DatabaseManager& db_;
    PromptsSource prompts_;
    RecentFaceChecks& checks_;
    QSpinBox* min_height_spin_ = nullptr;
    QDoubleSpinBox* min_sharpness_spin_ = nullptr;
    QDoubleSpinBox* min_score_spin_ = nullptr;
    QSpinBox* max_yaw_spin_ = nullptr;
    QSpinBox* max_pitch_spin_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QTimer* refresh_timer_ = nullptr;
    std::array<std::array<QLabel*, kShownFaces>, kRows> figures_{};
};

} // namespace qv
