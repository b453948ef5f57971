#pragma once
// GeminiCard: the "Google AI Vision & Multimodal Co-Pilot" card of the
// vision settings page. It switches Gemini verification on, holds the API
// key (hidden unless shown) and the model, runs the connection test and the
// model listing on their own threads (one-shot jobs) and saves the three settings.
//
// Construct it on the user-interface thread with:
//   db          where the settings are read and written;
//   face_engine the start-up engine that Save and a successful test
//               reconfigure (may be null: settings only);
//   endpoint    the Gemini service (Google's unless a test passes its stub).
// Questions and notices go through UserPrompts: the window's (asked for at
// each question through set_prompts_source) or the one set_prompts fixes.
// The card can be dropped into any layout; while a worker runs its button is
// disabled, and a worker still running when the card goes away is cancelled
// and its result dropped.

#include "threads/one_shot_job.h"
#include "vision/gemini_endpoint.h"
#include "vision/gemini_connection.h"

#include <QFrame>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class DatabaseManager;
class FaceEngine;
struct SettingKey;
class UserPrompts;

class GeminiCard : public QFrame
{
    Q_OBJECT

public:
    GeminiCard(DatabaseManager& db, FaceEngine* face_engine, GeminiEndpoint endpoint = gemini_endpoint(),
                 QWidget* parent = nullptr);
    ~GeminiCard() override;

    void set_prompts(UserPrompts& prompts)
    {
        prompts_ = [&prompts]() -> UserPrompts& { return prompts; };
    }
    void set_prompts_source(std::function<UserPrompts&()> source) { prompts_ = std::move(source); }

    // The model id the controls name: the selected entry's id, or the typed
    // text, without "models/" and surrounding blanks.
    QString chosen_model_id() const;
    bool busy() const;

    QCheckBox* enable_check() const { return enable_check_; }
    QLineEdit* key_edit() const { return key_edit_; }
    QPushButton* show_key_button() const { return show_key_button_; }
    // Shown while a key is stored: removes it (the field never shows it).
    QPushButton* remove_key_button() const { return remove_key_button_; }
    QComboBox* model_box() const { return model_box_; }
    QPushButton* fetch_button() const { return fetch_button_; }
    QPushButton* test_button() const { return test_button_; }
    QPushButton* save_button() const { return save_button_; }
    QLabel* status_label() const { return status_label_; }

private:
    void _build();
    void _load_settings();
    void _select_model(const QString& id);
    QStringList _entry_ids() const;
    void _refresh_status();
    void _set_status(const QString& text, const char* colour);
    void _toggle_key_visibility();
    // The typed key, else the stored one (read when needed, never shown).
    QString _key_in_use() const;
    void _show_key_state();
    void _remove_key();
    void _test_connection(); // behind the administrator session, like _save()
    void _start_test();
    void _on_test_result(bool success, const QString& message, const QStringList& models, const QString& working);
    void _fetch_models(); // behind the administrator session
    void _start_fetch();
    void _on_models_fetched(bool success, const QString& message, const QList<QPair<QString, QString>>& models);
    void _save();
    void _save_unlocked();
    // The model a test found working, as an administrator change.
    void _store_working_model(const QString& working);

    DatabaseManager& db_;
    FaceEngine* face_engine_;
    const GeminiEndpoint endpoint_;
    std::function<UserPrompts&()> prompts_;

    QCheckBox* enable_check_ = nullptr;
    QLineEdit* key_edit_ = nullptr;
    QPushButton* show_key_button_ = nullptr;
    QPushButton* remove_key_button_ = nullptr;
    bool key_stored_ = false;
    QComboBox* model_box_ = nullptr;
    QPushButton* fetch_button_ = nullptr;
    QPushButton* test_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    QLabel* status_label_ = nullptr;

    // Each request runs as a one-shot job; a card closed first cancels it
    // and drops its late result.
    OneShotJob<ConnectionTestResult> test_job_{*this, "GeminiCard"};
    OneShotJob<FetchModelsResult> fetch_job_{*this, "GeminiCard"};
};

} // namespace qv
