/*
 * Restricts files to their owner in two ways: a process-wide mask for what is created later, and a
 * walk that narrows what already exists. The walk reads each entry's own status without following
 * links and carries on past entries it cannot change, logging those.
 */
#include "utils/private_files.h"

#include "utils/log.h"

#include <sys/stat.h>

#include <system_error>

namespace qv {

namespace fs = std::filesystem;

namespace {

bool narrow(const fs::path& path, const fs::file_status& status)
{
    const fs::perms wanted = fs::is_directory(status) ? fs::perms::owner_all
                                                      : fs::perms::owner_read | fs::perms::owner_write;
    const fs::perms now = status.permissions();
    // Entries without group or other bits stay untouched and uncounted, so a second run normally
    // reports 0.
    if ((now & (fs::perms::group_all | fs::perms::others_all)) == fs::perms::none)
        return false;
    std::error_code ec;
    // Keeps the owner's existing bits and adds the wanted ones: a 0644 file becomes 0600, but a
    // 0755 file becomes 0700 and stays executable.
    fs::permissions(path, (now & fs::perms::owner_all) | wanted, fs::perm_options::replace, ec);
    if (ec) {
        log_line("Files", "Cannot make " + path.string() + " private: " + ec.message());
        return false;
    }
    return true;
}

} // namespace

void keep_new_files_private()
{
    ::umask(077);
}

int make_tree_private(const fs::path& root)
{
    std::error_code ec;
    const fs::file_status root_status = fs::symlink_status(root, ec);
    if (ec || !fs::is_directory(root_status))
        return 0;
    int narrowed = narrow(root, root_status) ? 1 : 0;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        // Changing permissions through a link would hit its target, perhaps outside root. A status
        // error skips just this entry, because increment(ec) sets ec anew.
        if (ec || fs::is_symlink(status))
            continue;
        if ((fs::is_directory(status) || fs::is_regular_file(status)) && narrow(it->path(), status))
            ++narrowed;
    }
    if (narrowed > 0)
        log_line("Files", "Made " + std::to_string(narrowed) + " entries under " + root.string() + " private");
    return narrowed;
}

} // namespace qv
