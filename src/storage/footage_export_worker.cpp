/*
 * Runs one export at a time: start() marks the worker busy, the thread resolves the source, copies
 * it and measures the result, and the outcome is posted back to clear the mark and emit finished.
 * Since running_ changes only on the owner's side, it needs no lock.
 */
#include "storage/footage_export_worker.h"

#include "storage/footage_clips.h"
#include "storage/footage_export.h"

namespace qv {

FootageExportWorker::FootageExportWorker(QObject* parent, Copy copy)
    : QObject(parent), copy_(copy ? std::move(copy) : Copy(copy_with_times)), thread_(*this, "FootageExport")
{
}

FootageExportWorker::~FootageExportWorker() { thread_.stop(); }

bool FootageExportWorker::start(const std::filesystem::path& source, const std::filesystem::path& target,
                                const std::filesystem::path& archive_folder)
{
    if (running_)
        return false;
    running_ = true;
    // The job captures its own copy of copy_ and the paths, because it may outlive the worker.
    thread_.start([this, copy = copy_, source, target, archive_folder](const std::atomic<bool>&,
                                                                      const OwnedThread::Post& post) {
        const std::string error = copy(resolve_clip_path(source, archive_folder), target).value_or(std::string());
        std::error_code ec;
        // A size that cannot be read is reported as 0 bytes and does not turn a successful copy
        // into a failure.
        const auto size = error.empty() ? std::filesystem::file_size(target, ec) : 0;
        const qint64 bytes = ec ? 0 : static_cast<qint64>(size);
        // `this` is touched only on the owner's thread, while it listens.
        post([this, target = QString::fromStdString(target.string()), error = QString::fromStdString(error), bytes] {
            // Cleared before the signal, so a directly connected slot can start the next export.
            running_ = false;
            emit finished(target, error, bytes);
        });
    },
    // A copy that threw is reported as failed, so the worker never stays running.
    [this, target = QString::fromStdString(target.string())](const std::string& error) {
        running_ = false;
        emit finished(target, QString::fromStdString(error), 0);
    });
    return true;
}

} // namespace qv
