// Engine log: handler registration, subscriptions, threads, enable flag.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/log/engine_log.h"
#include "testing/log_capture.h"
#include "testing/thread_wait.h"

namespace {

using vorta::EngineLog;
using vorta::LogLevel;

// Gives each test a freshly reset log and its own capture, so handlers, subscriptions and the
// enable flag set by one test do not carry over to the next.
class EngineLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset drops every handler and subscription, so it comes before the capture; the other order
    // could cut off what the capture registered.
    EngineLog::Reset();
    capture.emplace();  // also keeps the console quiet
  }
  void TearDown() override {
    capture.reset();
    EngineLog::Reset();
  }
  std::optional<testing_support::LogCapture> capture;
};

// Pins the numbers behind the names, so inserting or reordering a level fails here.
TEST_F(EngineLogTest, LevelsHaveTheirFixedNumbers) {
  EXPECT_EQ(static_cast<int>(LogLevel::Error), 0);
  EXPECT_EQ(static_cast<int>(LogLevel::Assert), 1);
  EXPECT_EQ(static_cast<int>(LogLevel::Warning), 2);
  EXPECT_EQ(static_cast<int>(LogLevel::Log), 3);
  EXPECT_EQ(static_cast<int>(LogLevel::Exception), 4);
}

TEST_F(EngineLogTest, SingleHandlerReplacesButSubscriptionsAdd) {
  std::vector<std::string> first, second, sub1, sub2;
  EngineLog::SetHandler(
      [&](const std::string& m, const std::string&, LogLevel) { first.push_back(m); });
  EngineLog::SetHandler(
      [&](const std::string& m, const std::string&, LogLevel) { second.push_back(m); });
  int t1 = EngineLog::Subscribe(
      [&](const std::string& m, const std::string&, LogLevel) { sub1.push_back(m); });
  EngineLog::Subscribe(
      [&](const std::string& m, const std::string&, LogLevel) { sub2.push_back(m); });
  EngineLog::Info("one");
  // Only the first token is removed: sub1 keeps just "one", while sub2 goes on to see all three
  // lines.
  EngineLog::Unsubscribe(t1);
  EngineLog::Warning("two");
  // Null removes the handler but leaves the subscriptions, so "three" reaches sub2 and not second.
  EngineLog::SetHandler(nullptr);
  EngineLog::Error("three");
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(sub1, (std::vector<std::string>{"one"}));
  EXPECT_EQ(sub2, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(EngineLogTest, WorkerLinesReachOnlyTheAnyThreadEvent) {
  std::vector<std::string> main_lines, any_lines;
  std::vector<bool> any_on_worker;
  const std::thread::id main_id = std::this_thread::get_id();
  EngineLog::SetHandler(
      [&](const std::string& m, const std::string&, LogLevel) { main_lines.push_back(m); });
  EngineLog::Subscribe(
      [&](const std::string& m, const std::string&, LogLevel) { main_lines.push_back(m); });
  EngineLog::SubscribeAnyThread([&](const std::string& m, const std::string&, LogLevel) {
    any_lines.push_back(m);
    any_on_worker.push_back(std::this_thread::get_id() != main_id);
  });
  std::thread worker([&] { EngineLog::Info("from worker"); });
  // Joining before the next entry fixes the order of any_lines and keeps the two threads from
  // touching the unlocked vectors at the same time.
  worker.join();
  EngineLog::Info("from main");
  // "from main" appears twice because the handler and the main-thread subscriber append to the
  // same vector.
  EXPECT_EQ(main_lines, (std::vector<std::string>{"from main", "from main"}));
  EXPECT_EQ(any_lines, (std::vector<std::string>{"from worker", "from main"}));
  EXPECT_EQ(any_on_worker, (std::vector<bool>{true, false}));
  EXPECT_FALSE(capture->Entries()[0].on_main_thread);
}

TEST_F(EngineLogTest, DisabledLogWritesNothingAndErrorsCarryAStack) {
  EngineLog::SetEnabled(false);
  EngineLog::Error("hidden");
  EngineLog::SetEnabled(true);
  EngineLog::Error("shown");
  EngineLog::Info("plain");
  auto entries = capture->Entries();
  // ASSERT rather than EXPECT, since the lines below index entries 0 and 1.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].message, "shown");
  EXPECT_FALSE(entries[0].stack_trace.empty());
  EXPECT_TRUE(entries[1].stack_trace.empty());
}

TEST_F(EngineLogTest, ThrowingHandlerDoesNotStopOthersAndNestedLinesAreNotRedelivered) {
  int calls = 0;
  EngineLog::SetHandler([&](const std::string&, const std::string&, LogLevel) {
    EngineLog::Info("inside handler");  // console only
    throw std::runtime_error("handler broke");
  });
  EngineLog::Subscribe([&](const std::string&, const std::string&, LogLevel) { ++calls; });
  EngineLog::Info("x");
  // One call proves two things: the subscriber still runs after the handler threw, and the nested
  // line was not delivered to it, which would have made this 2.
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(capture->Count("inside handler"), 0u);
}

// A capture may end while a worker is inside its handler: the handler must not outlive it.
TEST_F(EngineLogTest, CaptureEndsSafelyWhileAWorkerLogs) {
  std::atomic<bool> stop{false};
  std::atomic<int> lines{0};
  std::thread worker([&] {
    while (!stop.load()) {
      EngineLog::Info("worker line");
      ++lines;
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Each pass sets up and ends a capture beside the fixture's own while the worker keeps
    // writing, so that some end in the middle of a delivery.
    testing_support::LogCapture local;
    (void)local.Count(LogLevel::Log);
  }
  // Under load the loop above may end before the worker has started.
  EXPECT_TRUE(testing_support::PollUntil([&] { return lines.load() > 0; }));
  // A failed EXPECT still gets here, so the worker is stopped and joined; leaving the test with a
  // joinable std::thread would call std::terminate.
  stop = true;
  worker.join();
  EXPECT_GT(capture->Count("worker line"), 0u);
}

}  // namespace
