/*
 * Makes one model-list request inside run() and reports the outcome once through models_fetched,
 * also when a std::exception ends the request. The cancel_ flag is shared with that request, so
 * cancel() can reach it from another thread.
 */
#include "ui/settings/google_ai_fetch_models_worker.h"

#include "utils/log.h"
#include "vision/google_ai_connection.h"

#include <exception>

namespace qv {

GoogleAIFetchModelsWorker::GoogleAIFetchModelsWorker(QString api_key, GeminiEndpoint endpoint)
    : api_key_(std::move(api_key)), endpoint_(std::move(endpoint))
{
    setObjectName("GoogleAIFetchModelsWorker");
    // The object must be created with new and not deleted by its owner, since it is destroyed
    // after run() has returned.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void GoogleAIFetchModelsWorker::run()
{
    try {
        const FetchModelsResult result = fetch_gemini_models(api_key_.toStdString(), endpoint_, cancel_);
        ModelPairs models;
        for (const auto& [id, display] : result.models)
            models.append({QString::fromStdString(id), QString::fromStdString(display)});
        emit models_fetched(result.success, QString::fromStdString(result.message), models);
    } catch (const std::exception& error) {
        // An exception leaving run() would end the whole program, so it becomes a failed report
        // with an empty list.
        log_line("GoogleAIFetchModelsWorker", std::string("Model listing failed: ") + error.what());
        emit models_fetched(false, QString("Failed to fetch models: ") + error.what(), {});
    }
}

} // namespace qv
