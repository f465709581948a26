#pragma once
// SingleThreadWorker: one thread that runs queued actions and steps queued routines.
//
// Each loop the thread runs the queued actions in order (until the queue is empty or a stop
// is requested), steps every routine once, then sleeps on its wake event for
// max(1, period - time spent) ms. StartTask, StartEnumWorker and Stop wake it at once.
//
// Worker code must not touch engine objects or the Lua state; it reads paths from
// ThreadApplication and hands results back through data that a main-thread frame task polls
// after seeing a finished signal (written with release, read with acquire ordering).
//
// Errors never end the thread: an action's error is written to the engine log at error level;
// a routine's error goes to its handler and marks its signal failed.
//
// Stop requests the end and joins the thread: the running action completes, queued actions
// are dropped, routines get the step of the loop in progress. A thread is never killed;
// Stop(true) logs when the thread is still running 30 + 1000 ms later and goes on waiting.
// The destructor stops and joins. On the worker's own thread Stop only requests the end, and
// the destructor (an action or callback dropping the last reference) requests it and lets the
// thread go: the thread keeps the worker's state alive, finishes its loop and ends by itself.
#include <atomic>
#include <cstdint>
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
#include "engine/types/errors.h"

namespace Kestrune::Common {

class SingleThreadWorker {
 public:
  static constexpr int WAIT_PERIOD = 16;

  using Action = std::function<void()>;
  using ErrorHandler = std::function<void(std::exception_ptr)>;

  // Set once a routine has ended: Done when it ran to its end without error, Failed when it
  // raised one (after its handler ran). Neither while it runs or when dropped by Stop.
  class CoroutineFinishedSignal {
   public:
    CoroutineFinishedSignal() = default;
    bool Done() const noexcept { return value_.load(std::memory_order_acquire) == kDone; }
    bool Failed() const noexcept { return value_.load(std::memory_order_acquire) == kFailed; }
    // Done or Failed.
    bool Ended() const noexcept { return value_.load(std::memory_order_acquire) != kRunning; }

   private:
    friend class SingleThreadWorker;
    static constexpr int kRunning = 0;
    static constexpr int kDone = 1;
    static constexpr int kFailed = 2;
    void Set(int value) noexcept { value_.store(value, std::memory_order_release); }
    std::atomic<int> value_{kRunning};
  };
  using Signal = std::shared_ptr<CoroutineFinishedSignal>;

  class EnumNode {
   public:
    EnumNode(vorta::Enumerator routine, ErrorHandler on_error)
        : enumerator(std::move(routine)),
          onError(std::move(on_error)),
          finishedSignal(std::make_shared<CoroutineFinishedSignal>()) {}
    Utilities::CoroutineVisitor enumerator;
    ErrorHandler onError;
    std::shared_ptr<vorta::CustomWait> wait;
    Signal finishedSignal;
  };

  explicit SingleThreadWorker(int period = WAIT_PERIOD);
  ~SingleThreadWorker();
  SingleThreadWorker(const SingleThreadWorker&) = delete;
  SingleThreadWorker& operator=(const SingleThreadWorker&) = delete;

  // Queues `action` (vorta::ArgumentError "param 1 can not be null" when empty).
  void StartTask(Action action);

  // Queues an action that runs `func` on the worker and gives its result to `onFinish` there.
  // An error from `func` goes to `onException`, or, without one, to the loop's log; an error
  // from `onFinish` or `onException` is logged by the loop.
  template <class T>
  void StartTaskWithCallback(std::function<T()> func, std::function<void(T)> onFinish,
                             ErrorHandler onException = {}) {
    if (!func) throw vorta::ArgumentError("param 1 can not be null");
    StartTask([func = std::move(func), onFinish = std::move(onFinish),
               onException = std::move(onException)] {
      std::optional<T> result;
      try {
        result.emplace(func());
      } catch (...) {
        if (!onException) throw;
        onException(std::current_exception());
        return;
      }
      if (onFinish) onFinish(std::move(*result));
    });
  }

  // Queues an action that runs the whole routine at once on the worker, without pausing
  // (condition waits are polled in that same loop; a stop request abandons a routine that is
  // still waiting on one).
  Signal StartEnumTask(vorta::Enumerator routine, ErrorHandler onErr = {});
  // Hands the routine to the worker, which steps it once per loop.
  Signal StartEnumWorker(vorta::Enumerator routine, ErrorHandler onErr = {});

  void SetThreadPriority(vorta::ThreadPriority priority);
  void Stop(bool abort = false);

 private:
  // What the thread works on, shared with it so that it outlives the worker object when the
  // last reference is dropped on the thread itself.
  struct State {
    explicit State(int period) : m_period(period) {}
    void Run();
    void RunActions();
    void StepRoutines();
    void RequestStop();

    std::atomic<bool> m_stopFlag{false};
    artifact::threads::ActionQueue m_taskQueue;
    std::mutex add_mutex_;
    std::vector<std::unique_ptr<EnumNode>> m_addWorker;
    std::vector<std::unique_ptr<EnumNode>> m_enumWorker;  // worker thread only
    vorta::AutoResetEvent m_newTaskEvent;
    vorta::AutoResetEvent ended_event_;
    int m_period;
  };

  // Steps the node once; once its routine has ended, drops the routine, calls the error
  // handler when it failed, sets the signal and returns true.
  static bool StepNode(EnumNode& node);
  bool OnOwnThread() const { return std::this_thread::get_id() == thread_id_; }

  std::shared_ptr<State> state_;
  std::mutex stop_mutex_;    // serialises Stop's join
  std::mutex thread_mutex_;  // guards m_thread, never held while waiting for the thread
  std::thread m_thread;
  std::thread::id thread_id_;
};

}  // namespace Kestrune::Common
