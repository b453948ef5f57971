#pragma once
// What this program writes holds faces, attendance and secrets: only the
// user running it may read it. New files and folders are made owner-only
// (the process's file mode mask), and a data folder left by an older version
// is narrowed once at start-up.

#include <filesystem>

namespace qv {

// From now on, files are created 0600 and folders 0700 (whatever mode the
// creating call asks for), also on a share that keeps modes.
void keep_new_files_private();
// Folders under root (and root) become 0700, regular files 0600; links are
// not followed. A missing root is fine. Returns how many entries were narrowed.
int make_tree_private(const std::filesystem::path& root);

} // namespace qv
