#pragma once
// run_on_thread_of: runs a call on the thread a QObject lives on (the
// window's thread for the application object) and waits until it returned.
// Called on that thread, it runs the call at once. From another thread it
// posts it; when the target thread does not start it within `start_wait`
// (busy, or blocked waiting for the caller), the call is dropped and false
// returned, so a caller never waits for good on a thread that cannot answer.
// Used to show a crash report from whatever thread crashed.

#include <QObject>

#include <chrono>
#include <functional>

namespace qv {

bool is_thread_of(const QObject& target);
bool run_on_thread_of(QObject& target, std::function<void()> call, std::chrono::milliseconds start_wait);

} // namespace qv
