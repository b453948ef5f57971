/*
 * Builds a window of controls that keep no playback state of their own: input is passed to the
 * footage page, and update_frame() reads the result back into the picture, labels, slider and play
 * button. The constructor creates these widgets before a resize can call update_frame(), which
 * uses them without null checks. The speed is copied from the page once, when the bottom bar is
 * built, and update_frame() does not refresh it.
 */
#include "ui/footage/cctv_fullscreen_viewer.h"

#include "ui/footage/footage_controls.h"
#include "ui/footage/footage_timeline.h"
#include "ui/footage/stored_footage_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace qv {

namespace {
const QString kBarStyle = QStringLiteral("background: #0B1220; color: #E2E8F0;");
} // namespace

// The page is the Qt parent and destroys this window along with itself, which keeps the tab_
// reference valid; Qt::Window still makes it a top-level window.
CCTVFullscreenViewer::CCTVFullscreenViewer(StoredFootageTab& tab)
    : QDialog(&tab, Qt::Window | Qt::FramelessWindowHint), tab_(tab)
{
    setObjectName(QStringLiteral("cctvFullscreenViewer"));
    // The object is gone soon after close(), so a caller must not go on using its pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Quorvantel CCTV Full Screen Playback"));
    setStyleSheet(QStringLiteral("#cctvFullscreenViewer { background: #05070B; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_build_top_bar());
    video_ = new QLabel(this);
    video_->setObjectName(QStringLiteral("fullscreenVideoArea"));
    video_->setAlignment(Qt::AlignCenter);
    // A label's size hint follows its pixmap. Ignoring it keeps a picture rendered for the label
    // from forcing the layout, and so the window, to stay that large or to grow.
    video_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    video_->installEventFilter(this);
    column->addWidget(video_, 1);
    column->addWidget(_build_bottom_bar());
}

QWidget* CCTVFullscreenViewer::_build_top_bar()
{
    auto* bar = new QWidget(this);
    bar->setFixedHeight(50);
    bar->setStyleSheet(kBarStyle);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 4, 14, 4);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    title_ = new QLabel(bar);
    title_->setObjectName(QStringLiteral("fullscreenTitle"));
    title_->setStyleSheet(QStringLiteral("font-weight: bold; color: #F1F5F9;"));
    pool_ = new QLabel(bar);
    pool_->setObjectName(QStringLiteral("fullscreenPool"));
    pool_->setStyleSheet(QStringLiteral("color: #38BDF8; font-size: 11px;"));
    texts->addWidget(title_);
    texts->addWidget(pool_);
    row->addLayout(texts, 1);
    auto* hint = new QLabel(QStringLiteral("Press ESC or Space to pause | Double-click screen to exit"), bar);
    hint->setStyleSheet(QStringLiteral("color: #94A3B8;"));
    row->addWidget(hint);
    auto* exit = new QPushButton(QStringLiteral("Exit Full Screen"), bar);
    exit->setObjectName(QStringLiteral("fullscreenExitButton"));
    connect(exit, &QPushButton::clicked, this, &QDialog::close);
    row->addWidget(exit);
    return bar;
}

QWidget* CCTVFullscreenViewer::_build_bottom_bar()
{
    auto* bar = new QWidget(this);
    bar->setStyleSheet(kBarStyle);
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(14, 6, 14, 8);
    slider_ = make_timeline_slider(bar);
    connect(slider_, &QSlider::valueChanged, &tab_, [this](int value) { tab_.timeline_slider()->setValue(value); });
    column->addWidget(slider_);

    auto* row = new QHBoxLayout();
    // The null label marks the place of the play button between the back and forward steps. Deltas
    // are in seconds, so -10m is -600.
    const std::pair<const char*, int> steps[] = {{"-10m", -600}, {"-1m", -60}, {nullptr, 0}, {"+1m", 60}, {"+10m", 600}};
    for (const auto& [label, delta] : steps) {
        if (!label) {
            play_button_ = new QPushButton(bar);
            play_button_->setObjectName(QStringLiteral("fullscreenPlayButton"));
            style_play_button(play_button_, tab_.is_playing());
            connect(play_button_, &QPushButton::clicked, this, [this] {
                tab_._toggle_playback();
                // Read back from the page rather than flipped here, so the button shows what the
                // toggle really did.
                style_play_button(play_button_, tab_.is_playing());
            });
            row->addWidget(play_button_);
            continue;
        }
        auto* step = new QPushButton(QString::fromLatin1(label), bar);
        connect(step, &QPushButton::clicked, this, [this, delta = delta] { _step(delta); });
        row->addWidget(step);
    }
    row->addWidget(new QLabel(QStringLiteral("Speed:"), bar));
    speed_box_ = make_speed_box(bar);
    // Set before the signal is connected, so opening the viewer does not write the speed back to
    // the page.
    speed_box_->setCurrentText(tab_.speed_box()->currentText());
    connect(speed_box_, &QComboBox::currentTextChanged, &tab_,
            [this](const QString& text) { tab_.speed_box()->setCurrentText(text); });
    row->addWidget(speed_box_);
    position_ = new QLabel(bar);
    position_->setObjectName(QStringLiteral("fullscreenPosition"));
    position_->setStyleSheet(QStringLiteral("font-family: monospace; font-weight: bold; color: #38BDF8;"));
    row->addStretch(1);
    row->addWidget(position_);
    row->addStretch(1);
    export_button_ = new QPushButton(QStringLiteral("Export Clip"), bar);
    export_button_->setObjectName(QStringLiteral("fullscreenExportButton"));
    connect(export_button_, &QPushButton::clicked, &tab_, [this] { tab_._export_current_timecode(); });
    row->addWidget(export_button_);
    auto* exit = new QPushButton(QStringLiteral("Exit Full Screen"), bar);
    connect(exit, &QPushButton::clicked, this, &QDialog::close);
    row->addWidget(exit);
    column->addLayout(row);
    return bar;
}

void CCTVFullscreenViewer::update_frame()
{
    video_->setPixmap(QPixmap::fromImage(tab_._current_picture(video_->size(), true)));
    title_->setText(QStringLiteral("%1 | %2 [FULL SCREEN PLAYBACK]").arg(tab_.camera_text(), tab_.date_text()));
    pool_->setText(QStringLiteral("ARCHIVE POOL: %1").arg(tab_.pool_name()));
    position_->setText(tab_.position_text());
    {
        // Without the blocker, valueChanged would send the position just read back to the page's
        // slider as if the user had dragged it.
        const QSignalBlocker blocker(slider_);
        slider_->setValue(tab_.current_seconds());
    }
    style_play_button(play_button_, tab_.is_playing());
}

// Refreshes by itself after the seek, so the step shows at once, also while playback is paused.
void CCTVFullscreenViewer::_step(int seconds)
{
    tab_._seek_offset(seconds);
    update_frame();
}

// Keys handled here return without reaching QDialog; the rest are passed on so that its own key
// handling still works.
void CCTVFullscreenViewer::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_F11:
        close();
        return;
    case Qt::Key_Space:
        tab_._toggle_playback();
        style_play_button(play_button_, tab_.is_playing());
        return;
    case Qt::Key_Left:
        _step(-5);
        return;
    case Qt::Key_Right:
        _step(5);
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The picture is rendered for the label's size, so a new size needs a new picture.
void CCTVFullscreenViewer::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    update_frame();
}

// Acts on the video label alone, so a double-click on the bars does not close the window.
// WA_DeleteOnClose deletes through the event loop, so members can still be used until the handler
// returns.
bool CCTVFullscreenViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == video_ && event->type() == QEvent::MouseButtonDblClick) {
        close();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
