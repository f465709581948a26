/*
 * One thread loops over a shared State: it runs queued actions, moves newly handed-in routines to
 * its private list, steps each of them and sleeps until the period is over or the wake event is
 * set. StartEnumTask drives a routine to its end inside a single action, while StartEnumWorker
 * spreads it over the loops; both go through StepNode, which settles errors and the finished
 * signal. Stop raises the flag first and joins afterwards.
 */
#include "app/threads/single_thread_worker.h"

#include <algorithm>
#include <chrono>

#include "engine/log/engine_log.h"

namespace Kestrune::Common {

SingleThreadWorker::SingleThreadWorker(int period) : state_(std::make_shared<State>(period)) {
  m_thread = std::thread([state = state_] { state->Run(); });
  // Stored separately because Stop moves m_thread out, after which its id could no longer be read
  // there.
  thread_id_ = m_thread.get_id();
}

SingleThreadWorker::~SingleThreadWorker() {
  if (!OnOwnThread()) {
    Stop(false);
    return;
  }
  // Released by its own action or callback: the thread ends by itself once that returns.
  state_->RequestStop();
  // Destroying a joinable std::thread terminates the program, so it is detached here; if Stop has
  // already moved it out, nothing is left to detach.
  std::lock_guard lock(thread_mutex_);
  if (m_thread.joinable()) m_thread.detach();
}

void SingleThreadWorker::StartTask(Action action) {
  if (!action) throw vorta::ArgumentError("param 1 can not be null");
  state_->m_taskQueue.Push(std::move(action));
  state_->m_newTaskEvent.Set();
}

SingleThreadWorker::Signal SingleThreadWorker::StartEnumTask(vorta::Enumerator routine,
                                                             ErrorHandler onErr) {
  // Shared rather than unique because std::function needs a copyable closure.
  auto node = std::make_shared<EnumNode>(std::move(routine), std::move(onErr));
  Signal signal = node->finishedSignal;
  // The action holds the state, not the worker, which its own thread may drop meanwhile.
  StartTask([state = std::weak_ptr<State>(state_), node] {
    // A yield that leaves no wait is stepped again at once, and the stop flag is not looked at in
    // that case.
    while (!StepNode(*node)) {
      if (node->wait) {
        // Nothing else runs on this thread while the condition is false: leave on a stop
        // request rather than hold up the join (the condition may wait on the stopping thread).
        auto s = state.lock();
        // Returning here leaves the signal neither Done nor Failed.
        if (!s || s->m_stopFlag.load(std::memory_order_acquire)) return;
        std::this_thread::yield();
      }
    }
  });
  return signal;
}

SingleThreadWorker::Signal SingleThreadWorker::StartEnumWorker(vorta::Enumerator routine,
                                                               ErrorHandler onErr) {
  auto node = std::make_unique<EnumNode>(std::move(routine), std::move(onErr));
  // Copied before the node is moved away, as the worker may finish and destroy it before this call
  // returns.
  Signal signal = node->finishedSignal;
  {
    std::lock_guard lock(state_->add_mutex_);
    state_->m_addWorker.push_back(std::move(node));
  }
  state_->m_newTaskEvent.Set();
  return signal;
}

void SingleThreadWorker::SetThreadPriority(vorta::ThreadPriority priority) {
  std::lock_guard lock(thread_mutex_);
  if (m_thread.joinable()) vorta::SetThreadPriority(m_thread, priority);
}

void SingleThreadWorker::Stop(bool abort) {
  state_->RequestStop();
  if (OnOwnThread()) return;
  std::lock_guard stop_lock(stop_mutex_);
  std::thread thread;
  {
    std::lock_guard lock(thread_mutex_);
    // Leaves m_thread not joinable, so a second Stop, once it gets stop_mutex_, finds nothing to
    // join. thread_mutex_ is free again before the join, so SetThreadPriority does not block
    // meanwhile.
    thread = std::move(m_thread);
  }
  if (!thread.joinable()) return;
  if (abort && !state_->ended_event_.Wait(std::chrono::milliseconds(30)) &&
      !state_->ended_event_.Wait(std::chrono::milliseconds(1000))) {
    vorta::EngineLog::Write(vorta::LogLevel::Error,
                            "SingleThreadWorker: thread still running 1030 ms after Stop(true); "
                            "waiting for it to end");
  }
  thread.join();
}

void SingleThreadWorker::State::RequestStop() {
  m_stopFlag.store(true, std::memory_order_release);
  m_newTaskEvent.Set();
}

void SingleThreadWorker::State::Run() {
  vorta::Stopwatch watch;
  while (!m_stopFlag.load(std::memory_order_acquire)) {
    watch.Restart();
    RunActions();
    StepRoutines();
    // With a period of 16, a loop that took 5 ms sleeps up to 11 ms; one that took 20 ms gives -4
    // and sleeps 1 ms.
    const int64_t wait = std::max<int64_t>(1, m_period - watch.ElapsedMilliseconds());
    m_newTaskEvent.Wait(std::chrono::milliseconds(wait));
  }
  // Routines still running end here, innermost first, on this thread.
  while (!m_enumWorker.empty()) m_enumWorker.pop_back();
  ended_event_.Set();
}

void SingleThreadWorker::State::RunActions() {
  m_taskQueue.RunAll(m_stopFlag, [](std::exception_ptr e) { artifact::threads::LogError(e); });
}

void SingleThreadWorker::State::StepRoutines() {
  {
    std::lock_guard lock(add_mutex_);
    // Only the hand-over needs the lock. An error handler called during the stepping below can
    // therefore start another routine, which joins m_enumWorker in the next loop.
    for (auto& node : m_addWorker) m_enumWorker.push_back(std::move(node));
    m_addWorker.clear();
  }
  bool holes = false;
  for (auto& node : m_enumWorker) {
    if (StepNode(*node)) {
      node.reset();
      holes = true;
    }
  }
  if (holes) std::erase(m_enumWorker, nullptr);
}

bool SingleThreadWorker::StepNode(EnumNode& node) {
  std::exception_ptr error;
  try {
    if (!artifact::threads::StepRoutine(node.enumerator, node.wait)) return false;
  } catch (...) {
    error = std::current_exception();
  }
  // The wait and the routine are dropped before the handler runs and the signal is set, so whoever
  // sees the signal ended knows the routine's locals are gone.
  node.wait.reset();
  node.enumerator.ReUse();
  if (!error) {
    node.finishedSignal->Set(CoroutineFinishedSignal::kDone);
    return true;
  }
  if (node.onError) {
    // A throwing handler is caught here so that the signal is still set to failed.
    try {
      node.onError(error);
    } catch (...) {
      artifact::threads::LogError(std::current_exception());
    }
  }
  node.finishedSignal->Set(CoroutineFinishedSignal::kFailed);
  return true;
}

}  // namespace Kestrune::Common
