#pragma once
// The 24-hour timeline of the footage page: thirteen hour markers (00:00 to
// 24:00, every second hour) above a slider of one step per second.

#include <QSlider>
#include <QWidget>

namespace qv {

// The timeline slider, 0 to 86399; the full-screen viewer uses one too.
QSlider* make_timeline_slider(QWidget* parent);

class FootageTimeline : public QWidget
{
    Q_OBJECT

public:
    explicit FootageTimeline(QWidget* parent = nullptr);
    QSlider* slider() const { return slider_; }

private:
    QSlider* slider_ = nullptr;
};

} // namespace qv
