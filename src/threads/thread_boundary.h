#pragma once
// The one place where a background thread's body meets the rest of the
// program: whatever it throws (a standard exception or anything else) is
// caught here, logged as one line "[component] ..." and handed back as text.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Runs body; returns nothing when it returned, or the failure's description.
std::optional<std::string> run_at_boundary(std::string_view component, const std::function<void()>& body) noexcept;

} // namespace qv
