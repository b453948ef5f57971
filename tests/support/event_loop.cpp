#include "support/event_loop.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace qv::test {

bool process_events_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        if (waited.elapsed() > timeout.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace qv::test
