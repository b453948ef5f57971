#pragma once
// CCTVFullscreenViewer: the frameless full-screen playback console. It holds
// only the footage page and mirrors and drives the page's playback state:
// every control acts on the page. Escape or F11 close it, Space plays and
// pauses, Left and Right step five seconds. Deletes itself when closed.

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace qv {

class StoredFootageTab;

class CCTVFullscreenViewer : public QDialog
{
    Q_OBJECT

public:
    explicit CCTVFullscreenViewer(StoredFootageTab& tab);

    // Redraws the picture and brings labels, slider and play button in line with the page.
    void update_frame();

    QLabel* video_area() const { return video_; }
    QLabel* title_label() const { return title_; }
    QLabel* pool_label() const { return pool_; }
    QLabel* position_label() const { return position_; }
    QSlider* slider() const { return slider_; }
    QPushButton* play_button() const { return play_button_; }
    QComboBox* speed_box() const { return speed_box_; }
    QPushButton* export_button() const { return export_button_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _build_top_bar();
    QWidget* _build_bottom_bar();
    void _step(int seconds);

    StoredFootageTab& tab_;
    QLabel* title_ = nullptr;
    QLabel* pool_ = nullptr;
    QLabel* video_ = nullptr;
    QLabel* position_ = nullptr;
    QSlider* slider_ = nullptr;
    QPushButton* play_button_ = nullptr;
    QComboBox* speed_box_ = nullptr;
    QPushButton* export_button_ = nullptr;
};

} // namespace qv
