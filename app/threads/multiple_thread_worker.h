#pragma once
// MultipleThreadWorker: a pool of worker threads whose results come back on the main thread.
//
// Actions come from one shared queue; routines are handed in through a shared queue from which
// each thread takes one at a time into its own list, when its loop has more than 1 ms of its
// period left. The loop is SingleThreadWorker's with a 33 ms period. Completion handlers,
// and the logging of errors nobody handles, run on the main thread in a frame task started
// through the starter given at construction; its errors are logged with D::LogError and the
// rest still run.
//
// Stop (also the destructor) blocks until every thread has ended, then stops the frame task
// through the stopper; results not yet delivered are dropped. Released on one of its own
// threads (an action dropping the last reference), the pool requests the end and lets its
// threads go: they keep its state alive and end by themselves, and the frame task ends on
// its own at its next step.
//
// Without a running result frame task (no starter, or its host destroyed) results pile up;
// none is dropped, PendingResults counts them, and passing kUndeliveredResultsWarning is
// logged once as a warning (again only after the queue has been emptied).
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "app/threads/coroutine_visitor.h"
#include "app/threads/worker_support.h"
#include "engine/core/threading.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"
#include "engine/types/errors.h"

namespace Kestrune::Common {

class MultipleThreadWorker {
 public:
  static constexpr int WAIT_PERIOD = 33;
  static constexpr size_t kUndeliveredResultsWarning = 10000;

  using Action = std::function<void()>;
  // Main-thread completion: nothing on success, else the error.
  using DoneHandler = std::function<void(std::exception_ptr)>;
  using Starter = std::function<vorta::FrameTask(vorta::Enumerator)>;
  using Stopper = std::function<void(vorta::FrameTask)>;

  class EnumNode {
   public:
    EnumNode(vorta::Enumerator routine, DoneHandler on_done)
        : enumerator(std::move(routine)), onDone(std::move(on_done)) {}
    Utilities::CoroutineVisitor enumerator;
    DoneHandler onDone;
    std::shared_ptr<vorta::CustomWait> wait;
  };

  // Main thread. Starts the threads, then the result frame task through `starter`.
  MultipleThreadWorker(Starter starter, Stopper stopper);
  ~MultipleThreadWorker();
  MultipleThreadWorker(const MultipleThreadWorker&) = delete;
  MultipleThreadWorker& operator=(const MultipleThreadWorker&) = delete;

  // Queues `action` ("param 1 can not be null" when empty); an error it raises is logged on
  // the main thread.
  void StartTask(Action action);
  // Runs `action` on a worker, then `onFinishInMainThread` with nothing or with its error
  // ("params can not be null" when either is empty).
  void StartTask(Action action, DoneHandler onFinishInMainThread);
  // Runs `func` on a worker, then `onFinishInMainThread(result, nothing)` or
  // `(nothing, error)` on the main thread.
  template <class T>
  void StartTaskWithCallback(
      std::function<T()> func,
      std::function<void(std::optional<T>, std::exception_ptr)> onFinishInMainThread) {
    if (!func || !onFinishInMainThread) throw vorta::ArgumentError("params can not be null");
    Push([state = std::weak_ptr<State>(state_), func = std::move(func),
          done = std::move(onFinishInMainThread)] {
      auto result = std::make_shared<std::optional<T>>();
      std::exception_ptr error;
      try {
        result->emplace(func());
      } catch (...) {
        error = std::current_exception();
      }
      if (auto s = state.lock())
        s->PostResult([done, result, error] { done(std::move(*result), error); });
    });
  }
  // Hands the routine to the pool; when it ends, `onDoneInMainThread(nothing)` or `(error)`
  // runs on the main thread (without a handler, an error is logged there).
  void StartEnumWorker(vorta::Enumerator routine, DoneHandler onDoneInMainThread = {});

  void SetThreadPriority(vorta::ThreadPriority priority);
  // Blocks until every thread has ended (`abort` changes nothing: threads are never killed).
  // Called on one of the pool's threads, it only requests the end.
  void Stop(bool abort = false);

  // Completions and error logs waiting for the main thread (for tests and diagnostics).
  size_t PendingResults();

 private:
  // What the threads and the result frame task work on, shared with them so that it outlives
  // the pool object when the last reference is dropped on one of its threads.
  struct State {
    void Run();
    void RunActions();
    void StepRoutines(std::vector<std::unique_ptr<EnumNode>>& nodes);
    void PostResult(Action result);
    void PostErrorLog(std::exception_ptr error);
    void RunResults();
    void RequestStop();

    int m_thdNum = 2;
    int m_period = WAIT_PERIOD;
    std::atomic<bool> m_stopFlag{false};
    artifact::threads::ActionQueue m_taskQueue;
    std::mutex enum_mutex_;
    std::deque<std::unique_ptr<EnumNode>> m_enumWorkers;
    std::mutex result_mutex_;
    std::vector<Action> m_addResult;
    bool warned_ = false;  // guarded by result_mutex_
    vorta::AutoResetEvent m_newTaskEvent;
    vorta::AutoResetEvent m_endEvent;
    std::mutex end_num_mutex_;  // guards m_endNum
    int m_endNum = 0;
    std::atomic<bool> results_running_{true};
  };

  // Ends by itself once the state's results_running_ turns false, so a missing stopper leaves
  // no task behind.
  static vorta::Enumerator ResultLoop(std::shared_ptr<State> state);
  void Push(Action action);
  bool OnPoolThread() const;

  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::vector<std::thread> m_thread;  // guarded by thread_mutex_
  std::vector<std::thread::id> thread_ids_;
  std::mutex thread_mutex_;  // never held while waiting for the threads
  std::mutex stop_mutex_;    // serialises Stop
  bool stopped_ = false;
  Action m_onStop;
};

}  // namespace Kestrune::Common
