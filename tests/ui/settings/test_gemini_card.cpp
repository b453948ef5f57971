// The "Google AI Vision & Multimodal Co-Pilot" card against a real database
// and the local Gemini stub: what it shows, what it stores, the two worker
// threads and the boxes it raises.

#include "ui/settings/gemini_card_fixture.h"
#include "database/sqlite_statement.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>

namespace qv::test {
namespace {

using nlohmann::json;

const char* const kPong = R"({"status": "ok", "service": "Google Gemini Vision"})";

TEST_F(GeminiCardTest, BuildsFromTheStoredSettingsAndMovesRetiredModelsOff)
{
    struct Case {
        const char* stored_model;
        const char* shown_id;   // entry selected (empty: typed text)
        const char* shown_text; // the combo's text
        const char* stored_after;
    };
    const Case cases[] = {
        {"gemini-2.5-flash", "gemini-3.5-flash-lite",
         "gemini-3.5-flash-lite (Recommended — Ultra-Fast Sub-Second Vision, Free Tier)", "gemini-3.5-flash-lite"},
        {"gemini-1.5-flash", "gemini-3.5-flash-lite",
         "gemini-3.5-flash-lite (Recommended — Ultra-Fast Sub-Second Vision, Free Tier)", "gemini-3.5-flash-lite"},
        {"gemini-3.6-flash", "gemini-3.6-flash",
         "gemini-3.6-flash (High-Accuracy Vision — Requires Paid Tier 1 Billing)", "gemini-3.6-flash"},
        {"gemini-1.0-pro", "gemini-1.0-pro", "gemini-1.0-pro [Legacy 1.0 Base Text]", "gemini-1.0-pro"},
        {"my-tuned-model", "", "my-tuned-model", "my-tuned-model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored_model);
        store("TRUE", kTestApiKey, c.stored_model);
        GeminiCard& card = build_card();
        EXPECT_TRUE(card.enable_check()->isChecked()) << "\"true\" in any letter case";
        EXPECT_TRUE(card.key_edit()->text().isEmpty()) << "a stored key never comes back into the field";
        EXPECT_TRUE(card.key_edit()->placeholderText().contains("replace key"));
        EXPECT_TRUE(card.remove_key_button()->isVisibleTo(&card));
        EXPECT_EQ(card.key_edit()->echoMode(), QLineEdit::Password);
        EXPECT_EQ(card.model_box()->currentText(), QString::fromUtf8(c.shown_text));
        EXPECT_EQ(card.chosen_model_id(), *c.shown_id ? c.shown_id : c.stored_model);
        EXPECT_EQ(db_->get_setting("gemini_model"), c.stored_after);
    }
    EXPECT_EQ(card_->model_box()->count(), 16);
    EXPECT_EQ(card_->model_box()->itemText(10), "gemini-4-argon (Flagship 1M Context Reasoning)");

    db_.scalar("DELETE FROM app_settings WHERE key LIKE 'gemini%' OR key = 'google_ai_enabled'");
    build_card();
    EXPECT_FALSE(card_->enable_check()->isChecked());
    EXPECT_EQ(card_->chosen_model_id(), "gemini-3.5-flash-lite") << "the default model";
}

TEST_F(GeminiCardTest, StatusLooksFollowTheSavedSettings)
{
    struct Case {
        const char* enabled;
        const char* key;
        QString text;
        const char* colour;
    };
    const Case cases[] = {
        {"true", kTestApiKey, "Active Co-Pilot (gemini-3.6-flash) — Hybrid Edge-Cloud Online", "#059669"},
        {"true", "", "Google AI enabled but API key is missing. Enter a Gemini API key.", "#D97706"},
        {"false", kTestApiKey, "Google AI Disabled (Local YuNet + SFace edge detection active)", "#64748B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        store(c.enabled, c.key, "gemini-3.6-flash");
        GeminiCard& card = build_card();
        EXPECT_EQ(card.status_label()->text(), c.text);
        EXPECT_TRUE(card.status_label()->styleSheet().contains(QString("color: ") + c.colour));
        card.enable_check()->toggle();
        EXPECT_EQ(card.status_label()->text(), c.text) << "toggling alone changes nothing until Save";
    }
}

TEST_F(GeminiCardTest, ShowHideRevealsTheKey)
{
    GeminiCard& card = build_card();
    EXPECT_EQ(card.show_key_button()->size(), QSize(48, 28));
    EXPECT_EQ(card.show_key_button()->text(), "Show");
    card.show_key_button()->click();
    EXPECT_EQ(card.key_edit()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(card.show_key_button()->text(), "Hide");
    card.show_key_button()->click();
    EXPECT_EQ(card.key_edit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(card.show_key_button()->text(), "Show");
}

TEST_F(GeminiCardTest, ATestThatFallsBackSelectsStoresAndAppliesTheWorkingModel)
{
    store("true", "", "gemini-2.5-pro");
    GeminiCard& card = build_card();
    card.key_edit()->setText(QString("  ") + kTestApiKey);
    card.model_box()->setEditText(" models/gemini-3.7-flash");
    stub_.set_behaviour({{"generate",
                          {{"default", GeminiStub::text_answer(kPong)},
                           {"gemini-3.7-flash", GeminiStub::error_answer(404, "NOT_FOUND", "retired")}}},
                         {"list", GeminiStub::models_answer({{"models/gemini-3.5-flash-lite", "Lite"},
                                                             {"models/gemini-5-nova", "Nova"},
                                                             {"models/embedding-001", "Embedding"}})}});
    card.test_button()->click();
    EXPECT_FALSE(card.test_button()->isEnabled());
    EXPECT_EQ(card.test_button()->text(), "Testing Connection...");
    EXPECT_EQ(card.status_label()->text(), "Connecting to Google Gemini Vision API (gemini-3.7-flash)...");
    EXPECT_TRUE(card.status_label()->styleSheet().contains("#2563EB"));

    ASSERT_TRUE(process_events_until([&] { return card.test_button()->isEnabled(); }));
    EXPECT_EQ(card.test_button()->text(), "Test Connection");
    const std::string message = "Connected to Google Gemini Vision!\n\nNotice: Model 'gemini-3.7-flash' has been "
                                "retired by Google (404 NOT_FOUND).\nThe system automatically connected and verified "
                                "via high-availability model: 'gemini-3.5-flash-lite'.";
    EXPECT_EQ(card.status_label()->text().toStdString(), message);
    EXPECT_TRUE(card.status_label()->styleSheet().contains("#059669"));
    ASSERT_EQ(prompts_.asked.size(), 1u);
    EXPECT_EQ(prompts_.asked[0].kind, "inform");
    EXPECT_EQ(prompts_.asked[0].title, "Google AI Connected");
    EXPECT_EQ(prompts_.asked[0].text.toStdString(), "Google AI Vision Connection Successful!\n\n" + message
                                                        + "\n\nDiscovered 2 vision-capable models on your Google account.");
    EXPECT_EQ(card.chosen_model_id(), "gemini-3.5-flash-lite");
    EXPECT_EQ(entry_ids().count("gemini-5-nova"), 1);
    EXPECT_EQ(card.model_box()->itemText(16), "gemini-5-nova (Discovered from your Google Account)");
    EXPECT_EQ(db_->get_setting("gemini_model"), "gemini-3.5-flash-lite");
    EXPECT_EQ(db_->get_setting("gemini_api_key"), "") << "only the model is stored by a test";
    EXPECT_EQ(engine_.gemini_model(), "gemini-3.5-flash-lite");
    EXPECT_EQ(engine_.gemini_api_key(), kTestApiKey);
    EXPECT_TRUE(engine_.gemini_enabled());
    expect_key_kept_secret(prompts_.asked[0].text.toStdString());
}

TEST_F(GeminiCardTest, TheWorkingModelIsStoredAsAnAdministratorChangeOnlyWhileTheSessionIsOpen)
{
    for (const bool locks_meanwhile : {false, true}) {
        SCOPED_TRACE(locks_meanwhile ? "the session locks during the test" : "the session stays open");
        db_.open_admin_session();
        Statement(db_->get_connection(), "DELETE FROM admin_audit").run();
        store("true", kTestApiKey, "gemini-3.7-flash");
        GeminiCard& card = build_card();
        const std::string engine_model = engine_.gemini_model();
        stub_.set_behaviour({{"generate",
                              {{"default", GeminiStub::text_answer(kPong)},
                               {"gemini-3.7-flash", GeminiStub::error_answer(404, "NOT_FOUND", "retired")}}}});
        card.test_button()->click();
        if (locks_meanwhile)
            db_->admin_session().lock();
        ASSERT_TRUE(process_events_until([&] { return card.test_button()->isEnabled(); }));
        EXPECT_EQ(card.chosen_model_id(), "gemini-3.5-flash-lite") << "shown either way";
        EXPECT_EQ(db_->get_setting("gemini_model"), locks_meanwhile ? "gemini-3.7-flash" : "gemini-3.5-flash-lite");
        EXPECT_EQ(db_.scalar("SELECT count(*) FROM admin_audit WHERE action = 'Setting gemini_model'"),
                  locks_meanwhile ? "0" : "1");
        if (locks_meanwhile)
            EXPECT_EQ(engine_.gemini_model(), engine_model);
        else
            EXPECT_EQ(engine_.gemini_model(), "gemini-3.5-flash-lite");
    }
}

TEST_F(GeminiCardTest, AFailedTestShowsRedAndStoresNothing)
{
    store("false", "AIzaSyWrongKey", "gemini-3.6-flash");
    GeminiCard& card = build_card();
    card.test_button()->click();
    ASSERT_TRUE(process_events_until([&] { return card.test_button()->isEnabled(); }));
    const QString message
        = "Connection failed: 401 UNAUTHENTICATED. API key not valid. Please pass a valid API key.";
    EXPECT_EQ(card.status_label()->text(), message);
    EXPECT_TRUE(card.status_label()->styleSheet().contains("#DC2626"));
    ASSERT_EQ(prompts_.asked.size(), 1u);
    EXPECT_EQ(prompts_.asked[0].kind, "critical");
    EXPECT_EQ(prompts_.asked[0].title, "Connection Failed");
    EXPECT_EQ(prompts_.asked[0].text, "Google Gemini API test failed:\n\n" + message);
    EXPECT_EQ(db_->get_setting("gemini_model"), "gemini-3.6-flash");
    EXPECT_EQ(stub_.models_asked(), std::vector<std::string>{"gemini-3.6-flash"});
}

TEST_F(GeminiCardTest, AnEmptyKeyIsRefusedBeforeAnyRequest)
{
    GeminiCard& card = build_card();
    card.key_edit()->setText("   ");
    card.test_button()->click();
    card.fetch_button()->click();
    ASSERT_EQ(prompts_.asked.size(), 2u);
    EXPECT_EQ(prompts_.asked[0].title, "API Key Missing");
    EXPECT_EQ(prompts_.asked[0].text, "Please enter a valid Google Gemini API Key before testing.");
    EXPECT_EQ(prompts_.asked[1].title, "API Key Missing");
    EXPECT_EQ(prompts_.asked[1].text, "Please enter your Google Gemini API Key first to fetch your account models.");
    EXPECT_FALSE(card.busy());
    EXPECT_TRUE(stub_.requests().empty());
}

TEST_F(GeminiCardTest, FetchingTwiceAddsNewModelsOnceAtTheTop)
{
    store("true", kTestApiKey, "gemini-3.6-flash");
    GeminiCard& card = build_card();
    stub_.set_list(GeminiStub::models_answer({{"models/gemini-3.6-flash", "Gemini 3.6 Flash"},
                                              {"models/gemini-5-nova", "Gemini 5 Nova"},
                                              {"models/imagen-4", "Imagen"},
                                              {"models/gemini-5-pulsar", ""}}));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        card.fetch_button()->click();
        EXPECT_EQ(card.fetch_button()->text(), "Fetching...");
        EXPECT_FALSE(card.fetch_button()->isEnabled());
        ASSERT_TRUE(process_events_until([&] { return card.fetch_button()->isEnabled(); }));
        EXPECT_EQ(card.fetch_button()->text(), "Fetch My Key's Models");
        ASSERT_EQ(prompts_.asked.size(), std::size_t(round + 1));
        EXPECT_EQ(prompts_.asked.back().title, "Models Discovered");
        EXPECT_EQ(prompts_.asked.back().text,
                  QString("Successfully queried Google AI Studio for your API key!\n\n• Total Models Found: 3\n"
                          "• New Models Added to Dropdown: %1\n\n"
                          "You can now select any of these models from the dropdown list.")
                      .arg(round == 0 ? 2 : 0));
    }
    EXPECT_EQ(card.model_box()->count(), 18);
    EXPECT_EQ(card.model_box()->itemText(0), "gemini-5-pulsar (gemini-5-pulsar)");
    EXPECT_EQ(card.model_box()->itemText(1), "gemini-5-nova (Gemini 5 Nova)");
    EXPECT_EQ(entry_ids().count("gemini-3.6-flash"), 1);
    EXPECT_EQ(card.chosen_model_id(), "gemini-3.6-flash") << "the selection stays";

    card.key_edit()->setText("AIzaSyWrongKey");
    card.fetch_button()->click();
    ASSERT_TRUE(process_events_until([&] { return card.fetch_button()->isEnabled(); }));
    EXPECT_EQ(prompts_.asked.back().kind, "warn");
    EXPECT_EQ(prompts_.asked.back().title, "Fetch Failed");
    EXPECT_EQ(prompts_.asked.back().text,
              "Could not retrieve models list:\n\nFailed to fetch models: 401 UNAUTHENTICATED. API key not valid. "
              "Please pass a valid API key.");
}

TEST_F(GeminiCardTest, SaveStoresAppliesAndReports)
{
    GeminiCard& card = build_card();
    card.enable_check()->setChecked(true);
    card.key_edit()->setText(QString(" ") + kTestApiKey + " ");
    card.model_box()->setEditText("models/gemini-3.6-flash ");
    card.save_button()->click();
    EXPECT_EQ(db_->get_setting("google_ai_enabled"), "true");
    EXPECT_EQ(db_->get_setting("gemini_api_key"), kTestApiKey);
    EXPECT_EQ(db_.scalar("SELECT value FROM app_settings WHERE key = 'gemini_api_key'").find(kTestApiKey),
              std::string::npos)
        << "sealed at rest";
    EXPECT_EQ(db_->get_setting("gemini_model"), "gemini-3.6-flash");
    EXPECT_TRUE(engine_.gemini_enabled());
    EXPECT_EQ(engine_.gemini_model(), "gemini-3.6-flash");
    EXPECT_NE(engine_.gemini_verifier(), nullptr) << "the start-up engine verifies from now on";
    EXPECT_EQ(card.status_label()->text(), "Active Co-Pilot (gemini-3.6-flash) — Hybrid Edge-Cloud Online");
    ASSERT_EQ(prompts_.asked.size(), 1u);
    EXPECT_EQ(prompts_.asked[0].title, "Google AI Settings Saved");
    EXPECT_EQ(prompts_.asked[0].text, "Google AI Vision Co-Pilot configuration updated successfully:\n\n"
                                      "• Co-Pilot Status: Enabled (Active Co-Pilot)\n• Vision Model: gemini-3.6-flash\n"
                                      "• API Key: Configured (AIzaSyTe...)");

    EXPECT_TRUE(card.key_edit()->text().isEmpty()) << "saved: the key leaves the field";
    card.show_key_button()->click();
    EXPECT_TRUE(card.key_edit()->text().isEmpty()) << "Show reveals nothing stored";
    card.enable_check()->setChecked(false);
    card.save_button()->click();
    EXPECT_EQ(db_->get_setting("gemini_api_key"), kTestApiKey) << "an empty field keeps the stored key";
    card.remove_key_button()->click();
    EXPECT_EQ(db_->get_setting("gemini_api_key"), "");
    card.save_button()->click();
    EXPECT_EQ(db_->get_setting("google_ai_enabled"), "false");
    EXPECT_EQ(engine_.gemini_verifier(), nullptr);
    EXPECT_EQ(prompts_.asked.back().text, "Google AI Vision Co-Pilot configuration updated successfully:\n\n"
                                          "• Co-Pilot Status: Disabled (Local Edge Only)\n"
                                          "• Vision Model: gemini-3.6-flash\n• API Key: Not Set");
    EXPECT_EQ(card.status_label()->text(), "Google AI Disabled (Local YuNet + SFace edge detection active)");
}

TEST_F(GeminiCardTest, SaveRefusesAKeyOrModelThatCannotBeSent)
{
    store("true", kTestApiKey, "gemini-3.6-flash");
    GeminiCard& card = build_card();
    card.key_edit()->setText("AIza first\tsecond");
    card.save_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Invalid API Key");
    card.key_edit()->setText(kTestApiKey);
    card.model_box()->setEditText("gemini 3.6 flash");
    card.save_button()->click();
    EXPECT_EQ(prompts_.asked.back().title, "Invalid Vision Model");
    EXPECT_EQ(prompts_.count("inform"), 0);
    EXPECT_EQ(db_->get_setting("gemini_api_key"), kTestApiKey);
    EXPECT_EQ(db_->get_setting("gemini_model"), "gemini-3.6-flash");
}

TEST_F(GeminiCardTest, ACardClosedDuringATestDropsTheLateResult)
{
    store("true", kTestApiKey, "gemini-3.6-flash");
    stub_.set_behaviour({{"generate", {{"default", GeminiStub::hang_answer()}}},
                         {"list", GeminiStub::hang_answer()}});
    GeminiCard& card = build_card();
    card.test_button()->click();
    card.fetch_button()->click();
    ASSERT_TRUE(card.busy());
    ASSERT_TRUE(process_events_until([&] { return stub_.requests().size() == 2; }, std::chrono::seconds(10))) << "both calls are in flight";
    const auto closed = std::chrono::steady_clock::now();
    card_.reset();
    ASSERT_TRUE(process_events_until([&] { return one_shot_jobs_running() == 0; }, std::chrono::seconds(10)))
        << "the cancelled requests end on their own";
    std::printf("workers ended %lld ms after their card closed\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - closed)
                                           .count()));
    QTest::qWait(50);
    EXPECT_TRUE(prompts_.asked.empty()) << "the late results are dropped";
}

} // namespace
} // namespace qv::test
