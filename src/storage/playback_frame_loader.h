#pragma once
// PlaybackFrameLoader: decodes the frames the footage monitor asks for on a
// thread of its own, so a seek in a long chunk never stalls the window. Only
// the newest request counts: one that is still waiting when a newer one
// arrives is dropped. The reader stays open while requests stay in the same
// file. Created and asked on the user-interface thread; frames come back
// there as queued signals.

#include "threads/owned_thread.h"

#include <QObject>
#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace qv {

class PlaybackFrameLoader : public QObject
{
    Q_OBJECT

public:
    explicit PlaybackFrameLoader(QObject* parent = nullptr);
    ~PlaybackFrameLoader() override;
    PlaybackFrameLoader(const PlaybackFrameLoader&) = delete;
    PlaybackFrameLoader& operator=(const PlaybackFrameLoader&) = delete;

    // Asks for the frame of the indexed file at offset_ms of its media (the
    // file is looked for below archive_folder when it moved: resolve_clip_path);
    // returns the request's number, which frame_loaded carries.
    quint64 request(const std::filesystem::path& path, std::int64_t offset_ms,
                    const std::filesystem::path& archive_folder = {});
    // How many times a file was opened (a new file, or the same one again
    // after another).
    int files_opened() const;

signals:
    // The frame on screen at the requested offset; empty when the file does
    // not open or shows nothing there.
    void frame_loaded(quint64 request, cv::Mat frame);

private:
    struct Requests;
    std::shared_ptr<Requests> requests_;
    OwnedThread thread_;
};

} // namespace qv
