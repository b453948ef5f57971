#pragma once
// Runs a copy of the program binary in its own temporary program folder,
// started from an unrelated working directory.

#include "support/temp_dir.h"

#include <QProcess>

#include <memory>
#include <string>

namespace qv::test {

class ProgramFolder {
public:
    ProgramFolder();
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path binary() const { return dir_ / "quorvantel"; }
    std::filesystem::path database() const { return dir_ / "data" / "surveillance.db"; }

private:
    TempDir dir_;
};

class ProgramRun {
public:
    // Starts the program with "-platform offscreen"; with no_console the
    // standard output and error of the process are closed.
    explicit ProgramRun(const ProgramFolder& folder, bool no_console = false);
    // Starts binary with these arguments only; what it writes to log_file
    // (a headless run's log in its data folder) counts as output too.
    ProgramRun(const std::filesystem::path& binary, const QStringList& arguments, std::filesystem::path log_file);
    ~ProgramRun();

    // Waits until the output (or the log file, without a console) holds text.
    bool wait_for_output(const std::string& text, int timeout_ms = 60000);
    // Lets the program run for a while, reading its output meanwhile: a
    // pipe nobody reads fills up and blocks the program's next log line.
    void keep_running_for(int milliseconds);
    // Sends a signal and waits for the end; returns the exit code (-1 on a crash or time-out).
    int stop_with(int signal_number, int timeout_ms = 30000);
    // Writes text to the program's standard input, then closes it.
    void send_input(const std::string& text);
    // Waits for the process to end by itself.
    int wait_for_exit(int timeout_ms = 60000);
    std::string output();

private:
    std::filesystem::path log_file_;
    bool watch_log_;
    TempDir working_dir_;
    QProcess process_;
    std::string output_;
    std::size_t log_offset_ = 0; // lines of earlier runs in the log file are not this run's
};

// First column of the first row of a query on a database file.
std::string query_file(const std::filesystem::path& db, const std::string& sql);

} // namespace qv::test
