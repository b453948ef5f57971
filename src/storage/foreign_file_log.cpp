#include "storage/foreign_file_log.h"

#include "utils/log.h"

#include <mutex>
#include <string>
#include <unordered_set>

namespace qv {

namespace {

// Enough for any real archive; past it, new names are still logged, just no
// longer remembered, so memory stays bounded on a share full of other files.
constexpr std::size_t kRememberedPaths = 100'000;

} // namespace

bool log_foreign_file_once(std::string_view component, const std::filesystem::path& path, std::string_view reason)
{
    static std::mutex mutex;
    static std::unordered_set<std::string> reported;
    {
        std::lock_guard lock(mutex);
        if (reported.count(path.string()))
            return false;
        if (reported.size() < kRememberedPaths)
            reported.insert(path.string());
    }
    log_line(component, "Leaving " + path.string() + " alone: " + std::string(reason));
    return true;
}

} // namespace qv
