#include "storage/archive_scan_worker.h"

namespace qv {

ArchiveScanWorker::ArchiveScanWorker(DatabaseManager& database, OpenChunks open_chunks, QObject* parent)
    : QObject(parent), database_(database), open_chunks_(std::move(open_chunks)), thread_(*this, "ArchiveScan")
{
}

ArchiveScanWorker::~ArchiveScanWorker() { stop(); }

bool ArchiveScanWorker::start(const std::filesystem::path& folder, bool queue_if_running)
{
    if (running_) {
        if (queue_if_running) {
            rescan_queued_ = true;
            queued_folder_ = folder;
        }
        return false;
    }
    _launch(folder);
    return true;
}

void ArchiveScanWorker::_launch(const std::filesystem::path& folder)
{
    running_ = true;
    const std::uint64_t generation = ++generation_;
    thread_.start([this, &database = database_, open_chunks = open_chunks_, folder,
                   generation](const std::atomic<bool>& stop, const OwnedThread::Post& post) {
        ArchiveScanHooks hooks;
        hooks.open_chunks = open_chunks;
        hooks.stop = &stop;
        // `this` is used only inside posted calls, which run on the owner's
        // thread and never after the owner stopped listening.
        hooks.progress = [this, &post](int done, int total, int changed) {
            post([this, done, total, changed] { emit progress(done, total, changed); });
        };
        const ArchiveScanReport report = scan_archive(database, folder, hooks);
        post([this, generation, report] { _on_scan_done(generation, report); });
    },
    // A scan that threw ends like one whose walk failed, so the worker never stays running.
    [this, generation](const std::string&) {
        ArchiveScanReport report;
        report.walk_failed = true;
        _on_scan_done(generation, report);
    });
}

void ArchiveScanWorker::_on_scan_done(std::uint64_t generation, const ArchiveScanReport& report)
{
    if (generation != generation_)
        return; // a scan that was stopped reports late
    running_ = false;
    thread_.stop();
    // The follow-up starts first, so that a listener sees it running.
    if (rescan_queued_) {
        rescan_queued_ = false;
        _launch(queued_folder_);
    }
    emit finished(report);
}

void ArchiveScanWorker::stop()
{
    rescan_queued_ = false;
    ++generation_;
    thread_.stop();
    running_ = false;
}

} // namespace qv
