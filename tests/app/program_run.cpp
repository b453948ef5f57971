/*
 * Runs the program as a child process, gathers its output and ends it, and reads values from its
 * database for the tests. Both constructors note the size of the log before the start, so that
 * text from earlier runs is not taken for this one's. The waiting methods keep draining the pipe
 * into output_, which only grows, so a text can be looked for again later. Whatever is still
 * running at destruction is killed.
 */
#include "app/program_run.h"

#include "database/sqlite_statement.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <fstream>

namespace qv::test {
namespace fs = std::filesystem;

ProgramFolder::ProgramFolder()
{
    fs::copy_file(QV_PROGRAM_BINARY, binary());
}

ProgramRun::ProgramRun(const ProgramFolder& folder, bool no_console)
    : log_file_(folder.dir() / "data" / "logs" / "quorvantel.log"), watch_log_(no_console)
{
    // If earlier runs left 500 bytes, wait_for_output searches the log from byte 500 on.
    if (fs::exists(log_file_))
        log_offset_ = fs::file_size(log_file_);
    process_.setWorkingDirectory(QString::fromStdString(working_dir_.path().string()));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    const QString binary = QString::fromStdString(folder.binary().string());
    // The shell receives the path as $0, so spaces or quotes in it need no escaping.
    if (no_console) {
        // exec keeps the pid, so signals reach the program itself.
        process_.start("/bin/sh", {"-c", "exec \"$0\" -platform offscreen >&- 2>&-", binary});
    } else {
        process_.start(binary, {"-platform", "offscreen"});
    }
    process_.waitForStarted(10000);
}

ProgramRun::ProgramRun(const fs::path& binary, const QStringList& arguments, fs::path log_file)
    : log_file_(std::move(log_file)), watch_log_(!log_file_.empty())
{
    if (fs::exists(log_file_))
        log_offset_ = fs::file_size(log_file_);
    process_.setWorkingDirectory(QString::fromStdString(working_dir_.path().string()));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QString::fromStdString(binary.string()), arguments);
    // The result is not looked at here: after a failed start the process is not running, and
    // wait_for_output returns false.
    process_.waitForStarted(10000);
}

ProgramRun::~ProgramRun()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(10000);
    }
}

std::string ProgramRun::output()
{
    // readAll hands out only what is new. Appending it lets a text split over two reads still be
    // found.
    output_ += process_.readAll().toStdString();
    return output_;
}

void ProgramRun::keep_running_for(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds && process_.state() != QProcess::NotRunning) {
        process_.waitForReadyRead(100);
        output();
    }
}

bool ProgramRun::wait_for_output(const std::string& text, int timeout_ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout_ms) {
        // Output is read before the state is checked, so the last words of a program that has just
        // ended still count.
        process_.waitForReadyRead(100);
        if (output().find(text) != std::string::npos)
            return true;
        if (watch_log_ && fs::exists(log_file_) && read_text(log_file_).find(text, log_offset_) != std::string::npos)
            return true;
        if (process_.state() == QProcess::NotRunning)
            return false;
    }
    return false;
}

int ProgramRun::stop_with(int signal_number, int timeout_ms)
{
    ::kill(static_cast<pid_t>(process_.processId()), signal_number);
    return wait_for_exit(timeout_ms);
}

void ProgramRun::send_input(const std::string& text)
{
    process_.write(text.data(), static_cast<qint64>(text.size()));
    // The end of input tells the program that no further line will come, so it does not wait for
    // one.
    process_.closeWriteChannel();
}

int ProgramRun::wait_for_exit(int timeout_ms)
{
    if (!process_.waitForFinished(timeout_ms))
        return -1;
    output();
    // An exit code means something only after a normal end. A program killed by a signal it does
    // not handle gives -1, not 0.
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

std::string query_file(const fs::path& db, const std::string& sql)
{
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed all
        // the same.
        sqlite3_close(raw);
        throw std::runtime_error("cannot open " + db.string());
    }
    ConnectionHandle connection(raw);
    // The running program writes the same file; wait for its locks as it does.
    sqlite3_busy_timeout(raw, 20000);
    Statement statement(connection.get(), sql);
    // A query without rows gives an empty string.
    return statement.step() ? statement.get_text(0) : std::string{};
}

} // namespace qv::test
