#pragma once
// ArchiveScanWorker: runs scan_archive on a thread of its own so that a
// large archive never freezes the window. One scan at a time; a rescan asked
// for while one runs follows it. Results reach the owner's thread as queued
// signals. The owner (user-interface thread) starts and stops it; stopping
// is bounded (OwnedThread).

#include "storage/archive_scan.h"
#include "threads/owned_thread.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>

namespace qv {

class ArchiveScanWorker : public QObject
{
    Q_OBJECT

public:
    using OpenChunks = std::function<std::set<std::filesystem::path>()>;

    // The database must outlive every scan thread (it is the process's facade).
    ArchiveScanWorker(DatabaseManager& database, OpenChunks open_chunks, QObject* parent = nullptr);
    ~ArchiveScanWorker() override;
    ArchiveScanWorker(const ArchiveScanWorker&) = delete;
    ArchiveScanWorker& operator=(const ArchiveScanWorker&) = delete;

    // Starts a scan of the folder unless one runs. With queue_if_running, a
    // running scan is followed by one more of this folder. True when a scan
    // started now.
    bool start(const std::filesystem::path& folder, bool queue_if_running = false);
    bool is_running() const { return running_; }
    // Asks the running scan to end and waits for it (bounded).
    void stop();

signals:
    // (files handled, files found, rows changed so far)
    void progress(int done, int total, int rows_changed);
    void finished(qv::ArchiveScanReport report);

private:
    void _launch(const std::filesystem::path& folder);
    void _on_scan_done(std::uint64_t generation, const ArchiveScanReport& report);

    DatabaseManager& database_;
    OpenChunks open_chunks_;
    OwnedThread thread_;
    std::uint64_t generation_ = 0; // which scan's report counts
    bool running_ = false;
    bool rescan_queued_ = false;
    std::filesystem::path queued_folder_;
};

} // namespace qv
