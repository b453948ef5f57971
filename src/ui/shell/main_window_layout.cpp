// Building the main window's widgets: the sidebar, the context bar and the
// page stack. The behaviour lives in main_window.cpp.

#include "config/constants.h"
#include "ui/shell/animations.h"
#include "ui/shell/main_window.h"
#include "storage/storage_manager.h"
#include "ui/shell/user_prompts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// Fixed width in pixels. The 14 px margins on each side leave at most 264 - 28 = 236 px for the
// mode card and the navigation buttons.
constexpr int kSidebarWidth = 264;

// Sets only the font inline. The colour comes from the theme sheet's #mutedTitle rule, so a
// heading follows a theme change without being rebuilt.
QLabel* section_heading(const QString& caption, QWidget* parent)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QStringLiteral("mutedTitle"));
    label->setStyleSheet(QStringLiteral("QLabel { font-size: 10px; font-weight: 800; letter-spacing: 1px; }"));
    return label;
}

} // namespace

// Fills mode_combo_ and nav_buttons_, and through the footer clock_label_ and engine_dot_pulse_,
// so it has to run before code that uses those members. The combo box is left without items here.
QWidget* MainWindow::_build_sidebar()
{
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("sidebar"));
    // Has the style paint this plain QWidget's background, which is where the #sidebar rule's fill
    // and right-hand border show.
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setFixedWidth(kSidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(14, 16, 14, 14);
    column->setSpacing(8);
    column->addWidget(_build_brand_row(sidebar));

    auto* mode_card = new QFrame(sidebar);
    mode_card->setObjectName(QStringLiteral("modeCard"));
    auto* mode_column = new QVBoxLayout(mode_card);
    mode_column->setContentsMargins(10, 8, 10, 10);
    mode_column->addWidget(section_heading(QStringLiteral("OPERATIONAL MODE"), mode_card));
    mode_combo_ = new QComboBox(mode_card);
    mode_combo_->setObjectName(QStringLiteral("modeCombo"));
    mode_combo_->setFixedHeight(34);
    mode_column->addWidget(mode_combo_);
    column->addWidget(mode_card);

    column->addSpacing(6);
    column->addWidget(section_heading(QStringLiteral("NAVIGATION"), sidebar));
    struct NavEntry {
        const char* caption;
        PageIndex page;
    };
    // Top to bottom; the learner sits above the footage although its page comes last.
    const NavEntry entries[] = {
        {"📹  Live Surveillance", PageIndex::Live},
        {"⏱  Attendance & Logs", PageIndex::Analytics},
        {"👤  Personnel Directory", PageIndex::Directory},
        {"🧠  Facial Learner Studio", PageIndex::FacialLearner},
        {"📼  Stored Footage", PageIndex::StoredFootage},
        {"⚙  System Settings", PageIndex::Settings},
    };
    // Rows appear in array order, while the page number travels with each entry, so reordering the
    // array changes only what the user sees.
    for (const auto& entry : entries) {
        auto* button = new QPushButton(sidebar);
        // Plain setText would read the "&" in "Attendance & Logs" as a shortcut marker and swallow
        // it.
        set_button_caption(button, QString::fromUtf8(entry.caption));
        button->setObjectName(QStringLiteral("navBtn"));
        button->setFixedHeight(40);
        button->setCursor(Qt::PointingHandCursor);
        // The sheet's navBtn[active="true"] rule tests this property. Qt does not re-evaluate such
        // rules when a property changes later, so code that flips it must also repolish the
        // button.
        button->setProperty("active", false);
        // The slot is the page number, not the row: the learner button is the fourth row but goes
        // in slot 5, and Stored Footage is the fifth row but goes in slot 3.
        nav_buttons_[static_cast<std::size_t>(entry.page)] = button;
        column->addWidget(button);
        // A plain int copied into the lambda, because the entries array is gone once this method
        // returns. The click goes through switch_page(), so it meets the same footage gate as a
        // call from code.
        const int page = static_cast<int>(entry.page);
        connect(button, &QPushButton::clicked, this, [this, page] { switch_page(page); });
    }
    // Takes up the spare height, which keeps the footer at the bottom edge.
    column->addStretch(1);
    column->addWidget(_build_sidebar_footer(sidebar));
    return sidebar;
}

// The badge keeps its 38 px and the two words share the rest of the row.
QWidget* MainWindow::_build_brand_row(QWidget* parent)
{
    auto* brand = new QWidget(parent);
    auto* row = new QHBoxLayout(brand);
    row->setContentsMargins(0, 0, 0, 6);
    row->setSpacing(10);

    auto* badge = new QLabel(brand);
    badge->setFixedSize(38, 38);
    const QString badge_path = QString::fromStdString((config::RESOURCES_DIR() / "quorvantel_badge.png").string());
    const QPixmap picture(badge_path);
    // A pixmap is null when the file is missing and also when it cannot be decoded. Both cases
    // fall back to a drawn badge with letters, so the row keeps its shape.
    if (!picture.isNull()) {
        // Fits the picture inside 38 x 38 without distortion; a 76 x 38 picture would come out as
        // 38 x 19.
        badge->setPixmap(picture.scaled(38, 38, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        badge->setText(QStringLiteral("QV"));
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(QStringLiteral(
            "QLabel { background-color: #007BFF; color: white; font-weight: bold; border-radius: 8px; }"));
    }
    row->addWidget(badge);

    auto* words = new QVBoxLayout();
    words->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("QUORVANTEL"), brand);
    title->setObjectName(QStringLiteral("brandTitle"));
    auto* subtitle = new QLabel(QStringLiteral("AI ENTERPRISE SUITE"), brand);
    subtitle->setObjectName(QStringLiteral("brandSub"));
    words->addWidget(title);
    words->addWidget(subtitle);
    row->addLayout(words, 1);
    return brand;
}

// The clock label is created empty; its text is set outside this method. The dot is handed to the
// indicator kept in engine_dot_pulse_.
QWidget* MainWindow::_build_sidebar_footer(QWidget* parent)
{
    auto* footer = new QFrame(parent);
    footer->setObjectName(QStringLiteral("sidebarFooter"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(10, 8, 10, 8);
    auto* state_row = new QHBoxLayout();
    auto* dot = new QLabel(QStringLiteral("●"), footer);
    dot->setStyleSheet(QStringLiteral("QLabel { color: #10B981; font-size: 12px; }"));
    engine_dot_pulse_ = new BreathingIndicator(dot, 0.3, 1.0, 1300);
    auto* state = new QLabel(QStringLiteral("ENGINE RUNNING"), footer);
    state->setStyleSheet(QStringLiteral("QLabel { font-size: 10px; font-weight: 800; }"));
    state_row->addWidget(dot);
    state_row->addWidget(state, 1);
    column->addLayout(state_row);
    clock_label_ = new QLabel(footer);
    clock_label_->setObjectName(QStringLiteral("mutedTitle"));
    column->addWidget(clock_label_);
    return footer;
}

// Creates the context bar and an empty page_stack_. _build_pages() uses that stack as parent and
// container, so this method has to run first.
QWidget* MainWindow::_build_content()
{
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QFrame(content);
    bar->setObjectName(QStringLiteral("contextBar"));
    bar->setFixedHeight(64);
    auto* bar_row = new QHBoxLayout(bar);
    bar_row->setContentsMargins(20, 8, 20, 8);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    // Starting text only; context_titles() supplies the wording for a given page and sector mode.
    context_title_ = new QLabel(QStringLiteral("Live Surveillance Feeds"), bar);
    context_title_->setObjectName(QStringLiteral("contextTitle"));
    context_subtitle_ = new QLabel(
        QStringLiteral("Workplace attendance, workstation dwell analytics & secure room access control"), bar);
    context_subtitle_->setObjectName(QStringLiteral("mutedTitle"));
    titles->addWidget(context_title_);
    titles->addWidget(context_subtitle_);
    // The stretch gives the titles all free width, which holds the banner at the right edge. While
    // the banner is hidden the layout gives its room to the titles.
    bar_row->addLayout(titles, 1);
    alert_banner_ = new QLabel(QStringLiteral("SECURITY ALERT DETECTED"), bar);
    alert_banner_->setObjectName(QStringLiteral("alertBanner"));
    alert_banner_->setStyleSheet(QStringLiteral("QLabel { background-color: #DC2626; color: white; font-weight: bold;"
                                                " padding: 6px 12px; border-radius: 6px; }"));
    // An explicit hide() also keeps the banner hidden when the window itself is shown; without it
    // the banner would appear together with its parent.
    alert_banner_->hide();
    bar_row->addWidget(alert_banner_);
    column->addWidget(bar);

    page_stack_ = new QStackedWidget(content);
    column->addWidget(page_stack_, 1);
    return content;
}

// Needs page_stack_, stream_manager_ and storage_ to be set already, since they are passed on or
// dereferenced here. The pages are children of the stacks, so Qt deletes them with the window.
void MainWindow::_build_pages()
{
    camera_grid_ = new CameraGridWidget(db_, page_stack_);
    analytics_stack_ = new QStackedWidget(page_stack_);
    // The pages get a callable instead of a reference, so each call reads prompts_ afresh and a
    // later change of that pointer reaches them without rebuilding. The lambda holds this, so it
    // must not be called after the window is gone.
    analytics_hub_ = new AnalyticsHub(db_, [this]() -> UserPrompts& { return *prompts_; }, analytics_stack_);
    analytics_stack_->addWidget(analytics_hub_);
    employees_tab_ = new EmployeesTab(db_, face_engine_, stream_manager_, page_stack_);
    stored_footage_tab_ = new StoredFootageTab(db_, *storage_, [this]() -> UserPrompts& { return *prompts_; },
                                                   page_stack_);
    settings_tab_ = new SettingsTab(db_, face_engine_, *storage_, [this]() -> UserPrompts& { return *prompts_; },
                                        cloud_, page_stack_);
    facial_learner_tab_ =
        new FacialLearnerTab(db_, face_engine_, [this]() -> UserPrompts& { return *prompts_; }, page_stack_);

    // Stack indexes are the page numbers the navigation uses.
    page_stack_->insertWidget(static_cast<int>(PageIndex::Live), camera_grid_);
    // Keep these inserts in ascending page order. QStackedWidget appends when the index is beyond
    // its count, so inserting page 5 into an empty stack would give it index 0 and break the match
    // with PageIndex.
    page_stack_->insertWidget(static_cast<int>(PageIndex::Analytics), analytics_stack_);
    page_stack_->insertWidget(static_cast<int>(PageIndex::Directory), employees_tab_);
    page_stack_->insertWidget(static_cast<int>(PageIndex::StoredFootage), stored_footage_tab_);
    page_stack_->insertWidget(static_cast<int>(PageIndex::Settings), settings_tab_);
    page_stack_->insertWidget(static_cast<int>(PageIndex::FacialLearner), facial_learner_tab_);
}

} // namespace qv
