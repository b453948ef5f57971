#pragma once
// The learner studio's pan/tilt panel: direction buttons, speed and step
// mode, the auto-centre button and the service badge. It owns the ONVIF
// controller of the selected camera (none for webcams and non-RTSP sources)
// and turns presses and releases into commands: in "Hold Continuous" a press
// starts a move (camera time-out 1.5 s) and a release stops it; in the step
// modes a press sends one timed step. User-interface thread only.

#include "net/ptz_controller.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QPushButton;

namespace qv {

enum class PtzDirection { Up, Down, Left, Right };

class LearnerPtzPanel : public QWidget
{
    Q_OBJECT

public:
    static constexpr double kDefaultSpeed = 0.35;
    static constexpr int kDefaultStepMs = 300;

    explicit LearnerPtzPanel(QWidget* parent = nullptr);
    ~LearnerPtzPanel() override;

    // A controller for an "rtsp://" source, none for anything else.
    void set_camera_source(const std::string& source, const std::string& fallback_password);
    OnvifPTZController* controller() const { return controller_.get(); }

    // Runs a move once the gate lets it (the administrator session); stops need no gate.
    using MoveGate = std::function<void(std::function<void()> move)>;
    void set_move_gate(MoveGate gate) { move_gate_ = std::move(gate); }

    void press(PtzDirection direction);
    void release(PtzDirection direction);
    void halt();
    bool continuous_mode() const;
    double speed() const { return speed_; }
    int step_ms() const { return step_ms_; }

    QPushButton* button(PtzDirection direction) const;
    QPushButton* halt_button() const { return halt_button_; }
    QPushButton* auto_center_button() const { return auto_center_button_; }
    QComboBox* speed_combo() const { return speed_combo_; }
    QComboBox* mode_combo() const { return mode_combo_; }
    QLabel* badge() const { return badge_; }

signals:
    void auto_center_requested();

private:
    QPushButton* _direction_button(const QString& text, PtzDirection direction);
    void _set_badge(bool online);

    std::unique_ptr<OnvifPTZController> controller_;
    MoveGate move_gate_;
    double speed_ = kDefaultSpeed;
    int step_ms_ = kDefaultStepMs;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* left_ = nullptr;
    QPushButton* right_ = nullptr;
    QPushButton* halt_button_ = nullptr;
    QPushButton* auto_center_button_ = nullptr;
    QComboBox* speed_combo_ = nullptr;
    QComboBox* mode_combo_ = nullptr;
    QLabel* badge_ = nullptr;
};

} // namespace qv
