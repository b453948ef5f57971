/*
 * Takes each finished line through a repeat filter, then to standard output and the open log file,
 * rotating that file first when the line would overfill it. One process-wide sink holds the
 * descriptor, the size so far and the table of recent lines, guarded by one mutex. The public
 * methods take that mutex; the underscored ones expect it held and must not call back into the
 * public ones. When a log is closed or another one opened, pending repeat counts go to the old
 * file first.
 */
#include "utils/log_file.h"

#include "utils/clock.h"
#include "utils/file_descriptor.h"
#include "utils/log_sink.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace fs = std::filesystem;

namespace qv {
namespace {

// Distinct lines remembered for counting; past it every window ends at once.
constexpr std::size_t kRememberedLines = 512;

// first_ms stays at the first writing and is not renewed by repeats, so a line that never stops
// still gets its summary.
struct Repeats {
    qint64 first_ms = 0;
    int count = 0; // times it came again after being written
};

// Device and inode identify the file whatever path opened it; a closed descriptor fails fstat and
// counts as different.
bool same_file(int a, int b)
{
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// O_APPEND puts each write at the current end, so other descriptors appending to the same log do
// not overwrite it.
int open_for_append(const fs::path& file)
{
    return ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

class LogSink {
public:
    static LogSink& instance()
    {
        static LogSink sink;
        return sink;
    }
    ~LogSink() { close(); }

    bool open(const fs::path& file, const LogFileLimits& limits)
    {
        std::error_code ec;
        fs::create_directories(file.parent_path(), ec);
        // The new file is opened before the old one is closed, so a failure leaves the current log
        // in use.
        const int fd = open_for_append(file);
        if (fd < 0) {
            const std::string line = "[Log] The log file " + file.string() + " cannot be opened: " +
                                     std::strerror(errno) + "\n";
            write_all(STDERR_FILENO, line.data(), line.size());
            return false;
        }
        std::lock_guard lock(mutex_);
        // Must precede the assignments below: the pending summaries belong to the old file and its
        // limits.
        _close();
        fd_ = fd;
        file_ = file;
        limits_ = limits;
        struct stat info {};
        // What an existing file already holds counts towards the limit, so restarts do not let it
        // grow past max_bytes.
        size_ = ::fstat(fd_, &info) == 0 ? static_cast<std::uintmax_t>(info.st_size) : 0;
        stdout_is_file_ = same_file(STDOUT_FILENO, fd_);
        return true;
    }

    void close()
    {
        std::lock_guard lock(mutex_);
        _close();
    }

    void write(const std::string& line)
    {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0 && limits_.repeat_window.count() > 0) {
            const qint64 now_ms = now().toMSecsSinceEpoch();
            // Expired windows end before the lookup, so a late repeat is written afresh. With a
            // 600 s window, a line written at 0 s and repeated at 200 s and 400 s has count 2; at
            // 700 s the summary goes out, then the line itself. No timer runs, so a summary waits
            // for the next line of any kind.
            _end_windows(now_ms, false);
            if (const auto seen = recent_.find(line); seen != recent_.end()) {
                ++seen->second.count;
                return;
            }
            if (recent_.size() >= kRememberedLines)
                _end_windows(now_ms, true);
            recent_.emplace(line, Repeats{now_ms, 0});
        }
        _emit(line);
    }

private:
    void _close()
    {
        if (fd_ < 0)
            return;
        // Runs while fd_ is still open, since the summaries are written through _emit; with all
        // set, the time 0 plays no part.
        _end_windows(0, true);
        ::close(fd_);
        fd_ = -1;
        stdout_is_file_ = false;
    }

    // Ends the windows that have passed (a clock set back ends them too) and
    // says how often each of their lines came again.
    void _end_windows(qint64 now_ms, bool all)
    {
        const qint64 window_ms = static_cast<qint64>(limits_.repeat_window.count()) * 1000;
        for (auto it = recent_.begin(); it != recent_.end();) {
            const qint64 age = now_ms - it->second.first_ms;
            if (!all && age >= 0 && age < window_ms) {
                ++it;
                continue;
            }
            if (it->second.count > 0) {
                // Cuts the final newline so the count lands on the same line; this relies on lines
                // ending in '\n'.
                std::string summary = it->first.substr(0, it->first.size() - 1);
                summary += " … repeated " + std::to_string(it->second.count) +
                           (it->second.count == 1 ? " more time since " : " more times since ") +
                           QDateTime::fromMSecsSinceEpoch(it->second.first_ms)
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                               .toStdString() +
                           "\n";
                // Goes to _emit, not write: the mutex is already held, and a summary must not
                // enter the table being walked.
                _emit(summary);
            }
            it = recent_.erase(it);
        }
    }

    void _emit(const std::string& line)
    {
        if (!stdout_is_file_) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fflush(stdout);
        }
        if (fd_ < 0)
            return;
        // An empty file accepts even a line longer than max_bytes, as rotating would not make it
        // fit.
        if (size_ > 0 && size_ + line.size() > limits_.max_bytes)
            _rotate();
        write_all(fd_, line.data(), line.size()); // a full disk loses the line, never the program
        size_ += line.size();
    }

    // quorvantel.log becomes .1, .1 becomes .2 and so on; the oldest goes.
    void _rotate()
    {
        const int kept = std::max(limits_.kept_files, 1);
        const auto numbered = [this](int n) { return fs::path(file_.string() + "." + std::to_string(n)); };
        std::error_code ec;
        // Works from the highest number down so that no rename overwrites a file still to be
        // moved: with 4 kept, .3 becomes .4, .2 becomes .3, .1 becomes .2 and the log becomes .1.
        // Errors are ignored because a young log lacks some of the numbers.
        for (int n = kept; n >= 1; --n)
            fs::rename(n == 1 ? file_ : numbered(n - 1), numbered(n), ec);
        const int fresh = open_for_append(file_);
        if (fresh < 0)
            return; // keep writing where we were rather than lose lines
        // Standard output or error redirected to the log follow it to the new file.
        for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
            if (same_file(standard, fd_))
                ::dup2(fresh, standard);
        ::close(fd_);
        fd_ = fresh;
        size_ = 0;
    }

    std::mutex mutex_;
    fs::path file_;
    LogFileLimits limits_;
    int fd_ = -1;
    std::uintmax_t size_ = 0;
    bool stdout_is_file_ = false;
    std::unordered_map<std::string, Repeats> recent_;
};

} // namespace

bool open_log_file(const fs::path& file, const LogFileLimits& limits) { return LogSink::instance().open(file, limits); }

void close_log_file() { LogSink::instance().close(); }

namespace detail {

void write_log_line(const std::string& line) { LogSink::instance().write(line); }

} // namespace detail
} // namespace qv
