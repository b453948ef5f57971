#pragma once
// The Gemini card's tests: a real database, scripted prompts, a start-up
// engine without models (only its Gemini settings matter here) and the
// local stub of the service.

#include "scripted_prompts.h"
#include "support/event_loop.h"
#include "support/test_database.h"
#include "ui/settings/gemini_card.h"
#include "threads/one_shot_job.h"
#include "vision/face_engine.h"
#include "vision/gemini_test_support.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QTest>

#include <functional>
#include <memory>

namespace qv::test {

class GeminiCardTest : public GeminiStubTest {
protected:
    GeminiCardTest() { db_.open_admin_session(); } // an administrator at the console
    // The card as the settings page builds it, from what is stored now.
    GeminiCard& build_card()
    {
        card_ = std::make_unique<GeminiCard>(db_.db(), &engine_, endpoint(std::chrono::seconds(3)));
        card_->set_prompts(prompts_);
        return *card_;
    }
    void store(const std::string& enabled, const std::string& key, const std::string& model)
    {
        db_->set_setting("google_ai_enabled", enabled);
        db_->set_setting("gemini_api_key", key);
        db_->set_setting("gemini_model", model);
    }
    QStringList entry_ids() const
    {
        QStringList ids;
        for (int i = 0; i < card_->model_box()->count(); ++i)
            ids << card_->model_box()->itemData(i).toString();
        return ids;
    }

    TestDatabase db_;
    FaceEngine engine_{FaceModelPaths{"/nonexistent/yunet.onnx", "/nonexistent/sface.onnx"}, 0.6f, 0.5f};
    ScriptedPrompts prompts_;
    std::unique_ptr<GeminiCard> card_;
};

} // namespace qv::test
