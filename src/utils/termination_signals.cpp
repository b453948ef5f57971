/*
 * Hands SIGINT and SIGTERM to the Qt event loop through a pipe: the handler writes the signal's
 * number to one end, and a socket notifier on the other end reads it back and emits it. The write
 * end is a global because a signal handler is given no object.
 */
#include "utils/termination_signals.h"

#include "utils/log.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace qv {

namespace {
// The handler may only do async-signal-safe work: it writes the signal number
// into a pipe, and the event loop reads it.
int g_write_fd = -1;

void on_signal(int signal_number)
{
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const auto written = ::write(g_write_fd, &byte, 1);
}
} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    int fds[2];
    // Non-blocking ends keep the handler from stalling on a full pipe and let the read loop stop
    // once the pipe is empty.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    read_fd_ = fds[0];
    g_write_fd = fds[1];
    auto* notifier = new QSocketNotifier(read_fd_, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &TerminationSignals::_on_readable);

    struct sigaction action {};
    // Installed only after g_write_fd is set, so the handler finds an open pipe.
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default handling comes back before the pipe is closed, so a later signal does not write to a
    // closed descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(read_fd_);
    ::close(g_write_fd);
    g_write_fd = -1;
}

void TerminationSignals::_on_readable()
{
    unsigned char byte = 0;
    while (::read(read_fd_, &byte, 1) == 1) {
        log_line("Startup", "Signal " + std::to_string(byte) + " received, shutting down");
        emit termination_requested(byte);
    }
}

} // namespace qv
