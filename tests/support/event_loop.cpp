/*
 * Alternates between testing the condition, handling Qt events for up to 20 ms and sleeping 5 ms,
 * so queued signals arrive while other threads get time to work.
 */
#include "support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace qv::test {

bool process_events_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5); // nothing queued: let the threads under test run
    }
    return true;
}

} // namespace qv::test
