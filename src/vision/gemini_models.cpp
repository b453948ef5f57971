/*
 * Cleans model names and walks the fallback chain, using the wording of each error to choose
 * between the next model and stopping.
 */
#include "vision/gemini_models.h"

#include "utils/text.h"

#include <algorithm>
#include <vector>

namespace qv {

std::string normalised_model_name(const std::string& name)
{
    std::string out = name;
    // The search restarts at the beginning after each removal, so "models/models/x" becomes "x".
    for (auto at = out.find("models/"); at != std::string::npos; at = out.find("models/"))
        out.erase(at, 7);
    return trimmed(out);
}

bool is_model_fallback_error(const std::string& error)
{
    for (const char* marker : {"503", "UNAVAILABLE", "429", "404", "NOT_FOUND", "504", "DEADLINE"})
        if (error.find(marker) != std::string::npos)
            return true;
    return false;
}

ModelChainOutcome run_model_chain(const std::string& requested, std::span<const char* const> fallbacks,
                                  const std::function<GeminiTextReply(const std::string& model)>& attempt)
{
    // The requested model goes first and is not repeated: "gemini-3.5-flash" with the connection
    // test list gives 7 attempts at most, not 8.
    std::vector<std::string> chain{requested};
    for (const char* model : fallbacks)
        if (std::find(chain.begin(), chain.end(), model) == chain.end())
            chain.emplace_back(model);

    ModelChainOutcome outcome;
    for (const std::string& model : chain) {
        GeminiTextReply reply = attempt(model);
        if (reply.text && !reply.text->empty()) {
            outcome.working_model = model;
            outcome.text = std::move(*reply.text);
            return outcome;
        }
        // This text stays in the outcome even if a later model answers, which lets the caller
        // explain the switch.
        outcome.last_error = reply.error.empty() ? "The model returned no text" : reply.error;
        if (!is_model_fallback_error(outcome.last_error))
            break;
    }
    return outcome;
}

} // namespace qv
