/*
 * Runs the two account checks and words their results for the user. The connection test sends a
 * short prompt through run_model_chain and lists the models only after one has answered. The fetch
 * goes straight to the listing. Both strip the "models/" prefix, keep only ids that mention
 * Gemini, and turn exceptions into a failed result.
 */
#include "vision/gemini_connection.h"

#include "utils/text.h"
#include "vision/gemini_client.h"
#include "vision/gemini_models.h"
#include "vision/gemini_settings.h"

#include <QString>

#include <algorithm>
#include <exception>

namespace qv {
namespace {

bool names_gemini(const std::string& id) { return QString::fromStdString(id).contains("gemini", Qt::CaseInsensitive); }

// Explains why the requested model was passed over. The first matching group wins, so a text with
// both 404 and a quota word is reported as retired. Errors that let the chain move on but match
// neither group get the last wording.
std::string fallback_reason(const std::string& error)
{
    if (error.find("404") != std::string::npos || error.find("NOT_FOUND") != std::string::npos)
        return "has been retired by Google (404 NOT_FOUND)";
    for (const char* marker : {"429", "RESOURCE_EXHAUSTED", "Quota", "quota"})
        if (error.find(marker) != std::string::npos)
            return "exceeds free tier quota (requires Tier 1 Billing)";
    return "is currently experiencing temporary server load spikes (503 UNAVAILABLE)";
}

} // namespace

ConnectionTestResult test_gemini_connection(const std::string& api_key, const std::string& model,
                                               const GeminiEndpoint& endpoint,
                                               std::shared_ptr<const std::atomic<bool>> cancel)
{
    // Surrounding blanks, easily pasted along with a key, would otherwise make is_sendable_key
    // refuse it.
    const std::string key = trimmed(api_key);
    if (key.empty())
        return {false, "API key cannot be empty.", {}, model};
    try {
        const GeminiClient client(key, endpoint, std::move(cancel));
        // "models/gemini-3.5-flash" becomes "gemini-3.5-flash"; with the slash left in,
        // generate_content would reject the name.
        std::string requested = normalised_model_name(model);
        if (requested.empty())
            requested = kDefaultGeminiModel;
        const ModelChainOutcome chain
            = run_model_chain(requested, kConnectionTestModels, [&client](const std::string& candidate) {
                  return client.generate_content(candidate, {GeminiPart::text_part(kConnectionTestPrompt)});
              });

        // Listing runs only once a model answered; a failed listing keeps what it found.
        std::vector<std::string> models;
        if (chain.working_model) {
            const GeminiModelsReply listed = client.list_models();
            for (const GeminiModelInfo& info : listed.models.value_or(std::vector<GeminiModelInfo>{})) {
                const std::string id = normalised_model_name(info.name);
                // Ids are compared after the prefix is removed, so "models/x" and "x" count as
                // one; the service's order is kept.
                if (names_gemini(id) && std::find(models.begin(), models.end(), id) == models.end())
                    models.push_back(id);
            }
        }
        if (!chain.working_model)
            return {false, "Connection failed: " + chain.last_error, models, requested};

        const std::string& working = *chain.working_model;
        std::string message;
        // A different working model means that the requested one failed first, so chain.last_error
        // is filled for the notice below. It holds the last failure before the success, which may
        // belong to a later model than the requested one.
        if (working == requested)
            message = "Connected to Google Gemini Vision (" + working + ") successfully!";
        else
            message = "Connected to Google Gemini Vision!\n\nNotice: Model '" + requested + "' "
                + fallback_reason(chain.last_error)
                + ".\nThe system automatically connected and verified via high-availability model: '" + working + "'.";
        return {true, message, models, working};
    } catch (const std::exception& error) {
        return {false, std::string("Connection failed: ") + error.what(), {}, model};
    }
}

FetchModelsResult fetch_gemini_models(const std::string& api_key, const GeminiEndpoint& endpoint,
                                      std::shared_ptr<const std::atomic<bool>> cancel)
{
    try {
        const GeminiClient client(trimmed(api_key), endpoint, std::move(cancel));
        // An empty key needs no check of its own: list_models answers "No API key" without sending
        // a request.
        const GeminiModelsReply listed = client.list_models();
        if (!listed.models)
            return {false, "Failed to fetch models: " + listed.error, {}};
        FetchModelsResult result;
        for (const GeminiModelInfo& info : *listed.models) {
            const std::string id = normalised_model_name(info.name);
            if (!names_gemini(id))
                continue;
            const std::string display = trimmed(info.display_name);
            // A blank display name is replaced by the id, so each entry has something to show.
            result.models.emplace_back(id, display.empty() ? id : display);
        }
        // A listing that succeeds but holds no Gemini model still counts as a failure.
        result.success = !result.models.empty();
        result.message = result.success
            ? "Discovered " + std::to_string(result.models.size()) + " models available on your Google account!"
            : "No Gemini models returned by Google AI Studio.";
        return result;
    } catch (const std::exception& error) {
        return {false, std::string("Failed to fetch models: ") + error.what(), {}};
    }
}

} // namespace qv
