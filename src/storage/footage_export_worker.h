#pragma once
// FootageExportWorker: copies an exported segment on a thread of its own, so
// a long chunk or a slow share never stalls the window. One export runs at a
// time. Created and asked on the user-interface thread; the result comes back
// there as a queued signal, also when the copy failed by throwing. A copy still running when the worker is destroyed
// is left to finish on its own (it only touches the two files).

#include "threads/owned_thread.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qv {

class FootageExportWorker : public QObject
{
    Q_OBJECT

public:
    // The copy (copy_with_times unless a test gives another) runs on the worker's thread.
    using Copy = std::function<std::optional<std::string>(const std::filesystem::path& source,
                                                          const std::filesystem::path& target)>;

    explicit FootageExportWorker(QObject* parent = nullptr, Copy copy = {});
    ~FootageExportWorker() override;
    FootageExportWorker(const FootageExportWorker&) = delete;
    FootageExportWorker& operator=(const FootageExportWorker&) = delete;

    // False, and nothing starts, while an export is still running. The
    // indexed source is looked for below archive_folder when it moved.
    bool start(const std::filesystem::path& source, const std::filesystem::path& target,
               const std::filesystem::path& archive_folder = {});
    bool running() const { return running_; }

signals:
    // error is empty when the whole file is at target; bytes is then its size
    // (measured on the worker's thread: the target may be on a share).
    void finished(QString target, QString error, qint64 bytes);

private:
    const Copy copy_;
    OwnedThread thread_;
    bool running_ = false;
};

} // namespace qv
