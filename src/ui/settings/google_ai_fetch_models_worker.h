#pragma once
// Lists the Gemini models of an API key on a thread of its own. Like
// GoogleAITestWorker: no widget touched, one models_fetched report, deletes
// itself when finished, cancelled and ignored when its owner goes away.

#include "vision/gemini_endpoint.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace qv {

using ModelPairs = QList<QPair<QString, QString>>; // (model id, display name)

class GoogleAIFetchModelsWorker : public QThread
{
    Q_OBJECT

public:
    explicit GoogleAIFetchModelsWorker(QString api_key, GeminiEndpoint endpoint = gemini_endpoint());
    void cancel() { *cancel_ = true; }

signals:
    void models_fetched(bool success, QString message, qv::ModelPairs models);

protected:
    void run() override;

private:
    const QString api_key_;
    const GeminiEndpoint endpoint_;
    const std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace qv
