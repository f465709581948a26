#include "app/threads/single_thread_worker.h"

#include <algorithm>
#include <chrono>

#include "engine/log/engine_log.h"

namespace Kestrune::Common {

SingleThreadWorker::SingleThreadWorker(int period) : m_period(period) {
  m_thread = std::thread([this] { Run(); });
  thread_id_ = m_thread.get_id();
}

SingleThreadWorker::~SingleThreadWorker() { Stop(false); }

void SingleThreadWorker::StartTask(Action action) {
  if (!action) throw vorta::ArgumentError("param 1 can not be null");
  m_taskQueue.Push(std::move(action));
  m_newTaskEvent.Set();
}

SingleThreadWorker::Signal SingleThreadWorker::StartEnumTask(vorta::Enumerator routine,
                                                             ErrorHandler onErr) {
  auto node = std::make_shared<EnumNode>(std::move(routine), std::move(onErr));
  Signal signal = node->finishedSignal;
  StartTask([this, node] {
    while (!StepNode(*node)) {
      if (node->wait) {
        // Nothing else runs on this thread while the condition is false: leave on a stop
        // request rather than hold up the join (the condition may wait on the stopping thread).
        if (m_stopFlag.load(std::memory_order_acquire)) return;
        std::this_thread::yield();
      }
    }
  });
  return signal;
}

SingleThreadWorker::Signal SingleThreadWorker::StartEnumWorker(vorta::Enumerator routine,
                                                               ErrorHandler onErr) {
  auto node = std::make_unique<EnumNode>(std::move(routine), std::move(onErr));
  Signal signal = node->finishedSignal;
  {
    std::lock_guard lock(add_mutex_);
    m_addWorker.push_back(std::move(node));
  }
  m_newTaskEvent.Set();
  return signal;
}

void SingleThreadWorker::SetThreadPriority(vorta::ThreadPriority priority) {
  std::lock_guard lock(stop_mutex_);
  if (m_thread.joinable()) vorta::SetThreadPriority(m_thread, priority);
}

void SingleThreadWorker::Stop(bool abort) {
  m_stopFlag.store(true, std::memory_order_release);
  m_newTaskEvent.Set();
  if (std::this_thread::get_id() == thread_id_) return;
  std::lock_guard lock(stop_mutex_);
  if (!m_thread.joinable()) return;
  if (abort && !ended_event_.Wait(std::chrono::milliseconds(30)) &&
      !ended_event_.Wait(std::chrono::milliseconds(1000))) {
    vorta::EngineLog::Write(vorta::LogLevel::Error,
                            "SingleThreadWorker: thread still running 1030 ms after Stop(true); "
                            "waiting for it to end");
  }
  m_thread.join();
}

void SingleThreadWorker::Run() {
  vorta::Stopwatch watch;
  while (!m_stopFlag.load(std::memory_order_acquire)) {
    watch.Restart();
    RunActions();
    StepRoutines();
    const int64_t wait = std::max<int64_t>(1, m_period - watch.ElapsedMilliseconds());
    m_newTaskEvent.Wait(std::chrono::milliseconds(wait));
  }
  // Routines still running end here, innermost first, on this thread.
  while (!m_enumWorker.empty()) m_enumWorker.pop_back();
  ended_event_.Set();
}

void SingleThreadWorker::RunActions() {
  m_taskQueue.RunAll(m_stopFlag, [](std::exception_ptr e) { artifact::threads::LogError(e); });
}

void SingleThreadWorker::StepRoutines() {
  {
    std::lock_guard lock(add_mutex_);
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
  node.wait.reset();
  node.enumerator.ReUse();
  if (!error) {
    node.finishedSignal->Set(CoroutineFinishedSignal::kDone);
    return true;
  }
  if (node.onError) {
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
