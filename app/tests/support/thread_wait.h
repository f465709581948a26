#pragma once
// Bounded waits for tests that run real threads (testing/thread_wait.h, under app_test names).
#include "testing/thread_wait.h"

namespace app_test {

using testing_support::kThreadTimeout;
using testing_support::PollUntil;
using testing_support::ReturnsInTime;

}  // namespace app_test
