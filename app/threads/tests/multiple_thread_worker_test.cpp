/*
 * Runs actions, value-returning functions and stepped routines on a thread pool and checks that
 * their completions arrive on the main thread. The fixture gives the pool callbacks that start and
 * stop a frame task; finished work queues a result, and the frame task delivers it when the
 * stepper runs a frame. Tests therefore either step frames until a condition holds, or wait for
 * queued results and then run a fixed number of frames. Others cover how the pool ends, by Stop,
 * by destruction or by a release on one of its own threads, and what happens to results that are
 * not collected.
 */
#include "app/threads/multiple_thread_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/support/test_support.h"
#include "app/tests/support/thread_wait.h"
#include "engine/core/component.h"
#include "engine/core/scene_object.h"
#include "engine/tasks/enumerator.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using Kestrune::Common::MultipleThreadWorker;
using namespace std::chrono_literals;

// A null pointer means no error and gives an empty string; the check is needed because rethrowing
// a null exception_ptr is undefined.
std::string Message(const std::exception_ptr& e) {
  if (!e) return "";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& x) {
    return x.what();
  }
}

class MultipleThreadWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stepper.Start();
    host = vorta::SceneObject::Create("host")->CreateComponent<vorta::Behaviour>();
  }

  // The start callback also keeps the handle in the fixture's task, so a test can ask whether the
  // frame task still runs after the worker is gone. Both callbacks capture this, so they must not
  // be called once the fixture is destroyed.
  std::unique_ptr<MultipleThreadWorker> MakeWorker() {
    return std::make_unique<MultipleThreadWorker>(
        [this](vorta::Enumerator e) {
          task = host->StartTask(std::move(e));
          return task;
        },
        [this](vorta::FrameTask t) { host->StopTask(t); });
  }

  // Runs frames until `done` holds (bounded).
  bool FramesUntil(const std::function<bool()>& done) {
    // The condition is tested before each frame, so no frame runs when it already holds.
    // Completions delivered by a frame run inside this call, on the calling thread.
    return app_test::PollUntil([&] {
      if (done()) return true;
      stepper.Frames(1);
      return false;
    });
  }

  // Waits (bounded) until `count` completions wait for the main thread.
  static bool ResultsQueued(MultipleThreadWorker& worker, size_t count) {
    // Polls without stepping a frame, so the counted results stay queued for the test to deliver
    // later.
    return app_test::PollUntil([&] { return worker.PendingResults() >= count; });
  }

  testing_support::FrameStepper stepper;
  vorta::Behaviour* host = nullptr;
  vorta::FrameTask task;
};

TEST_F(MultipleThreadWorkerTest, EmptyCallablesRaiseInTheCaller) {
  auto worker = MakeWorker();
  auto noop = [] {};
  auto done = [](std::exception_ptr) {};
  // The one-argument StartTask names param 1, while the forms with a completion use one text for
  // either empty argument.
  const std::vector<std::pair<std::function<void()>, const char*>> calls = {
      {[&] { worker->StartTask({}); }, "param 1 can not be null"},
      {[&] { worker->StartTask({}, done); }, "params can not be null"},
      {[&] { worker->StartTask(noop, {}); }, "params can not be null"},
      {[&] {
         worker->StartTaskWithCallback<int>({}, [](std::optional<int>, std::exception_ptr) {});
       },
       "params can not be null"},
      {[&] { worker->StartTaskWithCallback<int>([] { return 1; }, {}); }, "params can not be null"},
  };
  for (const auto& [call, text] : calls) {
    try {
      call();
      ADD_FAILURE() << "no error for " << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
}

TEST_F(MultipleThreadWorkerTest, CompletionsRunOnTheMainThreadThroughTheFrameTask) {
  auto worker = MakeWorker();
  EXPECT_TRUE(task.IsRunning());
  const auto main_id = std::this_thread::get_id();
  std::set<std::thread::id> worker_threads;
  // Several pool threads may insert at once, so the set needs a lock; results stays on the main
  // thread and needs none.
  std::mutex threads_mutex;
  auto note_thread = [&] {
    std::lock_guard lock(threads_mutex);
    worker_threads.insert(std::this_thread::get_id());
  };

  std::vector<std::string> results;  // main thread only
  auto on_main = [&](std::string what) {
    EXPECT_EQ(std::this_thread::get_id(), main_id);
    results.push_back(std::move(what));
  };
  worker->StartTask(note_thread, [&](std::exception_ptr e) { on_main("action:" + Message(e)); });
  worker->StartTask([] { throw std::runtime_error("bad action"); },
                    [&](std::exception_ptr e) { on_main("failed action:" + Message(e)); });
  worker->StartTaskWithCallback<int>(
      [&] {
        note_thread();
        return 42;
      },
      [&](std::optional<int> r, std::exception_ptr e) {
        // An empty optional would show as -1, so "func:42" proves that the value arrived and that
        // no error text followed it.
        on_main("func:" + std::to_string(r.value_or(-1)) + Message(e));
      });
  worker->StartTaskWithCallback<int>(
      []() -> int { throw std::runtime_error("bad func"); },
      [&](std::optional<int> r, std::exception_ptr e) {
        on_main(std::string("failed func:") + (r ? "value " : "") + Message(e));
      });
  ASSERT_TRUE(FramesUntil([&] { return results.size() == 4; }));
  // Pool threads may finish in any order, so the results are compared without regard to order.
  std::multiset<std::string> got(results.begin(), results.end());
  EXPECT_EQ(got, (std::multiset<std::string>{"action:", "failed action:bad action", "func:42",
                                             "failed func:bad func"}));
  EXPECT_EQ(worker_threads.count(main_id), 0u);
}

// Counts a step before each yield and fails only when resumed after the last one: count 2 with
// fail adds 2 to steps, and the third resume throws.
vorta::Enumerator Steps(int count, std::atomic<int>* steps, bool fail) {
  for (int i = 0; i < count; ++i) {
    ++*steps;
    co_yield nullptr;
  }
  if (fail) throw std::runtime_error("routine failed");
}

TEST_F(MultipleThreadWorkerTest, RoutineEndsAndUnhandledErrorsReachTheMainThread) {
  app_test::DebugSwitch debug(true);
  testing_support::LogCapture log;
  auto worker = MakeWorker();
  std::atomic<int> steps{0};
  std::vector<std::string> done;  // main thread only
  worker->StartEnumWorker(Steps(3, &steps, false),
                          [&](std::exception_ptr e) { done.push_back("ok:" + Message(e)); });
  worker->StartEnumWorker(Steps(2, &steps, true),
                          [&](std::exception_ptr e) { done.push_back("failed:" + Message(e)); });
  // No completion is given here, so the error goes to the log. The routine above fails with the
  // same text but has a completion; waiting for a count of exactly 1 shows that its error is not
  // logged as well.
  worker->StartEnumWorker(Steps(1, &steps, true));
  worker->StartTask([] { throw std::runtime_error("plain action failed"); });
  ASSERT_TRUE(FramesUntil([&] {
    return done.size() == 2 && log.Count("routine failed") == 1 &&
           log.Count("plain action failed") == 1;
  }));
  std::multiset<std::string> got(done.begin(), done.end());
  EXPECT_EQ(got, (std::multiset<std::string>{"ok:", "failed:routine failed"}));
  // The three routines add 3 + 2 + 1 steps; the failing resumes add none.
  EXPECT_EQ(steps.load(), 6);
  for (const auto& e : log.Entries()) {
    EXPECT_TRUE(e.on_main_thread) << e.message;
    EXPECT_EQ(e.level, vorta::LogLevel::Error) << e.message;
  }
}

TEST_F(MultipleThreadWorkerTest, AFailingCompletionIsLoggedAndTheRestStillRun) {
  app_test::DebugSwitch debug(true);
  testing_support::LogCapture log;
  auto worker = MakeWorker();
  std::atomic<int> finished{0};
  std::vector<int> order;  // main thread only
  vorta::AutoResetEvent both_ran;
  for (int i = 1; i <= 2; ++i) {
    worker->StartTask(
        [&] {
          if (++finished == 2) both_ran.Set();
        },
        [&, i](std::exception_ptr) {
          order.push_back(i);
          throw std::runtime_error("completion " + std::to_string(i) + " failed");
        });
  }
  // Set by whichever action finishes second. Its result may not be queued yet at that moment,
  // hence the second wait.
  ASSERT_TRUE(both_ran.Wait(5s));
  ASSERT_TRUE(ResultsQueued(*worker, 2));  // queued right after the actions
  // One frame delivers both: the first failure does not stop the second.
  stepper.Frames(1);
  EXPECT_EQ(order.size(), 2u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "completion 1 failed"), 1u);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "completion 2 failed"), 1u);
}

TEST_F(MultipleThreadWorkerTest, StopEndsTheThreadsAndTheFrameTask) {
  auto worker = MakeWorker();
  std::atomic<int> steps{0};
  // The large count keeps the routine from ending by itself, so a step counter that stands still
  // afterwards is the effect of Stop.
  worker->StartEnumWorker(Steps(1000000, &steps, false), [](std::exception_ptr) {});
  ASSERT_TRUE(FramesUntil([&] { return steps.load() >= 2; }));
  worker->Stop();
  EXPECT_FALSE(task.IsRunning());
  const int after = steps.load();
  std::this_thread::sleep_for(40ms);
  EXPECT_EQ(steps.load(), after);
  worker->Stop();  // a second stop does nothing
  worker.reset();
}

TEST_F(MultipleThreadWorkerTest, DestroyingARunningPoolStopsIt) {
  auto worker = MakeWorker();
  std::atomic<int> steps{0};
  worker->StartEnumWorker(Steps(1000000, &steps, false));
  ASSERT_TRUE(FramesUntil([&] { return steps.load() >= 1; }));
  worker.reset();
  EXPECT_FALSE(task.IsRunning());
}

TEST_F(MultipleThreadWorkerTest, ACompletionMayDestroyTheWorker) {
  auto worker = MakeWorker();
  bool second_ran = false;
  std::atomic<int> finished{0};
  vorta::AutoResetEvent both_ran;
  auto action = [&] {
    if (++finished == 2) both_ran.Set();
  };
  // The first completion destroys the worker; the second still runs.
  auto completion = [&](std::exception_ptr) {
    if (worker) {
      // reset sets the pointer to null before it deletes the pool, so the completion that runs
      // next takes the other branch. Both tasks share this lambda, so either may come first.
      worker.reset();
    } else {
      second_ran = true;
    }
  };
  worker->StartTask(action, completion);
  worker->StartTask(action, completion);
  ASSERT_TRUE(both_ran.Wait(5s));
  // Both results must be queued before a frame runs; otherwise the first completion could destroy
  // the pool before the second result exists.
  ASSERT_TRUE(ResultsQueued(*worker, 2));
  stepper.Frames(2);
  EXPECT_EQ(worker, nullptr);
  EXPECT_TRUE(second_ran);
  EXPECT_FALSE(task.IsRunning());
}

// Stop from the main thread while an action changes the pool's priority: neither waits for
// the other.
TEST_F(MultipleThreadWorkerTest, PriorityChangesDuringAStopDoNotBlockIt) {
  auto worker = MakeWorker();
  std::atomic<bool> stopping{false};
  std::atomic<int> changes{0};
  vorta::AutoResetEvent started;
  worker->StartTask([&] {
    started.Set();
    // Holds the action until the main thread is about to call Stop, so that the priority changes
    // overlap it.
    app_test::PollUntil([&] { return stopping.load(); });
    // Keep changing it for a while, so that some changes fall inside the stop's wait.
    const auto end = std::chrono::steady_clock::now() + 100ms;
    while (std::chrono::steady_clock::now() < end) {
      worker->SetThreadPriority(vorta::ThreadPriority::BelowNormal);
      ++changes;
      std::this_thread::yield();
    }
  });
  ASSERT_TRUE(started.Wait(app_test::kThreadTimeout));
  stopping = true;
  // The stopper runs on the main thread at the end of Stop; here Stop itself runs elsewhere.
  const bool stopped = app_test::ReturnsInTime([&] { worker->Stop(false); });
  if (!stopped) {
    (void)worker.release();  // its threads are deadlocked: leave them
    FAIL() << "Stop and SetThreadPriority deadlocked";
  }
  EXPECT_GT(changes.load(), 0);
}

// An action may hold the last reference to the pool: released on a pool thread, the pool's
// threads finish by themselves and the result frame task ends on its own.
TEST_F(MultipleThreadWorkerTest, LastReleaseOnAPoolThreadLetsTheThreadsEnd) {
  std::shared_ptr<MultipleThreadWorker> worker = MakeWorker();
  std::atomic<bool> released{false};
  vorta::AutoResetEvent go;
  // The capture is a second reference, and mutable lets the action reset it. Waiting for go makes
  // sure the test's own reference is dropped first, so that keep.reset() is the last release and
  // destroys the pool on one of its own threads.
  worker->StartTask([&, keep = worker]() mutable {
    go.Wait(app_test::kThreadTimeout);
    keep.reset();
    released = true;
  });
  worker.reset();
  go.Set();
  ASSERT_TRUE(app_test::PollUntil([&] { return released.load(); }));
  // The frame task advances only while frames run, so they are stepped here until it has ended.
  ASSERT_TRUE(FramesUntil([&] { return !task.IsRunning(); }));
}

// Without a result frame task nothing is delivered: the results wait, their number is
// readable, and passing 10,000 of them is reported once.
TEST_F(MultipleThreadWorkerTest, UndeliveredResultsAreCountedAndReportedOnce) {
  testing_support::LogCapture log;
  MultipleThreadWorker worker(nullptr, nullptr);
  // Goes 500 results past the threshold, so a warning repeated for each further result would raise
  // the count above 1.
  const size_t n = MultipleThreadWorker::kUndeliveredResultsWarning + 500;
  for (size_t i = 0; i < n; ++i) worker.StartTask([] {}, [](std::exception_ptr) {});
  ASSERT_TRUE(ResultsQueued(worker, n));
  EXPECT_EQ(worker.PendingResults(), n);
  const auto warnings = [&] {
    return log.Count(vorta::LogLevel::Warning, "results wait for the main thread");
  };
  // A result can be counted before the warning is written, so the log is polled rather than read
  // once.
  EXPECT_TRUE(app_test::PollUntil([&] { return warnings() > 0; }));  // logged on a pool thread
  EXPECT_EQ(warnings(), 1u);
}

}  // namespace
