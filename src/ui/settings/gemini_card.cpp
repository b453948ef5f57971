/*
 * Builds the Google AI settings card, fills it from the stored settings and carries out its
 * buttons. Test, Fetch, Save and Remove Key each pass through run_as_admin before they act. Test
 * and Fetch then copy what they need out of the widgets, run the request as a one-shot job and
 * hand its outcome to a handler that gives the button back and reports through prompts_. Stored
 * changes are committed first, and the face engine, if there is one, is reconfigured after that.
 * key_stored_ remembers that the database holds a key, because the key itself is never shown in
 * the field.
 */
#include "ui/settings/gemini_card.h"

#include "database/admin_change.h"
#include "ui/shell/admin_gate.h"

#include "database/db_manager.h"
#include "settings/setting_values.h"
#include "ui/settings/gemini_model_catalogue.h"
#include "ui/widgets/settings_card.h"
#include "ui/shell/user_prompts.h"
#include "utils/log.h"
#include "vision/face_engine.h"
#include "vision/gemini_client.h"
#include "vision/gemini_models.h"
#include "vision/gemini_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace qv {
namespace {

// The job's cancel flag as the Gemini calls take it; the flag outlives the
// job's work, so the pointer owns nothing.
std::shared_ptr<const std::atomic<bool>> cancel_flag(const std::atomic<bool>& cancel)
{
    // The aliasing constructor with an empty owner yields a non-null pointer without a reference
    // count, so no copy of it ever deletes the flag.
    return std::shared_ptr<const std::atomic<bool>>(std::shared_ptr<void>(), &cancel);
}

// Status colours for _set_status: green for ready or a passed test, amber for a missing key, grey
// for disabled, blue while a test runs and red for a failed one.
constexpr const char* kGreen = "#059669";
constexpr const char* kAmber = "#D97706";
constexpr const char* kGrey = "#64748B";
constexpr const char* kBlue = "#2563EB";
constexpr const char* kRed = "#DC2626";

// Shared by _build and the result handlers, which put these texts back after the "Testing
// Connection..." and "Fetching..." ones.
constexpr const char* kTestLabel = "Test Connection";
constexpr const char* kFetchLabel = "Fetch My Key's Models";

QLabel* field_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setStyleSheet("font-weight: 600; border: none; background: transparent;");
    return label;
}

QString without_models_prefix(const QString& text)
{
    return QString::fromStdString(normalised_model_name(text.toStdString()));
}

} // namespace

// prompts_ is a function called afresh at each question, so set_prompts or set_prompts_source can
// replace the default after construction and still take effect.
GeminiCard::GeminiCard(DatabaseManager& db, FaceEngine* face_engine, GeminiEndpoint endpoint, QWidget* parent)
    : QFrame(parent), db_(db), face_engine_(face_engine), endpoint_(std::move(endpoint)),
      prompts_([]() -> UserPrompts& { return default_prompts(); })
{
    // The widgets must exist first, since _load_settings writes straight into them.
    _build();
    _load_settings();
}

// The two jobs are independent and each disables just its own button, so a test and a fetch can be
// under way together.
bool GeminiCard::busy() const { return test_job_.busy() || fetch_job_.busy(); }

GeminiCard::~GeminiCard() = default; // a request still running is cancelled and its result dropped

void GeminiCard::_build()
{
    QVBoxLayout* column = fill_settings_card(
        this, "Google AI Vision & Multimodal Co-Pilot",
        "High-availability biometric verification connecting with Google Gemini Multimodal Vision.");
    keep_settings_card_white(this);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);

    enable_check_ = new QCheckBox("Enable Google Gemini Multimodal Vision Co-Pilot", this);
    enable_check_->setObjectName("geminiEnableCheck");
    grid->addWidget(field_label("Co-Pilot Status:", this), 0, 0);
    grid->addWidget(enable_check_, 0, 1, 1, 2);

    key_edit_ = new QLineEdit(this);
    key_edit_->setObjectName("geminiKeyEdit");
    key_edit_->setEchoMode(QLineEdit::Password);
    key_edit_->setPlaceholderText("Enter your Google Gemini API key (starts with AIza...)");
    show_key_button_ = new QPushButton("Show", this);
    show_key_button_->setObjectName("showKeyButton");
    show_key_button_->setFixedSize(48, 28);
    show_key_button_->setStyleSheet("padding: 0px;");
    connect(show_key_button_, &QPushButton::clicked, this, &GeminiCard::_toggle_key_visibility);
    remove_key_button_ = new QPushButton("Remove Key", this);
    remove_key_button_->setObjectName("removeKeyButton");
    connect(remove_key_button_, &QPushButton::clicked, this, &GeminiCard::_remove_key);
    grid->addWidget(field_label("API Key:", this), 1, 0);
    grid->addWidget(key_edit_, 1, 1);
    grid->addWidget(show_key_button_, 1, 2);
    grid->addWidget(remove_key_button_, 1, 3);

    model_box_ = new QComboBox(this);
    model_box_->setObjectName("geminiModelBox");
    model_box_->setEditable(true);
    // Text typed into the box stays in the edit line and does not become a list entry;
    // chosen_model_id reads it from there.
    model_box_->setInsertPolicy(QComboBox::NoInsert);
    // The label is for reading and the item data holds the bare id. Lookups go by the data, so
    // labels can be reworded without affecting what is stored.
    for (const GeminiModelEntry& entry : kGeminiModelCatalogue)
        model_box_->addItem(QString::fromUtf8(entry.text), QString::fromUtf8(entry.id));
    fetch_button_ = new QPushButton(kFetchLabel, this);
    fetch_button_->setObjectName("fetchModelsButton");
    connect(fetch_button_, &QPushButton::clicked, this, &GeminiCard::_fetch_models);
    grid->addWidget(field_label("Vision Model:", this), 2, 0);
    grid->addWidget(model_box_, 2, 1);
    grid->addWidget(fetch_button_, 2, 2);
    column->addLayout(grid);

    auto* buttons = new QHBoxLayout();
    test_button_ = new QPushButton(kTestLabel, this);
    test_button_->setObjectName("testConnectionButton");
    save_button_ = new QPushButton("Save Gemini Settings", this);
    save_button_->setObjectName("saveGeminiButton");
    save_button_->setStyleSheet("QPushButton { background-color: #2563EB; color: #FFFFFF; border: none; "
                                "border-radius: 6px; padding: 6px 16px; font-weight: 600; }"
                                "QPushButton:hover { background-color: #1D4ED8; }");
    connect(test_button_, &QPushButton::clicked, this, &GeminiCard::_test_connection);
    connect(save_button_, &QPushButton::clicked, this, &GeminiCard::_save);
    buttons->addWidget(test_button_);
    buttons->addWidget(save_button_);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* status_row = new QHBoxLayout();
    status_label_ = new QLabel(this);
    status_label_->setObjectName("geminiStatusLabel");
    status_label_->setWordWrap(true);
    status_row->addWidget(field_label("Status:", this), 0, Qt::AlignTop);
    status_row->addWidget(status_label_, 1);
    column->addLayout(status_row);
}

// Any exception here, from the read or from the replacement of a retired model, ends in the catch:
// the default model is selected and the card stays usable. key_stored_ keeps its initial false if
// the read fails, so the two calls at the end then describe a card without a key.
void GeminiCard::_load_settings()
{
    try {
        GeminiSettings stored = read_gemini_settings(db_);
        // Models Google retired are moved off once, here, so the stored value
        // names a model that answers.
        if (is_retired_gemini_model(QString::fromStdString(normalised_model_name(stored.model)))) {
            stored.model = kDefaultGeminiModel;
            // Runs while the card is being built, so it writes directly to the database and not
            // through run_as_admin and AdminChange. For example, a stored
            // "models/gemini-2.5-flash" is normalised to "gemini-2.5-flash", found in the retired
            // list and replaced by the default.
            db_.set_setting(setting::kGeminiModel.name, stored.model);
        }
        enable_check_->setChecked(stored.enabled);
        // Write-only: a stored key is never put back into a field that "Show" reveals.
        key_stored_ = !stored.api_key.empty();
        _select_model(QString::fromStdString(stored.model));
    } catch (const std::exception& error) {
        log_line("GeminiCard", std::string("Gemini settings not loaded: ") + error.what());
        _select_model(kDefaultGeminiModel);
    }
    _show_key_state();
    _refresh_status();
}

// Brings the placeholder and the Remove Key button in line with key_stored_. Call it after every
// change to that flag, as nothing else updates them.
void GeminiCard::_show_key_state()
{
    key_edit_->setPlaceholderText(key_stored_ ? "A key is stored (hidden). Type a new key to replace key."
                                              : "Enter your Google Gemini API key (starts with AIza...)");
    remove_key_button_->setVisible(key_stored_);
}

// Typed text wins over the stored key, and the database is read only when the field is blank and a
// key is stored. A failed read is logged and gives an empty string, which the test and the fetch
// treat as a missing key.
QString GeminiCard::_key_in_use() const
{
    const QString typed = key_edit_->text().trimmed();
    if (!typed.isEmpty() || !key_stored_)
        return typed;
    try {
        return QString::fromStdString(read_gemini_settings(db_).api_key);
    } catch (const std::exception& error) {
        log_line("GeminiCard", std::string("Stored Gemini key not read: ") + error.what());
        return {};
    }
}

void GeminiCard::_remove_key()
{
    run_as_admin(this, db_, prompts_(), [this] {
        try {
            AdminChange change(db_);
            // An empty string stands for "no key": _load_settings sets key_stored_ by testing the
            // stored value for emptiness.
            change.set_setting(setting::kGeminiApiKey, std::string());
            change.commit();
        } catch (const std::exception& error) {
            log_line("GeminiCard", std::string("Gemini key not removed: ") + error.what());
            prompts_().critical(this, "Settings Not Saved",
                                QString("The Google AI settings could not be stored:\n\n%1").arg(error.what()));
            return;
        }
        // Reached only after the commit, so a failed removal leaves the card still showing a
        // stored key. The field is cleared too; otherwise _key_in_use would go on returning typed
        // text.
        key_stored_ = false;
        key_edit_->clear();
        if (face_engine_)
            face_engine_->configure_gemini(enable_check_->isChecked(), std::string(),
                                           chosen_model_id().toStdString());
        _show_key_state();
        _refresh_status();
    });
}

void GeminiCard::_select_model(const QString& id)
{
    const int index = model_box_->findData(id);
    if (index >= 0) {
        model_box_->setCurrentIndex(index);
        return;
    }
    // An id outside the list is shown as free text. The index has to be reset first, because
    // setting it to -1 also empties the edit line and would wipe the id.
    model_box_->setCurrentIndex(-1);
    model_box_->setEditText(id);
}

// Typing in an editable combo box does not move its current index, so the index alone may point at
// an entry the user has typed over. The entry's id counts only while the text still equals its
// label: the untouched "gemini-3.5-flash (Balanced Vision ...)" gives "gemini-3.5-flash", while
// "models/gemini-flash-latest" typed over it gives "gemini-flash-latest".
QString GeminiCard::chosen_model_id() const
{
    const int index = model_box_->currentIndex();
    const QString typed = model_box_->currentText();
    if (index >= 0 && model_box_->itemText(index) == typed && model_box_->itemData(index).isValid())
        return without_models_prefix(model_box_->itemData(index).toString());
    return without_models_prefix(typed);
}

QStringList GeminiCard::_entry_ids() const
{
    QStringList ids;
    for (int i = 0; i < model_box_->count(); ++i)
        ids << model_box_->itemData(i).toString();
    return ids;
}

void GeminiCard::_set_status(const QString& text, const char* colour)
{
    status_label_->setText(text);
    status_label_->setStyleSheet(
        QString("color: %1; font-weight: 600; border: none; background: transparent;").arg(QLatin1String(colour)));
}

// Judges from the check box, key_stored_ and the key field alone, without asking the service. It
// runs after loading, saving and removing a key, and replaces whatever a test left in the label.
void GeminiCard::_refresh_status()
{
    const bool enabled = enable_check_->isChecked();
    if (enabled && (key_stored_ || !key_edit_->text().trimmed().isEmpty()))
        _set_status(QString("Active Co-Pilot (%1) — Hybrid Edge-Cloud Online").arg(chosen_model_id()), kGreen);
    else if (enabled)
        _set_status("Google AI enabled but API key is missing. Enter a Gemini API key.", kAmber);
    else
        _set_status("Google AI Disabled (Local YuNet + SFace edge detection active)", kGrey);
}

// The echo mode itself is the state, so no separate flag can drift from it. Only newly typed text
// can be revealed, as a stored key is never in the field.
void GeminiCard::_toggle_key_visibility()
{
    const bool hidden = key_edit_->echoMode() == QLineEdit::Password;
    key_edit_->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
    show_key_button_->setText(hidden ? "Hide" : "Show");
}

// The tests send the stored key to the service and may store the model that
// answered: administrator actions like Save.
void GeminiCard::_test_connection()
{
    run_as_admin(this, db_, prompts_(), [this] { _start_test(); });
}

// Expects the administrator check to be done. The missing-key return comes before the button is
// disabled, because only _on_test_result enables it again.
void GeminiCard::_start_test()
{
    const QString key = _key_in_use();
    if (key.isEmpty()) {
        prompts_().warn(this, "API Key Missing", "Please enter a valid Google Gemini API Key before testing.");
        return;
    }
    const QString model = chosen_model_id();
    test_button_->setEnabled(false);
    test_button_->setText("Testing Connection...");
    _set_status(QString("Connecting to Google Gemini Vision API (%1)...").arg(model), kBlue);
    // The first function is the work and holds copies of the key, model and endpoint, so it never
    // touches a widget. Only the second uses the card.
    test_job_.start(
        [key = key.toStdString(), model = model.toStdString(), endpoint = endpoint_](const std::atomic<bool>& cancel) {
            return test_gemini_connection(key, model, endpoint, cancel_flag(cancel));
        },
        [this, model](OneShotJob<ConnectionTestResult>::Outcome outcome) {
            // Without a value the outcome carries an error text. The model passed along here has
            // no effect, since _on_test_result returns on failure before looking at it.
            if (!outcome.value) {
                _on_test_result(false, "Connection failed: " + QString::fromStdString(outcome.error), {}, model);
                return;
            }
            QStringList models;
            for (const std::string& id : outcome.value->models)
                models << QString::fromStdString(id);
            _on_test_result(outcome.value->success, QString::fromStdString(outcome.value->message), models,
                            QString::fromStdString(outcome.value->working_model));
        });
}

// The button is restored before any return, so a failed test can be repeated. Models the service
// listed are added to the box even if the test failed.
void GeminiCard::_on_test_result(bool success, const QString& message, const QStringList& models,
                                   const QString& working)
{
    test_button_->setEnabled(true);
    test_button_->setText(kTestLabel);
    // The ids are collected again for each model, so one that appears twice in the answer is added
    // once.
    for (const QString& id : models)
        if (!_entry_ids().contains(id))
            model_box_->addItem(QString("%1 (Discovered from your Google Account)").arg(id), id);

    if (!success) {
        _set_status(message, kRed);
        prompts_().critical(this, "Connection Failed", "Google Gemini API test failed:\n\n" + message);
        return;
    }
    // The model that answered becomes the selection and is stored without waiting for Save. An
    // empty name leaves both the selection and the stored model alone.
    if (!working.isEmpty()) {
        _select_model(working);
        _store_working_model(working);
    }
    _set_status(message, kGreen);
    QString text = "Google AI Vision Connection Successful!\n\n" + message;
    if (!models.isEmpty())
        text += QString("\n\nDiscovered %1 vision-capable models on your Google account.").arg(models.size());
    prompts_().inform(this, "Google AI Connected", text);
}

void GeminiCard::_fetch_models()
{
    run_as_admin(this, db_, prompts_(), [this] { _start_fetch(); });
}

// Follows the same pattern as _start_test, but needs only a key: the chosen model plays no part
// and the status label is left as it is.
void GeminiCard::_start_fetch()
{
    const QString key = _key_in_use();
    if (key.isEmpty()) {
        prompts_().warn(this, "API Key Missing",
                       "Please enter your Google Gemini API Key first to fetch your account models.");
        return;
    }
    fetch_button_->setEnabled(false);
    fetch_button_->setText("Fetching...");
    fetch_job_.start(
        [key = key.toStdString(), endpoint = endpoint_](const std::atomic<bool>& cancel) {
            return fetch_gemini_models(key, endpoint, cancel_flag(cancel));
        },
        [this](OneShotJob<FetchModelsResult>::Outcome outcome) {
            if (!outcome.value) {
                _on_models_fetched(false, "Failed to fetch models: " + QString::fromStdString(outcome.error), {});
                return;
            }
            QList<QPair<QString, QString>> models;
            for (const auto& [id, display] : outcome.value->models)
                models.append({QString::fromStdString(id), QString::fromStdString(display)});
            _on_models_fetched(outcome.value->success, QString::fromStdString(outcome.value->message), models);
        });
}

void GeminiCard::_on_models_fetched(bool success, const QString& message,
                                      const QList<QPair<QString, QString>>& models)
{
    fetch_button_->setEnabled(true);
    fetch_button_->setText(kFetchLabel);
    // A successful answer with no models is reported as a failure too, as there would be nothing
    // to choose from.
    if (!success || models.isEmpty()) {
        prompts_().warn(this, "Fetch Failed", "Could not retrieve models list:\n\n" + message);
        return;
    }
    const QStringList known = _entry_ids();
    int added = 0;
    for (const auto& [id, display] : models) {
        if (known.contains(id))
            continue;
        // Each new entry goes to the top, so the additions end up in the reverse of the answer's
        // order, above the catalogue. The current selection stays on its entry although its index
        // shifts. Both texts are filled in by one arg call, so a percent sequence inside the id is
        // not taken for a placeholder.
        model_box_->insertItem(0, QString("%1 (%2)").arg(id, display), id);
        ++added;
    }
    // The first number counts every model in the answer, the second just those inserted: 5 models
    // of which 3 were already listed are reported as 5 and 2.
    prompts_().inform(this, "Models Discovered",
                     QString("Successfully queried Google AI Studio for your API key!\n\n"
                             "• Total Models Found: %1\n• New Models Added to Dropdown: %2\n\n"
                             "You can now select any of these models from the dropdown list.")
                         .arg(models.size())
                         .arg(added));
}

void GeminiCard::_save()
{
    run_as_admin(this, db_, prompts_(), [this] { _save_unlocked(); });
}

// Checks the input first, then commits, then updates the engine and the card, so a refused or
// failed save changes none of them. typed decides whether the key setting is written, while key is
// the one in effect: with a blank field and a stored key, the key setting is not written and the
// engine receives the stored key.
void GeminiCard::_save_unlocked()
{
    const bool enabled = enable_check_->isChecked();
    const QString typed = key_edit_->text().trimmed(); // empty: the stored key stays
    const QString key = _key_in_use();
    const QString model = chosen_model_id();
    if (!typed.isEmpty() && !GeminiClient::is_sendable_key(typed.toStdString())) {
        prompts_().warn(this, "Invalid API Key",
                       "The API key contains blanks, line breaks or other characters that cannot be sent. "
                       "Paste the key again exactly as Google AI Studio shows it.");
        return;
    }
    if (!GeminiClient::is_valid_model_id(model.toStdString())) {
        prompts_().warn(this, "Invalid Vision Model",
                       "A model id uses only letters, digits, '.', '-' and '_', for example gemini-3.5-flash-lite.");
        return;
    }
    try {
        AdminChange change(db_);
        change.set_setting(setting::kGeminiEnabled, flag_text(enabled));
        if (!typed.isEmpty())
            change.set_setting(setting::kGeminiApiKey, typed.toStdString());
        change.set_setting(setting::kGeminiModel, model.toStdString());
        change.commit();
    } catch (const std::exception& error) {
        log_line("GeminiCard", std::string("Gemini settings not saved: ") + error.what());
        prompts_().critical(this, "Settings Not Saved",
                           QString("The Google AI settings could not be stored:\n\n%1").arg(error.what()));
        return;
    }
    // Placed after the commit so that the engine is not switched to settings that failed to be
    // stored.
    if (face_engine_)
        face_engine_->configure_gemini(enabled, key.toStdString(), model.toStdString());
    if (!typed.isEmpty()) {
        // The flag must be set before _refresh_status below: with the field now empty, an enabled
        // card would otherwise be reported as missing its key.
        key_stored_ = true;
        key_edit_->clear(); // saved: no longer kept in the field
        _show_key_state();
    }
    // Shows the model in its normalised form, so a typed "models/gemini-3.5-flash" turns into the
    // matching list entry.
    _select_model(model);
    _refresh_status();
    prompts_().inform(this, "Google AI Settings Saved",
                     QString("Google AI Vision Co-Pilot configuration updated successfully:\n\n"
                             "• Co-Pilot Status: %1\n• Vision Model: %2\n• API Key: %3")
                         .arg(QString(enabled ? "Enabled (Active Co-Pilot)" : "Disabled (Local Edge Only)"), model,
                              key.isEmpty() ? QString("Not Set") : "Configured (" + key.left(8) + "...)"));
}

void GeminiCard::_store_working_model(const QString& working)
{
    // The answer may come after the session idled out: then the model is only shown.
    if (!db_.admin_session().use()) {
        log_line("GeminiCard", "Working Gemini model not stored: the administrator session has locked");
        return;
    }
    // Writes the model setting alone. A failure is logged without a notice, and the caller goes on
    // to report the test itself as passed.
    try {
        AdminChange change(db_);
        change.set_setting(setting::kGeminiModel, working.toStdString());
        change.commit();
        if (face_engine_)
            face_engine_->configure_gemini(enable_check_->isChecked(), _key_in_use().toStdString(),
                                           working.toStdString());
    } catch (const std::exception& error) {
        log_line("GeminiCard", std::string("Working Gemini model not stored: ") + error.what());
    }
}

} // namespace qv
