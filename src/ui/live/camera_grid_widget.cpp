/*
 * Shows one card per stored camera of the current mode in a grid that switches between 2x2, 1x1
 * and 3x3, and hands frames, connection states and analysis rates to the card with the matching
 * id. reload_cameras replaces the cards, refills the focus box and lays the grid out again. Layout
 * changes, and focus changes in 1x1, also end in _rearrange_grid, which empties the grid, places
 * the cards and, if there are some, announces which ids count as visible. The layout box drives
 * the layout mode through its change signal, so code that switches the layout sets the box, not
 * the mode.
 */
#include "ui/live/camera_grid_widget.h"

#include "database/db_manager.h"
#include "ui/live/single_camera_view.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// Upper bound for the rows and columns whose stretch is set and reset. Rows from the 13th on are
// still filled but get no stretch, for example from the 25th camera in two columns.
constexpr int kStretchSlots = 12;
// These texts are both the box entries and the keys: _on_layout_changed looks for "1x1" or "3x3"
// inside them, and setCurrentText must match an entry exactly.
const QString kQuadView = QStringLiteral("2x2 Quad View");
const QString kSingleFocus = QStringLiteral("1x1 Single Focus");
const QString kMultiView = QStringLiteral("3x3 Multi View");

QString summary_style(const char* colour)
{
    return QStringLiteral("QLabel { color: %1; font-weight: bold; font-size: 12px; }").arg(QLatin1String(colour));
}

// The text matches as a part of the name in any letter case, or as the whole id: "12" fits a
// camera named "Gate 12" and the camera with id 12, but not id 120. Callers take the first match
// in list order. An empty text would match every stored camera, so focus_on_camera rules it out
// beforehand.
bool camera_matches(const Camera& camera, const QString& text)
{
    if (!camera.id)
        return false;
    return QString::fromStdString(camera.name).contains(text, Qt::CaseInsensitive) ||
           QString::number(*camera.id) == text;
}

} // namespace

CameraGridWidget::CameraGridWidget(DatabaseManager& db, QWidget* parent)
    : QWidget(parent), db_(db), prompts_(&default_prompts())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toolbar = new QWidget(this);
    // The toolbar is built while grid_ is still null, so nothing in it may trigger an arrangement
    // yet.
    _build_toolbar(toolbar);
    layout->addWidget(toolbar);

    auto* grid_area = new QWidget(this);
    grid_ = new QGridLayout(grid_area);
    grid_->setSpacing(10);
    grid_->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(grid_area, 1);

    // The placeholder shares its parent with the cards, and reload_cameras finds that parent
    // through it. It stays hidden until _rearrange_grid has no card to place.
    placeholder_ = new QLabel(QStringLiteral("No active cameras configured for this mode.\n"
                                             "Configure camera streams in Settings."),
                              grid_area);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(QStringLiteral("QLabel { color: #64748B; font-size: 14px; font-weight: 600; }"));
    placeholder_->hide();
}

void CameraGridWidget::_build_toolbar(QWidget* toolbar)
{
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 6, 10, 0);
    row->addWidget(new QLabel(QStringLiteral("Grid Layout:"), toolbar));
    layout_box_ = new QComboBox(toolbar);
    layout_box_->addItems({kQuadView, kSingleFocus, kMultiView});
    row->addWidget(layout_box_);

    focus_label_ = new QLabel(QStringLiteral("Focus Camera:"), toolbar);
    focus_box_ = new QComboBox(toolbar);
    focus_box_->setMinimumWidth(220);
    focus_label_->hide();
    focus_box_->hide();
    row->addWidget(focus_label_);
    row->addWidget(focus_box_);
    row->addSpacing(15);

    summary_label_ = new QLabel(QStringLiteral("● Active Camera Feeds Online"), toolbar);
    summary_label_->setStyleSheet(summary_style("#059669"));
    row->addWidget(summary_label_);
    row->addStretch(1);

    refresh_button_ = new QPushButton(QStringLiteral("Refresh Feeds"), toolbar);
    refresh_button_->setFixedHeight(30);
    refresh_button_->setCursor(Qt::PointingHandCursor);
    row->addWidget(refresh_button_);

    // Connected only after the boxes are filled: adding the first entry to an empty box changes
    // its current text, which would run _on_layout_changed before the constructor has created
    // grid_.
    connect(layout_box_, &QComboBox::currentTextChanged, this, &CameraGridWidget::_on_layout_changed);
    connect(focus_box_, &QComboBox::currentIndexChanged, this, &CameraGridWidget::_on_focus_box_changed);
    connect(refresh_button_, &QPushButton::clicked, this, [this] {
        // The cards are rebuilt first, so receivers of refresh_requested already find the new
        // ones.
        reload_cameras(current_mode_);
        emit refresh_requested();
    });
}

void CameraGridWidget::set_prompts(UserPrompts& prompts)
{
    // Only the address is kept, so the prompts must outlive this widget. Cards built later receive
    // the same object in reload_cameras.
    prompts_ = &prompts;
    for (const auto& [id, view] : camera_views_)
        view->set_prompts(prompts);
}

// Returns null for an id without a card. Callers rely on this to drop reports for cameras that the
// current mode doesn't show.
SingleCameraView* CameraGridWidget::view_for(std::int64_t camera_id) const
{
    const auto it = std::find_if(camera_views_.begin(), camera_views_.end(),
                                 [camera_id](const auto& entry) { return entry.first == camera_id; });
    return it == camera_views_.end() ? nullptr : it->second;
}

void CameraGridWidget::reload_cameras(const QString& mode)
{
    if (!mode.trimmed().isEmpty())
        current_mode_ = mode.trimmed();

    // The old cards leave the grid and are hidden here because deleteLater keeps them alive until
    // control returns to the event loop; until then they must not show beside the new ones.
    _take_all_out_of_grid();
    for (const auto& [id, view] : camera_views_)
        view->deleteLater();
    camera_views_.clear();

    std::vector<Camera> cameras;
    try {
        cameras = db_.get_cameras(true, current_mode_.toStdString());
    } catch (const std::exception& error) {
        // A failed read leaves the list empty, so the page falls back to the placeholder instead
        // of keeping old cards.
        log_line("CameraGrid", std::string("Cameras not read: ") + error.what());
    }
    for (const Camera& camera : cameras) {
        if (!camera.id)
            continue;
        auto* view = new SingleCameraView(camera, db_, placeholder_->parentWidget());
        // An explicit hide keeps the card from appearing with its parent before _place shows it in
        // its cell.
        view->hide();
        view->set_prompts(*prompts_);
        connect(view, &SingleCameraView::zone_updated, this, &CameraGridWidget::zone_modified);
        connect(view, &SingleCameraView::maximize_requested, this, &CameraGridWidget::_on_camera_maximize_requested);
        camera_views_.emplace_back(*camera.id, view);
    }

    _refill_focus_box();
    // The focus survives a reload if its camera still has a card; otherwise the first card takes
    // over. That is also the entry the refilled focus box shows when it doesn't find the old id.
    if (!camera_views_.empty() && !(focused_camera_id_ && view_for(*focused_camera_id_)))
        focused_camera_id_ = camera_views_.front().first;
    _rearrange_grid();
}

void CameraGridWidget::_refill_focus_box()
{
    // Without the blocker, adding the first entry would select it, and _on_focus_box_changed would
    // overwrite the remembered focus before it is restored below.
    const QSignalBlocker blocker(focus_box_);
    focus_box_->clear();
    for (const auto& [id, view] : camera_views_)
        focus_box_->addItem(QString::fromStdString(view->camera().name), QVariant::fromValue<qint64>(id));
    if (focused_camera_id_) {
        const int index = focus_box_->findData(QVariant::fromValue<qint64>(*focused_camera_id_));
        if (index >= 0)
            focus_box_->setCurrentIndex(index);
    }
}

void CameraGridWidget::_take_all_out_of_grid()
{
    // takeAt(0) moves the remaining items up, so the loop ends when the grid is empty. Deleting an
    // item frees only the layout's wrapper; the card or placeholder itself lives on, hidden.
    while (QLayoutItem* item = grid_->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->hide();
        delete item;
    }
    // A grid layout remembers its stretch factors after its items are gone. Without the reset,
    // rows used by a larger layout would keep claiming space in a smaller one.
    for (int i = 0; i < kStretchSlots; ++i) {
        grid_->setRowStretch(i, 0);
        grid_->setColumnStretch(i, 0);
    }
}

void CameraGridWidget::_place(QWidget* widget, int row, int column)
{
    // Counterpart of _take_all_out_of_grid, which hides each widget it removes; the widget must
    // therefore be shown again here.
    grid_->addWidget(widget, row, column);
    widget->show();
}

void CameraGridWidget::_rearrange_grid()
{
    _take_all_out_of_grid();
    if (camera_views_.empty()) {
        _place(placeholder_, 0, 0);
        grid_->setRowStretch(0, 1);
        grid_->setColumnStretch(0, 1);
        return;
    }

    if (current_layout_mode_ == QLatin1String("1x1")) {
        // Makes sure the focus names an existing card, because the next step uses it without
        // another check.
        if (!focused_camera_id_ || !view_for(*focused_camera_id_))
            focused_camera_id_ = camera_views_.front().first;
        _place(view_for(*focused_camera_id_), 0, 0);
        grid_->setRowStretch(0, 1);
        grid_->setColumnStretch(0, 1);
        // In single focus the one placed card is both the focused and the only visible camera.
        emit grid_visibility_changed(focused_camera_id_, {*focused_camera_id_});
        return;
    }

    const int columns = current_layout_mode_ == QLatin1String("3x3") ? 3 : 2;
    const std::size_t visible_limit = static_cast<std::size_t>(columns * columns);
    const int count = static_cast<int>(camera_views_.size());
    // Rounds up: 5 cameras in 2 columns give (5 + 1) / 2 = 3 rows, the last one half filled.
    const int rows = std::max(1, (count + columns - 1) / columns);
    for (int r = 0; r < rows && r < kStretchSlots; ++r)
        grid_->setRowStretch(r, 1);
    for (int c = 0; c < columns; ++c)
        grid_->setColumnStretch(c, 1);

    // Every card is placed; those beyond the visible limit are background
    // cameras for the stream manager even though they sit in further rows.
    std::vector<std::int64_t> visible;
    for (int i = 0; i < count; ++i) {
        const auto& [id, view] = camera_views_[static_cast<std::size_t>(i)];
        // Fills row by row: with 2 columns, card 4 (counted from 0) goes to row 2, column 0. In
        // that layout the first four ids are reported as visible and this fifth one isn't.
        _place(view, i / columns, i % columns);
        if (visible.size() < visible_limit)
            visible.push_back(id);
    }
    emit grid_visibility_changed(std::nullopt, visible);
}

void CameraGridWidget::_on_layout_changed(const QString& text)
{
    // A text with neither "1x1" nor "3x3" selects 2x2. The focus label and box are shown for
    // single focus only.
    const bool single = text.contains(QLatin1String("1x1"));
    if (single)
        current_layout_mode_ = QStringLiteral("1x1");
    else if (text.contains(QLatin1String("3x3")))
        current_layout_mode_ = QStringLiteral("3x3");
    else
        current_layout_mode_ = QStringLiteral("2x2");
    focus_label_->setVisible(single);
    focus_box_->setVisible(single);
    _rearrange_grid();
}

void CameraGridWidget::_on_focus_box_changed(int index)
{
    // An index of -1 means that the box has no selection.
    if (index < 0)
        return;
    const std::int64_t id = focus_box_->itemData(index).value<qint64>();
    if (!view_for(id))
        return;
    focused_camera_id_ = id;
    // In the other layouts the choice is only remembered and takes effect when 1x1 is selected.
    if (current_layout_mode_ == QLatin1String("1x1"))
        _rearrange_grid();
}

void CameraGridWidget::_on_camera_maximize_requested(qint64 camera_id)
{
    // A second request from the card already in single focus works as a toggle and returns to 2x2.
    // Setting the box is enough, since its change signal rearranges the grid.
    if (current_layout_mode_ == QLatin1String("1x1") && focused_camera_id_ == camera_id) {
        layout_box_->setCurrentText(kQuadView);
        return;
    }
    focus_on_camera(static_cast<std::int64_t>(camera_id));
}

void CameraGridWidget::_select_in_focus_box(std::int64_t camera_id)
{
    // Keeps the box in step without running _on_focus_box_changed, which could arrange the grid a
    // second time; the caller does that itself.
    const QSignalBlocker blocker(focus_box_);
    const int index = focus_box_->findData(QVariant::fromValue<qint64>(camera_id));
    if (index >= 0)
        focus_box_->setCurrentIndex(index);
}

void CameraGridWidget::handle_frame(qint64 camera_id, const cv::Mat& frame)
{
    SingleCameraView* view = view_for(camera_id);
    if (!view)
        return;
    view->update_frame(frame);
    // Logged once per widget, for the first non-empty frame that reaches a card actually visible
    // on screen.
    if (!first_frame_shown_ && !frame.empty() && view->isVisible()) {
        first_frame_shown_ = true; // start-up timing is read from this line
        log_line("CameraGrid", "First live frame on screen (camera " + std::to_string(camera_id) + ")");
    }
}

void CameraGridWidget::handle_connection_status(qint64 camera_id, bool is_online, const QString& message)
{
    if (SingleCameraView* view = view_for(camera_id))
        view->set_connection_status(is_online, message);
    _update_summary();
}

void CameraGridWidget::handle_analysis_rate(qint64 camera_id, double analysed_fps)
{
    if (SingleCameraView* view = view_for(camera_id))
        view->set_analysis_rate(analysed_fps);
}

void CameraGridWidget::_update_summary()
{
    // Counts over the cards of the current mode only. A new card counts as online until a report
    // says otherwise, as its constructor sets that state.
    const auto offline = std::count_if(camera_views_.begin(), camera_views_.end(),
                                       [](const auto& entry) { return !entry.second->is_online(); });
    if (offline == 0) {
        summary_label_->setText(QStringLiteral("Active Camera Feeds Online"));
        summary_label_->setStyleSheet(summary_style("#059669"));
    } else {
        summary_label_->setText(QStringLiteral("%1 Camera(s) Offline / No Signal").arg(offline));
        summary_label_->setStyleSheet(summary_style("#DC2626"));
    }
}

std::optional<std::int64_t> CameraGridWidget::_find_card(const QString& text) const
{
    for (const auto& [id, view] : camera_views_)
        if (camera_matches(view->camera(), text))
            return id;
    return std::nullopt;
}

void CameraGridWidget::focus_on_camera(std::int64_t camera_id)
{
    if (!view_for(camera_id))
        return;
    focused_camera_id_ = camera_id;
    _select_in_focus_box(camera_id);
    if (layout_box_->currentText() == kSingleFocus)
        _rearrange_grid(); // already single focus: only the card changes
    else
        layout_box_->setCurrentText(kSingleFocus); // arranges through the box's change signal
}

void CameraGridWidget::focus_on_camera(const QString& camera_name_or_id)
{
    const QString text = camera_name_or_id.trimmed();
    if (text.isEmpty())
        return;
    std::optional<std::int64_t> target = _find_card(text);
    // No card of the current mode matches, so the search widens to the cameras of the other modes.
    if (!target) {
        std::vector<Camera> all;
        try {
            all = db_.get_cameras(true);
        } catch (const std::exception& error) {
            log_line("CameraGrid", std::string("Cameras not read: ") + error.what());
        }
        const auto found = std::find_if(all.begin(), all.end(),
                                        [&text](const Camera& camera) { return camera_matches(camera, text); });
        if (found == all.end())
            return;
        // The switch builds the cards of the found camera's mode. The match guarantees an id, and
        // if that reload produces no card for it, focus_on_camera below simply returns.
        reload_cameras(QString::fromStdString(found->mode));
        target = found->id;
    }
    focus_on_camera(*target);
}

} // namespace qv
