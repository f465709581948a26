#pragma once
// The bounded poll under the peers' waits.
#include <functional>

namespace testing_support {

// Polls `condition` every millisecond until it holds or `seconds` of real time pass; returns
// whether it held. The bound is a safety net for a hung test, not a timing check.
bool WaitFor(const std::function<bool()>& condition, double seconds);

}  // namespace testing_support
