#pragma once
// Proof that a file is one of this program's chunks: its place and name in the
// recording tree, root/cam_{id}_{clean name}/YYYY-MM-DD/{clean name}_YYYY-MM-DD_HHMMSS.mp4,
// with the same clean name in the folder and the file and the same day in the
// day folder and the file. Anything else under the archive (an exported clip,
// a file dropped there by hand) is somebody else's and is never deleted,
// indexed or recovered.

#include "database/models.h"

#include <QDateTime>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace qv {

struct ChunkIdentity {
    std::int64_t camera_id = 0;
    std::string camera_folder; // "cam_{id}_{clean name}"
    std::string clean_name;
    QDateTime start;
};

// The identity of file when it sits in the recording layout directly below
// root (both compared as absolute, lexically normal paths); nullopt otherwise.
std::optional<ChunkIdentity> chunk_identity(const std::filesystem::path& root, const std::filesystem::path& file);

// The camera folders this workstation records into: "cam_{id}_{clean name}"
// for each of its cameras. Another workstation sharing the archive keeps its
// own cameras, so its folders are not in this set.
std::set<std::string> own_camera_folders(const std::vector<Camera>& cameras);

// True when path lies inside folder (or is folder), compared as absolute,
// lexically normal paths.
bool is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when path lies in a camera folder ("cam_…") of the archive at root:
// where the recorder keeps its chunks and nobody else's file belongs.
bool is_in_camera_folder(const std::filesystem::path& root, const std::filesystem::path& path);

std::filesystem::path normal_absolute(const std::filesystem::path& path);

} // namespace qv
