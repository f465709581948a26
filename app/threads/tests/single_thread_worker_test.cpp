#include "app/threads/single_thread_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/support/thread_wait.h"
#include "engine/core/threading.h"
#include "engine/tasks/enumerator.h"
#include "testing/log_capture.h"

namespace {

using app_test::kThreadTimeout;
using app_test::PollUntil;
using Kestrune::Common::SingleThreadWorker;
using namespace std::chrono_literals;

std::string Message(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

TEST(SingleThreadWorkerTest, EmptyCallablesRaiseInTheCaller) {
  SingleThreadWorker worker;
  const std::vector<std::function<void()>> calls = {
      [&] { worker.StartTask({}); },
      [&] { worker.StartTaskWithCallback<int>({}, [](int) {}); },
  };
  for (const auto& call : calls) {
    try {
      call();
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "param 1 can not be null");
    }
  }
}

TEST(SingleThreadWorkerTest, ActionsRunInQueueOrderOnTheWorkerThread) {
  testing_support::LogCapture log;
  SingleThreadWorker worker;
  std::vector<int> order;  // written on the worker only, read after `done`
  std::vector<std::thread::id> threads;
  vorta::AutoResetEvent done;
  for (int i = 0; i < 20; ++i) {
    if (i == 7) worker.StartTask([] { throw std::runtime_error("action 7 failed"); });
    worker.StartTask([&, i] {
      order.push_back(i);
      threads.push_back(std::this_thread::get_id());
    });
  }
  worker.StartTask([&] { done.Set(); });
  ASSERT_TRUE(done.Wait(kThreadTimeout));
  std::vector<int> expected;
  for (int i = 0; i < 20; ++i) expected.push_back(i);
  EXPECT_EQ(order, expected);
  for (auto id : threads) EXPECT_EQ(id, threads.front());
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  // The failure was logged at error level on the worker and the queue went on.
  auto entries = log.Entries();
  ASSERT_EQ(log.Count(vorta::LogLevel::Error, "action 7 failed"), 1u);
  for (auto& e : entries) {
    if (e.message == "action 7 failed") {
      EXPECT_FALSE(e.on_main_thread);
    }
  }
}

TEST(SingleThreadWorkerTest, TaskWithCallbackRoutesResultsAndErrors) {
  struct Case {
    const char* name;
    bool func_fails;
    bool with_on_exception;
    bool on_finish_fails;
    int want_result;          // -1: onFinish not called
    bool want_handled;        // onException called
    const char* want_logged;  // error logged by the loop, or null
  };
  const Case cases[] = {
      {"result", false, true, false, 42, false, nullptr},
      {"handled error", true, true, false, -1, true, nullptr},
      {"unhandled error", true, false, false, -1, false, "func failed"},
      {"failing onFinish", false, false, true, 42, false, "onFinish failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::LogCapture log;
    SingleThreadWorker worker;
    int result = -1;
    std::string handled;
    std::thread::id finish_thread;
    vorta::AutoResetEvent done;
    SingleThreadWorker::ErrorHandler on_exception;
    if (c.with_on_exception) {
      on_exception = [&](std::exception_ptr e) { handled = Message(e); };
    }
    worker.StartTaskWithCallback<int>(
        [&]() -> int {
          if (c.func_fails) throw std::runtime_error("func failed");
          return 42;
        },
        [&](int r) {
          result = r;
          finish_thread = std::this_thread::get_id();
          if (c.on_finish_fails) throw std::runtime_error("onFinish failed");
        },
        on_exception);
    worker.StartTask([&] { done.Set(); });
    ASSERT_TRUE(done.Wait(kThreadTimeout));
    EXPECT_EQ(result, c.want_result);
    if (c.want_result >= 0) {
      EXPECT_NE(finish_thread, std::this_thread::get_id());
    }
    EXPECT_EQ(handled, c.want_handled ? "func failed" : "");
    if (c.want_logged) {
      EXPECT_EQ(log.Count(vorta::LogLevel::Error, c.want_logged), 1u);
    } else {
      EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);
    }
  }
}

vorta::Enumerator CountSteps(std::atomic<int>* steps) {
  for (;;) {
    ++*steps;
    co_yield nullptr;
  }
}

TEST(SingleThreadWorkerTest, RoutinesStepOncePerLoopAndWorkWakesTheThread) {
  // A period far beyond the test: every loop below is started by new work.
  SingleThreadWorker worker(60000);
  std::atomic<int> steps{0};
  auto signal = worker.StartEnumWorker(CountSteps(&steps));
  ASSERT_TRUE(PollUntil([&] { return steps.load() >= 1; }));
  std::vector<int> seen;  // worker thread only until `ran`
  vorta::AutoResetEvent ran;
  for (int round = 0; round < 5; ++round) {
    worker.StartTask([&] {
      seen.push_back(steps.load());
      ran.Set();
    });
    ASSERT_TRUE(ran.Wait(kThreadTimeout));
    std::this_thread::sleep_for(5ms);
  }
  // One step per wake (two when work arrived while the thread was busy: the wake stays
  // pending for one more loop), none while it sleeps out its period.
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i] - seen[i - 1], 1) << i;
    EXPECT_LE(seen[i] - seen[i - 1], 2) << i;
  }
  EXPECT_FALSE(signal->Done());
}

vorta::Enumerator WaitsOnCondition(std::shared_ptr<vorta::CustomWait> wait, std::atomic<int>* stage,
                                   int* result) {
  stage->store(1);
  co_yield std::move(wait);
  *result = 7;  // read by the test once the signal is Done
  stage->store(2);
}

TEST(SingleThreadWorkerTest, ConditionWaitAdvancesOnlyOnceItHolds) {
  for (bool until : {true, false}) {
    SCOPED_TRACE(until ? "wait-until" : "wait-while");
    SingleThreadWorker worker;
    std::atomic<bool> open{false};
    std::atomic<int> polls{0};
    std::vector<std::chrono::steady_clock::time_point> poll_times;  // worker thread only
    std::mutex times_mutex;
    auto condition = [&] {
      {
        std::lock_guard lock(times_mutex);
        poll_times.push_back(std::chrono::steady_clock::now());
      }
      ++polls;
      return open.load();
    };
    std::shared_ptr<vorta::CustomWait> wait;
    if (until) {
      wait = std::make_shared<vorta::WaitUntil>(condition);
    } else {
      wait = std::make_shared<vorta::WaitWhile>([condition] { return !condition(); });
    }
    std::atomic<int> stage{0};
    int result = 0;
    auto signal = worker.StartEnumWorker(WaitsOnCondition(wait, &stage, &result));
    ASSERT_TRUE(PollUntil([&] { return polls.load() >= 4; }));
    EXPECT_EQ(stage.load(), 1);
    EXPECT_FALSE(signal->Done());
    {
      // Polled once per loop, not in a spin: three intervals take about three periods.
      std::lock_guard lock(times_mutex);
      EXPECT_GE(poll_times[3] - poll_times[0], 3 * 12ms);
    }
    open = true;
    ASSERT_TRUE(PollUntil([&] { return signal->Done(); }));
    EXPECT_EQ(stage.load(), 2);
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(signal->Failed());
  }
}

vorta::Enumerator FailsOnSecondStep(std::atomic<int>* steps) {
  ++*steps;
  co_yield nullptr;
  ++*steps;
  throw std::runtime_error("routine failed");
}

TEST(SingleThreadWorkerTest, RoutineErrorGoesToItsHandlerAndFailsTheSignal) {
  for (bool stepped : {true, false}) {
    for (bool with_handler : {true, false}) {
      SCOPED_TRACE(std::string(stepped ? "StartEnumWorker" : "StartEnumTask") +
                   (with_handler ? " with handler" : " without handler"));
      testing_support::LogCapture log;
      SingleThreadWorker worker;
      std::atomic<int> steps{0};
      std::string error;  // written by the handler before the signal is set
      SingleThreadWorker::ErrorHandler handler;
      if (with_handler) handler = [&](std::exception_ptr e) { error = Message(e); };
      auto signal = stepped ? worker.StartEnumWorker(FailsOnSecondStep(&steps), handler)
                            : worker.StartEnumTask(FailsOnSecondStep(&steps), handler);
      ASSERT_TRUE(PollUntil([&] { return signal->Ended(); }));
      EXPECT_TRUE(signal->Failed());
      EXPECT_FALSE(signal->Done());
      EXPECT_EQ(error, with_handler ? "routine failed" : "");
      EXPECT_EQ(steps.load(), 2);
      EXPECT_EQ(log.Count(vorta::LogLevel::Error), 0u);
    }
  }
}

vorta::Enumerator ManySteps(int count, int* done_steps, std::shared_ptr<vorta::CustomWait> wait) {
  for (int i = 0; i < count; ++i) {
    ++*done_steps;
    co_yield nullptr;
  }
  co_yield std::move(wait);
}

TEST(SingleThreadWorkerTest, EnumTaskRunsTheWholeRoutineInOneAction) {
  SingleThreadWorker worker;
  int steps = 0;
  std::atomic<int> polls{0};
  auto wait = std::make_shared<vorta::WaitUntil>([&] { return ++polls >= 3; });
  auto signal = worker.StartEnumTask(ManySteps(1000, &steps, wait));
  bool finished_before_next = false;
  int steps_seen = 0;
  vorta::AutoResetEvent ran;
  worker.StartTask([&] {
    finished_before_next = signal->Done();
    steps_seen = steps;
    ran.Set();
  });
  ASSERT_TRUE(ran.Wait(kThreadTimeout));
  EXPECT_TRUE(finished_before_next);
  EXPECT_EQ(steps_seen, 1000);
  EXPECT_EQ(polls.load(), 3);
}

TEST(SingleThreadWorkerTest, StopDuringAnActionLetsItFinishAndDropsTheQueue) {
  SingleThreadWorker worker;
  std::atomic<bool> completed{false};
  std::atomic<bool> later_ran{false};
  std::atomic<int> steps{0};
  vorta::AutoResetEvent started;
  vorta::AutoResetEvent release;
  worker.StartTask([&] {
    started.Set();
    release.Wait(kThreadTimeout);
    worker.Stop(false);  // from the worker's own thread: only requests the end
    completed = true;
  });
  worker.StartTask([&] { later_ran = true; });
  ASSERT_TRUE(started.Wait(kThreadTimeout));
  worker.StartEnumWorker(CountSteps(&steps));
  release.Set();
  worker.Stop(false);  // joins
  EXPECT_TRUE(completed.load());
  EXPECT_FALSE(later_ran.load());
  // The routine handed in during the action got the loop's one step.
  EXPECT_EQ(steps.load(), 1);
  // Work after the end is never run.
  worker.StartTask([&] { later_ran = true; });
  worker.Stop(false);
  EXPECT_FALSE(later_ran.load());
}

TEST(SingleThreadWorkerTest, StopFromAnotherThreadWaitsForTheRunningAction) {
  SingleThreadWorker worker;
  std::atomic<bool> completed{false};
  vorta::AutoResetEvent started;
  worker.StartTask([&] {
    started.Set();
    std::this_thread::sleep_for(50ms);
    completed = true;
  });
  ASSERT_TRUE(started.Wait(kThreadTimeout));
  worker.Stop(false);
  EXPECT_TRUE(completed.load());
}

TEST(SingleThreadWorkerTest, AbortingStopLogsAnOverrunAndStillJoins) {
  testing_support::LogCapture log;
  SingleThreadWorker worker;
  vorta::AutoResetEvent started;
  vorta::AutoResetEvent release;
  std::atomic<bool> completed{false};
  worker.StartTask([&] {
    started.Set();
    release.Wait(kThreadTimeout);
    completed = true;
  });
  ASSERT_TRUE(started.Wait(kThreadTimeout));
  std::thread releaser([&] {
    PollUntil([&] { return log.Contains("still running 1030 ms after Stop(true)"); });
    release.Set();
  });
  worker.Stop(true);
  releaser.join();
  EXPECT_TRUE(completed.load());
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "still running 1030 ms after Stop(true)"), 1u);
}

// Marks its destruction.
class Flag {
 public:
  explicit Flag(std::atomic<bool>* f) : f_(f) {}
  ~Flag() { f_->store(true); }

 private:
  std::atomic<bool>* f_;
};

vorta::Enumerator StepsUntilDropped(std::atomic<int>* steps, std::atomic<bool>* dropped) {
  Flag flag(dropped);
  for (;;) {
    ++*steps;
    co_yield nullptr;
  }
}

TEST(SingleThreadWorkerTest, DestroyingARunningWorkerStopsAndJoinsIt) {
  std::atomic<int> steps{0};
  std::atomic<bool> dropped{false};
  auto worker = std::make_unique<SingleThreadWorker>(1);
  auto signal = worker->StartEnumWorker(StepsUntilDropped(&steps, &dropped));
  ASSERT_TRUE(PollUntil([&] { return steps.load() >= 3; }));
  worker.reset();
  // The thread has ended: its routine was dropped and nothing steps it any more.
  EXPECT_TRUE(dropped.load());
  const int after = steps.load();
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(steps.load(), after);
  EXPECT_FALSE(signal->Ended());
}

// Stop from one thread while the worker's own action changes the worker's priority: neither
// waits for the other.
TEST(SingleThreadWorkerTest, PriorityChangesDuringAStopDoNotBlockIt) {
  auto worker = std::make_unique<SingleThreadWorker>();
  std::atomic<bool> stopping{false};
  std::atomic<int> changes{0};
  vorta::AutoResetEvent started;
  worker->StartTask([&] {
    started.Set();
    PollUntil([&] { return stopping.load(); });
    // Keep changing it for a while, so that some changes fall inside the stop's join.
    const auto end = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < end) {
      worker->SetThreadPriority(vorta::ThreadPriority::BelowNormal);
      ++changes;
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(started.Wait(kThreadTimeout));
  const bool stopped = app_test::ReturnsInTime([&] {
    stopping = true;
    worker->Stop(false);
  });
  if (!stopped) {
    (void)worker.release();  // its threads are deadlocked: leave them
    FAIL() << "Stop and SetThreadPriority deadlocked";
  }
  EXPECT_GT(changes.load(), 0);
  worker->SetThreadPriority(vorta::ThreadPriority::Normal);  // after the end: nothing
}

// The last reference may be dropped on the worker's own thread, by an action that holds it:
// the thread then finishes its loop on its own and ends.
TEST(SingleThreadWorkerTest, LastReleaseOnItsOwnThreadLetsTheThreadEnd) {
  std::atomic<int> steps{0};
  std::atomic<bool> dropped{false};
  std::atomic<bool> released{false};
  vorta::AutoResetEvent go;
  auto worker = std::make_shared<SingleThreadWorker>(1);
  worker->StartEnumWorker(StepsUntilDropped(&steps, &dropped));
  worker->StartTask([&, keep = worker]() mutable {
    go.Wait(kThreadTimeout);
    keep.reset();  // the last reference: the worker is destroyed here, on its own thread
    released = true;
  });
  worker->StartTask([&] { ADD_FAILURE() << "an action queued behind the release ran"; });
  worker.reset();
  go.Set();
  ASSERT_TRUE(PollUntil([&] { return released.load(); }));
  // The loop ends: its routine is dropped on the thread, which then stops stepping it.
  ASSERT_TRUE(PollUntil([&] { return dropped.load(); }));
  const int after = steps.load();
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(steps.load(), after);
}

}  // namespace
