#pragma once
// The Gemini connection test of the vision settings on a thread of its own.
// It touches no widget and reports once through test_result (queued to the
// user-interface thread). It deletes itself when it has finished; an owner
// that goes away first disconnects and cancels it, and the late result is
// dropped.

#include "vision/gemini_endpoint.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

namespace qv {

class GoogleAITestWorker : public QThread
{
    Q_OBJECT

public:
    GoogleAITestWorker(QString api_key, QString model, GeminiEndpoint endpoint = gemini_endpoint());
    // Ends a request in progress early (within about a second).
    void cancel() { *cancel_ = true; }

signals:
    void test_result(bool success, QString message, QStringList models, QString working_model);

protected:
    void run() override;

private:
    const QString api_key_;
    const QString model_;
    const GeminiEndpoint endpoint_;
    const std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace qv
