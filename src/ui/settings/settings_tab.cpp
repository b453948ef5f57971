/*
 * Builds the settings page and switches between its categories. The constructor stacks title,
 * category buttons, lock bar and pages, then passes some of the pages' signals on as the tab's
 * own. A button click and show_category both end in _on_category_changed, which moves the page
 * stack and the button highlight together. The Category values, kCategoryTexts, category_buttons_
 * and the stack share one index, so a new category must take the same position in each.
 */
#include "ui/settings/settings_tab.h"

#include "database/db_manager.h"
#include "modes/mode_config.h"
#include "ui/cloud/cloud_sync_page.h"
#include "ui/shell/navigation_labels.h"
#include "ui/widgets/qt_text.h"
#include "ui/settings/settings_audio_page.h"
#include "ui/settings/settings_cameras_page.h"
#include "ui/settings/settings_display_page.h"
#include "ui/settings/settings_policies_page.h"
#include "ui/settings/settings_storage_page.h"
#include "ui/settings/settings_store.h"
#include "ui/settings/settings_vision_page.h"
#include "ui/shell/admin_gate.h"
#include "utils/log.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include <exception>

namespace qv {

namespace {

// Button captions by Category value: entry 5 is "Storage & Archiving" because Storage is 5. The
// size comes from CategoryCount, so a forgotten caption would still compile and leave a null
// pointer at the end.
constexpr std::array<const char*, SettingsTab::CategoryCount> kCategoryTexts{
    "Surveillance Streams", "Display & Regional", "Vision & Biometrics", "Audio & Chimes",
    "Admin Policies",       "Storage & Archiving", "Cloud & Sync Portal",
};

QString stored_mode(DatabaseManager& db)
{
    return stored_setting(db, setting::kActiveMode);
}

} // namespace

// current_mode_ is filled before the body runs, since the cameras page is given it on creation.
// stored_mode falls back to the key's default when the database cannot answer, so the tab is still
// built.
SettingsTab::SettingsTab(DatabaseManager& db, FaceEngine* face_engine, StorageManager& storage,
                         PromptsSource prompts, CloudSyncEngine* cloud, QWidget* parent)
    : QWidget(parent), db_(db), current_mode_(stored_mode(db))
{
    setObjectName(QStringLiteral("settingsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(12);
    column->addWidget(_build_header());
    column->addWidget(_build_category_bar());
    lock_bar_ = new AdminLockBar(db, prompts, this);
    column->addWidget(lock_bar_);

    page_stack_ = new QStackedWidget(this);
    cameras_page_ = new SettingsCamerasPage(db, prompts, current_mode_, page_stack_);
    display_page_ = new SettingsDisplayPage(db, page_stack_);
    vision_page_ = new SettingsVisionPage(db, face_engine, prompts, page_stack_);
    audio_page_ = new SettingsAudioPage(db, prompts, page_stack_);
    policies_page_ = new SettingsPoliciesPage(db, prompts, page_stack_);
    storage_page_ = new SettingsStoragePage(db, storage, prompts, page_stack_);
    // The order of these calls sets the stack indexes and must follow the Category enum: cameras
    // lands at 0, storage at 5 and the cloud page, added last, at 6. Swapping two would show the
    // wrong page under a button.
    page_stack_->addWidget(cameras_page_);
    page_stack_->addWidget(display_page_);
    page_stack_->addWidget(vision_page_);
    page_stack_->addWidget(audio_page_);
    page_stack_->addWidget(policies_page_);
    page_stack_->addWidget(storage_page_);
    page_stack_->addWidget(_build_cloud_page(cloud, prompts));
    column->addWidget(page_stack_, 1);

    connect(cameras_page_, &SettingsCamerasPage::cameras_changed, this, &SettingsTab::cameras_changed);
    connect(display_page_, &SettingsDisplayPage::theme_changed, this, &SettingsTab::theme_changed);
    connect(display_page_, &SettingsDisplayPage::time_format_changed, this, &SettingsTab::time_format_changed);
    connect(storage_page_, &SettingsStoragePage::saved, this, &SettingsTab::_notify_footage_page);
    connect(lock_bar_, &AdminLockBar::lock_changed, policies_page_, &SettingsPoliciesPage::show_session);
    // Runs last, as it needs both the filled stack and the buttons from _build_category_bar.
    _on_category_changed(Cameras);
}

QWidget* SettingsTab::_build_header()
{
    auto* header = new QWidget(this);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("System Preferences & Hardware Controls"), header);
    title->setObjectName(QStringLiteral("cardTitle"));
    title->setStyleSheet(QStringLiteral("QLabel { font-size: 18px; font-weight: 800; }"));
    auto* subtitle = new QLabel(QStringLiteral("Configure surveillance streams, display preferences, AI biometric "
                                               "vision, audio feedback, and operational policies."),
                                header);
    subtitle->setObjectName(QStringLiteral("mutedTitle"));
    subtitle->setStyleSheet(QStringLiteral("QLabel { font-size: 11px; }"));
    column->addWidget(title);
    column->addWidget(subtitle);
    return header;
}

QWidget* SettingsTab::_build_category_bar()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("settingsCategoryBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    for (int index = 0; index < CategoryCount; ++index) {
        auto* button = new QPushButton(bar);
        set_button_caption(button, QString::fromUtf8(kCategoryTexts[static_cast<std::size_t>(index)])); // "&" shown, not a shortcut
        button->setObjectName(QStringLiteral("settingsCategoryBtn"));
        button->setCheckable(true);
        button->setFixedHeight(34);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("active", false);
        // index is captured by value: the loop variable is gone by the time a click arrives.
        connect(button, &QPushButton::clicked, this, [this, index] { _on_category_changed(index); });
        category_buttons_[static_cast<std::size_t>(index)] = button;
        row->addWidget(button, 1);
    }
    return bar;
}

QWidget* SettingsTab::_build_cloud_page(CloudSyncEngine* cloud, const PromptsSource& prompts)
{
    // The choice between portal and notice is made once, while the tab is being built.
    if (cloud)
        return new CloudSyncPage(db_, *cloud, prompts, page_stack_);
    auto* page = new QWidget(page_stack_);
    QVBoxLayout* column = nullptr;
    make_settings_scroll(page, &column);
    SettingsCard card = make_settings_card(QStringLiteral("Cloud & Sync Portal"),
                                           QStringLiteral("Attendance replication and backups to the cloud gateway."),
                                           page);
    auto* notice = new QLabel(QStringLiteral("Cloud sync is not running in this session. Attendance events wait "
                                             "in the local outbox."),
                              card.frame);
    notice->setObjectName(QStringLiteral("mutedTitle"));
    notice->setWordWrap(true);
    card.body->addWidget(notice);
    column->addWidget(card.frame);
    column->addStretch(1);
    return page;
}

SettingsCard SettingsTab::_create_card(const QString& title, const QString& subtitle)
{
    return make_settings_card(title, subtitle, this);
}

void SettingsTab::set_mode(const QString& mode_id)
{
    current_mode_ = mode_id;
    cameras_page_->set_mode(mode_id);
}

void SettingsTab::show_category(int index)
{
    // _on_category_changed does not check its index, so the limit is kept here: -1 and 7 leave the
    // shown page as it is.
    if (index < 0 || index >= CategoryCount)
        return;
    _on_category_changed(index);
}

int SettingsTab::current_category() const { return page_stack_->currentIndex(); }

void SettingsTab::_on_category_changed(int index)
{
    page_stack_->setCurrentIndex(index);
    for (int other = 0; other < CategoryCount; ++other) {
        QPushButton* button = category_buttons_[static_cast<std::size_t>(other)];
        const bool active = other == index;
        // A checkable button flips itself on a click, so clicking the current category would
        // uncheck it; setting the state again keeps it pressed.
        button->setChecked(active);
        // Going from category 0 to 5 restyles buttons 0 and 5 and skips the other five.
        if (button->property("active").toBool() == active)
            continue;
        button->setProperty("active", active);
        // Qt does not re-evaluate style sheet rules when a dynamic property changes; unpolishing
        // and polishing makes a rule on "active" apply again.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

void SettingsTab::_notify_footage_page()
{
    // Empty until set_footage_refresher is called; a save before that is not passed on.
    if (!footage_refresher_)
        return;
    // This runs as a slot, inside Qt's event handling, where an exception must not escape. The
    // save is already done by then, so a failure here is logged and goes no further.
    try {
        footage_refresher_();
    } catch (const std::exception& error) {
        log_line("SettingsTab", std::string("Footage page not refreshed after the storage save: ") + error.what());
    } catch (...) {
        log_line("SettingsTab", "Footage page not refreshed after the storage save: unknown error");
    }
}

} // namespace qv
