/*
 * Runs one connection test inside run() and turns its result, or the std::exception that ended it,
 * into a single test_result signal. Key, model and endpoint are const copies made at construction,
 * so later edits in the form do not reach a running test; the atomic cancel_ flag is the state
 * shared with it.
 */
#include "ui/settings/google_ai_test_worker.h"

#include "utils/log.h"
#include "vision/google_ai_connection.h"

#include <exception>

namespace qv {

GoogleAITestWorker::GoogleAITestWorker(QString api_key, QString model, GeminiEndpoint endpoint)
    : api_key_(std::move(api_key)), model_(std::move(model)), endpoint_(std::move(endpoint))
{
    setObjectName("GoogleAITestWorker");
    // Needs an object made with new; the owner must not delete it as well.
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void GoogleAITestWorker::run()
{
    try {
        const ConnectionTestResult result
            = test_google_ai_connection(api_key_.toStdString(), model_.toStdString(), endpoint_, cancel_);
        QStringList models;
        for (const std::string& id : result.models)
            models << QString::fromStdString(id);
        emit test_result(result.success, QString::fromStdString(result.message), models,
                         QString::fromStdString(result.working_model));
    } catch (const std::exception& error) {
        log_line("GoogleAITestWorker", std::string("Connection test failed: ") + error.what());
        // A failed test reports the model it was asked to try, with no model list.
        emit test_result(false, QString("Connection failed: ") + error.what(), {}, model_);
    }
}

} // namespace qv
