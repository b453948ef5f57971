#include "storage/footage_export_worker.h"

#include "storage/footage_export.h"

namespace qv {

FootageExportWorker::FootageExportWorker(QObject* parent) : QObject(parent), thread_(*this) {}

FootageExportWorker::~FootageExportWorker() { thread_.stop(); }

bool FootageExportWorker::start(const std::filesystem::path& source, const std::filesystem::path& target)
{
    if (running_)
        return false;
    running_ = true;
    thread_.start([this, source, target](const std::atomic<bool>&, const OwnedThread::Post& post) {
        const std::string error = copy_with_times(source, target).value_or(std::string());
        // `this` is touched only on the owner's thread, while it listens.
        post([this, target = QString::fromStdString(target.string()), error = QString::fromStdString(error)] {
            running_ = false;
            emit finished(target, error);
        });
    });
    return true;
}

} // namespace qv
