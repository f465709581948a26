// Events: order, removal by token, changes during a raise, throwing handlers.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "engine/core/event.h"
#include "testing/log_capture.h"

namespace {

TEST(EventTest, HandlersRunInOrderAndAThrowingOneDoesNotStopTheRest) {
  testing_support::LogCapture log;
  vorta::Event<int> e;
  std::vector<int> seen;
  e.Add([&](int v) { seen.push_back(v); });
  vorta::EventToken bad = e.Add([](int) { throw std::runtime_error("listener failed"); });
  vorta::EventToken late = 0;
  e.Add([&](int v) {
    seen.push_back(v * 10);
    // `late` is captured by reference and set on the first raise, so the second raise does not add
    // another handler.
    if (!late) late = e.Add([&](int v2) { seen.push_back(v2 * 100); });  // from the next raise
  });
  e.Invoke(1);
  // No 100 here: the handler added during this raise has to wait for the next one.
  EXPECT_EQ(seen, (std::vector<int>{1, 10}));
  EXPECT_EQ(log.Count(vorta::LogLevel::Exception, "listener failed"), 1u);
  EXPECT_TRUE(e.Remove(bad));
  EXPECT_FALSE(e.Remove(bad));
  e.Invoke(2);
  EXPECT_EQ(seen, (std::vector<int>{1, 10, 2, 20, 200}));
  // A null handler gets token 0 and is not counted, leaving the first, third and late handlers.
  EXPECT_EQ(e.Add(nullptr), 0u);
  EXPECT_EQ(e.Count(), 3u);
}

}  // namespace
