#include "threads/thread_boundary.h"

#include "utils/log.h"

#include <exception>

namespace qv {

std::optional<std::string> run_at_boundary(std::string_view component, const std::function<void()>& body) noexcept
{
    std::string failure;
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    try {
        log_line(component, "Background work failed: " + failure);
    } catch (...) {
        // Nothing left to tell: the failure is still handed back.
    }
    return failure;
}

} // namespace qv
