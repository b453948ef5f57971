/*
 * Lets an operator watch and configure cloud synchronization, with the engine doing the transfers
 * and the database holding queue and settings. The constructor builds three cards, connects the
 * engine's signals and the buttons, and then fills the fields through refresh_cloud_display. After
 * that, engine signals update single labels, while a successful save refreshes the entire page.
 * Saving, uploading a backup and resending refused events pass through run_as_admin, commit an
 * audit record and only then call the engine. Queue figures come from the database as optionals,
 * where an empty one means the outbox could not be read.
 */
#include "ui/cloud/cloud_sync_page.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"

#include "cloud/sync_engine.h"
#include "database/db_manager.h"
#include "ui/widgets/plain_text.h"
#include "ui/widgets/settings_card.h"
#include "ui/shell/user_prompts.h"
#include "utils/clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

namespace {

// The appearance of one status: the pill's text and three colours, and the wording of the
// connection line. The pointers refer to string literals, which live as long as the program, so
// nothing here is owned.
struct StatusLook {
    CloudStatus status;
    const char* pill_text;
    const char* background;
    const char* text;
    const char* border;
    const char* connection;
};

// _apply_status_look searches this table by status, so the order of the rows has no meaning. A
// status without a row would leave the previous look on the page, so a new one needs its row here.
constexpr StatusLook kLooks[] = {
    {CloudStatus::Synced, "Cloud Connected & Synced", "#064E3B", "#34D399", "#059669", "Connected & Verified"},
    {CloudStatus::Syncing, "Syncing Queue...", "#1E3A8A", "#93C5FD", "#2563EB", "Uploading Batches"},
    {CloudStatus::Offline, "Gateway Offline (Buffered)", "#78350F", "#FCD34D", "#D97706", "Offline Buffer Active"},
    {CloudStatus::Disabled, "Sync Disabled", "#334155", "#94A3B8", "#475569", "Disabled"},
    {CloudStatus::NotConfigured, "Setup Needed (Nothing Sent)", "#334155", "#FCD34D", "#D97706",
     "Fill in the Gateway URL and API Key, then Save"},
    {CloudStatus::Failed, "Sync Failed (Local Outbox)", "#7F1D1D", "#FCA5A5", "#DC2626", "Local Outbox Error"},
};

// The times to show; an unreadable outbox leaves the shown ones as they are.
SyncQueueStats shown_times(DatabaseManager& db) { return db.get_sync_queue_stats().value_or(SyncQueueStats{}); }

// The pending figure; -1 stands for an outbox that could not be read.
QString pending_text(std::int64_t pending)
{
    return pending < 0 ? QStringLiteral("Outbox unreadable") : QStringLiteral("%1 records").arg(pending);
}

// The radius of 14 is half the pill's fixed height of 28 set in _build_status_card, which makes
// the ends round; change both together. The colours are inserted unquoted, so they must be valid
// style sheet colours.
QString pill_style(const char* background, const char* text, const char* border)
{
    return QStringLiteral("QLabel { background-color: %1; color: %2; border: 1px solid %3; border-radius: 14px;"
                          " padding: 0px 14px; font-size: 11px; font-weight: 800; }")
        .arg(background, text, border);
}

// A settings card, white in both themes (the status colours are chosen for
// white); the page's controls go into the returned column.
QVBoxLayout* create_card(QVBoxLayout* page, const QString& title, const QString& subtitle)
{
    // The card is made without a parent; adding its frame to the page's layout below gives it one,
    // and with it an owner.
    SettingsCard card = make_settings_card(title, subtitle, nullptr);
    keep_settings_card_white(card.frame);
    page->addWidget(card.frame);
    return card.body;
}

QPushButton* button(const QString& text, const QString& style)
{
    // Created without a parent; the caller must put it into a layout of the page, which then takes
    // it over.
    auto* result = new QPushButton(text);
    result->setMinimumHeight(32);
    result->setCursor(Qt::PointingHandCursor);
    result->setStyleSheet(style);
    return result;
}

// "2026-12-16T10:29:35.123000+00:00" -> "2026-12-16 10:29:35" (UTC, as stored).
QString stored_time_text(const std::string& timestamp)
{
    // The first 19 characters end at the seconds, which drops the fraction and the offset without
    // converting the time zone. A shorter text is shown in full.
    return QString::fromStdString(timestamp).replace('T', ' ').left(19);
}

QString enabled_text(bool on) { return on ? QStringLiteral("Enabled") : QStringLiteral("Disabled"); }

} // namespace

// The choices of the frequency box. The seconds become each item's data: refresh_cloud_display
// finds the stored interval by them and _save_unlocked reads them back, so the texts can be
// reworded freely while the numbers must stay distinct. Manual synchronization is stored as 0.
const std::vector<CloudSyncPage::Frequency>& CloudSyncPage::frequencies()
{
    static const std::vector<Frequency> entries{
        {"Every 30 Seconds (Near Real-Time)", 30}, {"Every 1 Minute (Recommended)", 60},
        {"Every 5 Minutes", 300},                  {"Every 15 Minutes", 900},
        {"Hourly (Low Bandwidth)", 3600},          {"Manual Synchronization Only", 0},
    };
    return entries;
}

CloudSyncPage::CloudSyncPage(DatabaseManager& db, CloudSyncEngine& engine, PromptsSource prompts, QWidget* parent)
    : QWidget(parent), db_(db), engine_(engine), prompts_(std::move(prompts))
{
    setObjectName(QStringLiteral("cloudSyncPage"));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(14);
    // The three builders create the widgets that the connections and the refresh below use, so
    // they have to run first. The order of the calls is also the order of the cards on the page.
    _build_status_card(column);
    _build_settings_card(column);
    _build_log_card(column);
    column->addStretch(1);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // The page is the receiver of these four signals, so Qt drops the connections when the page is
    // destroyed, even if the engine lives on.
    connect(&engine_, &CloudSyncEngine::sync_status_updated, this, &CloudSyncPage::_on_sync_status);
    connect(&engine_, &CloudSyncEngine::backup_status_updated, this, &CloudSyncPage::_on_backup_status);
    connect(&engine_, &CloudSyncEngine::automatic_backup_finished, this, &CloudSyncPage::_on_automatic_backup);
    connect(&engine_, &CloudSyncEngine::log_emitted, this, &CloudSyncPage::_on_log);
    // This button goes straight to the engine. The other three lead to methods of the page that
    // ask for an administrator session first.
    connect(sync_button_, &QPushButton::clicked, &engine_, &CloudSyncEngine::sync_now);
    connect(backup_button_, &QPushButton::clicked, this, &CloudSyncPage::_upload_backup);
    connect(save_button_, &QPushButton::clicked, this, &CloudSyncPage::_save_preferences);
    connect(resend_button_, &QPushButton::clicked, this, &CloudSyncPage::_send_refused_again);
    // Runs last because it writes to widgets of the first two cards and replaces most of their
    // initial texts.
    refresh_cloud_display();
}

void CloudSyncPage::_build_status_card(QVBoxLayout* column)
{
    QVBoxLayout* card = create_card(column, "Cloud Gateway Telemetry & Remote Synchronization",
                                    "Continuous background replication of employee clock-in events, shift "
                                    "compliance, and encrypted backups.");
    status_pill_ = new QLabel("Checking Gateway...");
    status_pill_->setObjectName(QStringLiteral("cloudStatusPill"));
    status_pill_->setFixedHeight(28);
    status_pill_->setStyleSheet(pill_style("#1E293B", "#94A3B8", "#1E293B"));
    sync_button_ = button("Sync Now", "QPushButton { background-color: #2563EB; color: white; border: none;"
                                      " border-radius: 6px; padding: 0 16px; font-weight: 700; }"
                                      "QPushButton:hover { background-color: #1D4ED8; }");
    backup_button_ = button("Upload Encrypted Backup",
                            "QPushButton { background-color: #0F172A; color: #38BDF8; border: 1px solid #0284C7;"
                            " border-radius: 6px; padding: 0 16px; font-weight: 700; }"
                            "QPushButton:hover { background-color: #1E293B; }");
    auto* header = new QHBoxLayout;
    header->addWidget(status_pill_);
    header->addStretch(1);
    header->addWidget(sync_button_);
    header->addWidget(backup_button_);
    card->addLayout(header);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(8);
    // Adds a caption and its value side by side and returns the value label, so that the page can
    // keep it. Each logical column takes two grid columns: column 1 puts its caption in grid
    // column 2 and its value in 3. That is why the stretch below goes to grid columns 1 and 3,
    // those of the values.
    const auto add = [grid](int row, int column, const char* caption, const QString& initial, const char* style) {
        auto* name = new QLabel(caption);
        name->setStyleSheet(QStringLiteral("QLabel { color: #64748B; font-size: 12px; font-weight: 600; }"));
        auto* value = new QLabel(initial);
        value->setStyleSheet(QString("QLabel { font-size: 12px; font-weight: 700; %1 }").arg(style));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(name, row, column * 2);
        grid->addWidget(value, row, column * 2 + 1);
        return value;
    };
    connection_label_ = add(0, 0, "Connection State:", "Idle / Initializing", "");
    pending_label_ = add(0, 1, "Pending Local Events:", "0 records", "color: #2563EB;");
    last_sync_label_ = add(1, 0, "Last Successful Sync:", "Never Synced", "");
    last_backup_label_ = add(1, 1, "Last Encrypted Backup:", "Never Backed Up", "");
    // The style given here is temporary: _show_refused sets the label's whole style sheet again,
    // in red while events are refused.
    refused_label_ = add(2, 0, "Refused by Gateway:", "0 refused", "");
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    card->addLayout(grid);

    // Refused events never block the ones behind them; they wait here for a person to look.
    resend_button_ = button("Send again", "QPushButton { background-color: #FFFFFF; color: #B91C1C;"
                                          " border: 1px solid #DC2626; border-radius: 6px; padding: 0 14px;"
                                          " font-weight: 700; }"
                                          "QPushButton:disabled { color: #94A3B8; border-color: #CBD5E1; }");
    resend_button_->setToolTip("Puts every refused event back in the queue (administrator session)");
    refused_reasons_label_ = plain_label(QString(), nullptr);
    refused_reasons_label_->setWordWrap(true);
    refused_reasons_label_->setStyleSheet(QStringLiteral("QLabel { color: #B91C1C; font-size: 11px; }"));
    auto* refused_row = new QHBoxLayout;
    refused_row->addWidget(refused_reasons_label_, 1);
    refused_row->addWidget(resend_button_, 0, Qt::AlignTop);
    card->addLayout(refused_row);
}

void CloudSyncPage::_build_settings_card(QVBoxLayout* column)
{
    QVBoxLayout* card = create_card(column, "Central Cloud API Gateway & Tenant Credentials",
                                    "Configure remote cloud endpoint, tenant pairing identifier, and automated "
                                    "synchronization frequency.");
    enabled_check_ = new QCheckBox("Enable Continuous Background Cloud Synchronization");
    card->addWidget(enabled_check_);

    auto* form = new QFormLayout;
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    endpoint_edit_ = new QLineEdit;
    endpoint_edit_->setPlaceholderText("https://cloud.quorvantel.example/api/v1");
    tenant_edit_ = new QLineEdit;
    tenant_edit_->setPlaceholderText("e.g. TENANT-001");
    api_key_edit_ = new QLineEdit;
    api_key_edit_->setEchoMode(QLineEdit::Password);
    frequency_combo_ = new QComboBox;
    // The interval travels as item data, so reading and saving never depend on the position of an
    // entry in the box.
    for (const Frequency& entry : frequencies())
        frequency_combo_->addItem(entry.text, entry.seconds);
    for (QWidget* field : std::initializer_list<QWidget*>{endpoint_edit_, tenant_edit_, api_key_edit_, frequency_combo_})
        field->setMinimumHeight(30);
    form->addRow("Cloud Gateway Endpoint URL:", endpoint_edit_);
    form->addRow("Tenant Identifier (Tenant ID):", tenant_edit_);
    form->addRow("Tenant API Authorization Secret:", api_key_edit_);
    form->addRow("Replication Frequency:", frequency_combo_);
    card->addLayout(form);

    auto_backup_check_ = new QCheckBox("Enable Automated Daily Encrypted Database Snapshots (AES-256)");
    card->addWidget(auto_backup_check_);
    save_button_ = button("Save Cloud Preferences", "QPushButton { background-color: #2563EB; color: white;"
                                                    " border: none; border-radius: 6px; padding: 0 18px;"
                                                    " font-weight: 700; }"
                                                    "QPushButton:hover { background-color: #1D4ED8; }");
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(save_button_);
    card->addLayout(row);
}

void CloudSyncPage::_build_log_card(QVBoxLayout* column)
{
    QVBoxLayout* card = create_card(column, "Live Cloud Audit & Ingestion Log",
                                    "Real-time event stream showing payload batches, cloud acknowledgments, and "
                                    "vault backups.");
    log_view_ = new QPlainTextEdit;
    log_view_->setReadOnly(true);
    log_view_->setFixedHeight(120);
    log_view_->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: #0F172A; color: #38BDF8;"
                                            " font-family: 'DejaVu Sans Mono', 'Consolas', monospace;"
                                            " font-size: 11px; border-radius: 6px; padding: 6px; }"));
    card->addWidget(log_view_);
}

// Loads the fields from the engine's current configuration and the figures from the database. Text
// typed but not saved is overwritten, so call this only at construction or after a save has been
// applied.
void CloudSyncPage::refresh_cloud_display()
{
    const CloudSyncConfig& config = engine_.config();
    enabled_check_->setChecked(config.enabled);
    endpoint_edit_->setText(QString::fromStdString(masked_cloud_endpoint(config.endpoint_url)));
    tenant_edit_->setText(QString::fromStdString(config.tenant_id));
    api_key_edit_->setText(QString::fromStdString(config.api_key));
    auto_backup_check_->setChecked(config.auto_backup);
    // findData gives -1 for an interval that is not among the choices, such as 120 seconds, and
    // the box then keeps its current selection.
    const int entry = frequency_combo_->findData(config.sync_interval_seconds);
    if (entry >= 0)
        frequency_combo_->setCurrentIndex(entry);

    const std::optional<SyncQueueStats> stats = db_.get_sync_queue_stats();
    // The -1 is this page's own mark for an outbox that could not be read; pending_text turns it
    // into words.
    pending_label_->setText(pending_text(stats ? stats->pending : -1));
    // The two helpers below ignore empty timestamps, so the "never" texts must be set first.
    // Otherwise a time shown earlier would stay on the page when the database has none.
    last_sync_label_->setText("Never Synced");
    last_backup_label_->setText("Never Backed Up");
    if (stats) {
        _show_last_sync(stats->last_synced_at);
        _show_last_backup(stats->last_backup_at);
    }
    _show_refused(stats);
    // The later tests override this first choice, from strongest to weakest: missing
    // configuration, then sync switched off, then an unreadable outbox or a failed engine. A
    // disabled page with a failed engine therefore shows "Sync Disabled". Of the engine's other
    // states only Synced is taken over; the rest start as Offline until a status signal arrives.
    CloudStatus look = engine_.current_status() == CloudStatus::Synced ? CloudStatus::Synced : CloudStatus::Offline;
    if (!config.configured())
        look = CloudStatus::NotConfigured;
    else if (!config.enabled)
        look = CloudStatus::Disabled;
    else if (!stats || engine_.current_status() == CloudStatus::Failed)
        look = CloudStatus::Failed;
    _apply_status_look(look);
}

// An empty timestamp means there is nothing new to show and leaves the label untouched. Callers
// that want "Never Synced" have to set it themselves.
void CloudSyncPage::_show_last_sync(const std::string& timestamp)
{
    if (!timestamp.empty())
        last_sync_label_->setText(stored_time_text(timestamp));
}

// Follows the same rule as _show_last_sync. This is also what makes shown_times work: for an
// unreadable outbox it returns empty times, and the label keeps its text.
void CloudSyncPage::_show_last_backup(const std::string& timestamp)
{
    if (!timestamp.empty())
        last_backup_label_->setText(stored_time_text(timestamp));
}

// Sets the pill and the connection line from the same table row, so the two cannot contradict each
// other. The tooltip is left to _on_sync_status.
void CloudSyncPage::_apply_status_look(CloudStatus status)
{
    for (const StatusLook& look : kLooks) {
        if (status != look.status)
            continue;
        status_pill_->setText(look.pill_text);
        status_pill_->setStyleSheet(pill_style(look.background, look.text, look.border));
        connection_label_->setText(look.connection);
        return;
    }
}

// The engine's report brings the pending count, the status and a message, but neither the last
// sync time nor the refused events. Those are read from the database here, so each report costs at
// least one query.
void CloudSyncPage::_on_sync_status(CloudStatus status, int pending_count, const QString& message)
{
    pending_label_->setText(pending_text(pending_count));
    _apply_status_look(status);
    // A failure says what failed where the operator looks; other messages are the audit log's.
    const bool says_why = status == CloudStatus::Failed || status == CloudStatus::NotConfigured;
    // Setting an empty tooltip for the other statuses removes the message of an earlier failure
    // once the engine has moved on.
    status_pill_->setToolTip(says_why ? message : QString());
    const std::optional<SyncQueueStats> stats = db_.get_sync_queue_stats();
    if (stats)
        _show_last_sync(stats->last_synced_at);
    _show_refused(stats);
}

// Fills the refused count, up to three reasons and the state of the resend button from one set of
// figures. Either an empty stats or a failed read of the list counts as unreadable, and resending
// is then disabled.
void CloudSyncPage::_show_refused(const std::optional<SyncQueueStats>& stats)
{
    constexpr int kReasonsShown = 3;
    // The list is read only when there is something to list.
    const auto refused = stats && stats->refused > 0 ? db_.get_refused_sync_events(kReasonsShown)
                                                     : std::make_optional(std::vector<RefusedSyncEvent>{});
    if (!stats || !refused) {
        refused_label_->setText("Outbox unreadable");
        resend_button_->setEnabled(false);
        return;
    }
    refused_label_->setText(QString("%1 refused").arg(stats->refused));
    // Set on each call and not only when events are refused, so the red goes away after the count
    // falls back to 0.
    refused_label_->setStyleSheet(stats->refused > 0
                                      ? QStringLiteral("QLabel { font-size: 12px; font-weight: 700; color: #B91C1C; }")
                                      : QStringLiteral("QLabel { font-size: 12px; font-weight: 700; }"));
    QStringList lines;
    // The number is inserted first and the three texts together in one call. A percent sign
    // followed by a digit inside a reason is therefore shown as it is and not taken for another
    // placeholder.
    for (const RefusedSyncEvent& event : *refused)
        lines << QString("#%1 %2 (%3): %4")
                     .arg(event.id)
                     .arg(QString::fromStdString(event.event_type), stored_time_text(event.created_at),
                          QString::fromStdString(event.reason));
    // Compares the full count with the lines really listed: 7 refused events with 3 lines add "…
    // and 4 more".
    if (stats->refused > static_cast<std::int64_t>(lines.size()))
        lines << QString("… and %1 more").arg(stats->refused - lines.size());
    refused_reasons_label_->setText(lines.join('\n'));
    // Hidden when there are no lines, so the label takes no space beside the button.
    refused_reasons_label_->setVisible(!lines.isEmpty());
    resend_button_->setEnabled(stats->refused > 0);
}

// Puts the refused events back in the queue under an audit record, then starts a sync. Any failure
// ends in the one message below, and neither the refresh nor the sync takes place.
void CloudSyncPage::_send_refused_again()
{
    run_as_admin(this, db_, prompts_(), [this] {
        std::optional<int> count;
        try {
            AdminChange change(db_);
            count = db_.resend_refused_sync_events();
            // An empty result means the change failed, and throwing sends it down the same path as
            // any other error, past the record and the commit. A count of 0 is no failure: it is
            // recorded as "0".
            if (!count)
                throw std::runtime_error("the local outbox could not be changed");
            change.record("Refused cloud events sent again", "", std::to_string(*count));
            change.commit();
        } catch (const std::exception& error) {
            prompts_().critical(this, "Not Sent Again",
                                QString("The refused events could not be queued again: %1").arg(error.what()));
            return;
        }
        _show_refused(db_.get_sync_queue_stats());
        // Comes after the commit, so the engine starts its run with the events already back in the
        // queue.
        engine_.sync_now();
    });
}

// Answers with a message box in either case, unlike _on_automatic_backup, which stays silent. The
// backup time changes only on success, before the message is shown.
void CloudSyncPage::_on_backup_status(bool success, const QString& message)
{
    if (!success) {
        prompts_().warn(this, "Backup Notice", "Cloud Database Backup Warning:\n\n" + message);
        return;
    }
    _show_last_backup(shown_times(db_).last_backup_at);
    prompts_().inform(this, "Backup Complete", "Cloud Database Backup:\n\n" + message);
}

void CloudSyncPage::_on_automatic_backup(bool success, const QString& /*message*/)
{
    // The audit log already tells; only the time changes on the page.
    if (success)
        _show_last_backup(shown_times(db_).last_backup_at);
}

void CloudSyncPage::_on_log(const QString& text)
{
    // The time is taken when the line arrives here, not from the text itself. Both parts are
    // inserted in one call, so percent signs in a log text stay as they are.
    log_view_->appendPlainText(QString("[%1] %2").arg(now().time().toString("HH:mm:ss"), text));
}

// Records the request and commits it before the engine starts, so no upload begins from here
// without an audit entry. The entry says nothing about the outcome.
void CloudSyncPage::_upload_backup()
{
    run_as_admin(this, db_, prompts_(), [this] {
        try {
            AdminChange change(db_);
            // The address is loaded from the stored configuration, not from the edit field, which
            // may hold text that was never saved. It is masked before it enters the audit record.
            change.record("Encrypted backup upload", "",
                          masked_cloud_endpoint(CloudSyncConfig::load(db_).endpoint_url));
            change.commit();
        } catch (const std::exception& error) {
            prompts_().critical(this, "Backup Not Started",
                                QString("The backup could not be recorded: %1").arg(error.what()));
            return;
        }
        engine_.upload_backup_now();
    });
}

// Holds only the administrator gate. _save_unlocked does not check for a session itself, so it
// must be reached through here.
void CloudSyncPage::_save_preferences()
{
    run_as_admin(this, db_, prompts_(), [this] { _save_unlocked(); });
}

// Checks the endpoint, stores the settings together with their audit records, and only then lets
// the engine take them up. A rejected endpoint returns before anything is written; an error during
// the change returns before the engine or the page is touched.
void CloudSyncPage::_save_unlocked()
{
    const QString endpoint = endpoint_edit_->text().trimmed();
    // The API key and whole database backups go there: never in clear over a network.
    if (!is_safe_cloud_endpoint(endpoint.toStdString())) {
        prompts_().warn(this, "Invalid Endpoint",
                        "The cloud gateway endpoint must be an https:// address, for example "
                        "https://cloud.quorvantel.example/api/v1 (http:// only to this machine), without a user "
                        "name or password. Nothing was saved.");
        return;
    }
    // Read before storing because refresh_cloud_display rewrites these fields further down; the
    // closing message uses the copies of what was entered.
    const bool enabled = enabled_check_->isChecked();
    const bool auto_backup = auto_backup_check_->isChecked();
    const QString tenant = tenant_edit_->text().trimmed();
    const int seconds = frequency_combo_->currentData().toInt();
    try {
        AdminChange change(db_);
        // Loaded before store_config overwrites the settings. The second load below reads them
        // back from the database, so the audit record compares stored values and not what was
        // typed.
        const CloudSyncConfig before = CloudSyncConfig::load(db_);
        engine_.store_config(enabled, endpoint, tenant, api_key_edit_->text().trimmed(), seconds, auto_backup);
        const CloudSyncConfig after = CloudSyncConfig::load(db_);
        // Turns a configuration into one audit line, for example "sync on, …, tenant …, every 60
        // s, backups off". The API key is left out on purpose of this text; the test after the
        // line comparison handles it separately.
        const auto line = [](const CloudSyncConfig& config) {
            return std::string(config.enabled ? "sync on" : "sync off") + ", " +
                   masked_cloud_endpoint(config.endpoint_url) + ", tenant " + config.effective_tenant_id() + ", every " +
                   std::to_string(config.sync_interval_seconds) + " s, backups " +
                   (config.auto_backup ? "on" : "off");
        };
        // Saving without a difference adds no audit entry. A field that should be audited has to
        // appear in the line above, or its changes pass unrecorded.
        if (line(before) != line(after))
            change.record("Cloud settings", line(before), line(after));
        // Records that the key changed without revealing it. The new value is empty when the key
        // was removed and the mask otherwise.
        if (before.api_key != after.api_key)
            change.record("Cloud API key", kMaskedValue, after.api_key.empty() ? "" : kMaskedValue);
        // Reached even when nothing was recorded, so the stored settings and their audit entries
        // are completed together.
        change.commit();
    } catch (const std::exception& error) {
        prompts_().critical(this, "Save Failed",
                            QString("The cloud preferences could not be saved: %1").arg(error.what()));
        return;
    }
    // The order matters: the engine takes up the committed settings first, because
    // refresh_cloud_display fills the page from the engine's configuration and would otherwise
    // show the previous values.
    engine_.apply_stored_config();
    refresh_cloud_display();
    prompts_().inform(this, "Cloud Preferences Saved",
                      "Cloud synchronization preferences have been updated:\n\n"
                      "• Continuous Sync: " + enabled_text(enabled) + "\n"
                      "• Target Endpoint: " + QString::fromStdString(masked_cloud_endpoint(endpoint.toStdString())) + "\n"
                      "• Tenant ID: " + (tenant.isEmpty() ? QString("Default") : tenant) + "\n"
                      "• Sync Frequency: " + frequency_combo_->currentText() + "\n"
                      "• Daily Encrypted Backup: " + enabled_text(auto_backup));
}

} // namespace qv
