#include "app/threads/multiple_thread_worker.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/debug_log/d.h"

namespace Kestrune::Common {

MultipleThreadWorker::MultipleThreadWorker(Starter starter, Stopper stopper) {
  for (int i = 0; i < m_thdNum; ++i) {
    m_thread.emplace_back([this] { Run(); });
    thread_ids_.push_back(m_thread.back().get_id());
  }
  vorta::FrameTask task =
      starter ? starter(ResultLoop(this, results_running_)) : vorta::FrameTask();
  m_onStop = [stopper = std::move(stopper), task] {
    if (stopper) stopper(task);
  };
}

MultipleThreadWorker::~MultipleThreadWorker() { Stop(false); }

void MultipleThreadWorker::StartTask(Action action) {
  if (!action) throw vorta::ArgumentError("param 1 can not be null");
  Push(std::move(action));
}

void MultipleThreadWorker::StartTask(Action action, DoneHandler onFinishInMainThread) {
  if (!action || !onFinishInMainThread) throw vorta::ArgumentError("params can not be null");
  Push([this, action = std::move(action), done = std::move(onFinishInMainThread)] {
    std::exception_ptr error;
    try {
      action();
    } catch (...) {
      error = std::current_exception();
    }
    PostResult([done, error] { done(error); });
  });
}

void MultipleThreadWorker::StartEnumWorker(vorta::Enumerator routine,
                                           DoneHandler onDoneInMainThread) {
  auto node = std::make_unique<EnumNode>(std::move(routine), std::move(onDoneInMainThread));
  {
    std::lock_guard lock(enum_mutex_);
    m_enumWorkers.push_back(std::move(node));
  }
  m_newTaskEvent.Set();
}

void MultipleThreadWorker::SetThreadPriority(vorta::ThreadPriority priority) {
  std::lock_guard lock(stop_mutex_);
  for (auto& t : m_thread) {
    if (t.joinable()) vorta::SetThreadPriority(t, priority);
  }
}

void MultipleThreadWorker::Stop(bool /*abort*/) {
  m_stopFlag.store(true, std::memory_order_release);
  for (int i = 0; i < m_thdNum; ++i) m_newTaskEvent.Set();
  if (std::ranges::find(thread_ids_, std::this_thread::get_id()) != thread_ids_.end()) return;
  std::lock_guard stop_lock(stop_mutex_);
  if (stopped_) return;
  stopped_ = true;
  for (;;) {
    {
      std::lock_guard lock(end_num_mutex_);
      if (m_endNum >= m_thdNum) break;
    }
    m_endEvent.Wait(std::chrono::milliseconds(50));
  }
  for (auto& t : m_thread) t.join();
  results_running_->store(false);
  if (m_onStop) std::exchange(m_onStop, nullptr)();
}

void MultipleThreadWorker::Push(Action action) {
  m_taskQueue.Push(std::move(action));
  m_newTaskEvent.Set();
}

void MultipleThreadWorker::Run() {
  std::vector<std::unique_ptr<EnumNode>> nodes;
  vorta::Stopwatch watch;
  while (!m_stopFlag.load(std::memory_order_acquire)) {
    watch.Restart();
    RunActions();
    StepRoutines(nodes);
    const int64_t wait = std::max<int64_t>(1, m_period - watch.ElapsedMilliseconds());
    if (wait > 1) {
      std::lock_guard lock(enum_mutex_);
      if (!m_enumWorkers.empty()) {
        nodes.push_back(std::move(m_enumWorkers.front()));
        m_enumWorkers.pop_front();
      }
    }
    m_newTaskEvent.Wait(std::chrono::milliseconds(wait));
  }
  while (!nodes.empty()) nodes.pop_back();
  {
    std::lock_guard lock(end_num_mutex_);
    ++m_endNum;
  }
  m_endEvent.Set();
}

void MultipleThreadWorker::RunActions() {
  m_taskQueue.RunAll(m_stopFlag, [this](std::exception_ptr e) { PostErrorLog(std::move(e)); });
}

void MultipleThreadWorker::StepRoutines(std::vector<std::unique_ptr<EnumNode>>& nodes) {
  bool holes = false;
  for (auto& node : nodes) {
    std::exception_ptr error;
    try {
      if (!artifact::threads::StepRoutine(node->enumerator, node->wait)) continue;
    } catch (...) {
      error = std::current_exception();
    }
    DoneHandler done = std::move(node->onDone);
    node.reset();
    holes = true;
    if (done) {
      PostResult([done, error] { done(error); });
    } else if (error) {
      PostErrorLog(error);
    }
  }
  if (holes) std::erase(nodes, nullptr);
}

size_t MultipleThreadWorker::PendingResults() {
  std::lock_guard lock(result_mutex_);
  return m_addResult.size();
}

void MultipleThreadWorker::PostResult(Action result) {
  std::lock_guard lock(result_mutex_);
  m_addResult.push_back(std::move(result));
}

void MultipleThreadWorker::PostErrorLog(std::exception_ptr error) {
  PostResult([message = artifact::threads::ErrorMessage(error)] { D::LogError("{0}", message); });
}

void MultipleThreadWorker::RunResults() {
  // A local batch: a completion may stop or even destroy this worker.
  std::vector<Action> batch;
  {
    std::lock_guard lock(result_mutex_);
    batch.swap(m_addResult);
  }
  for (auto& r : batch) {
    try {
      r();
    } catch (...) {
      D::LogError("{0}", artifact::threads::ErrorMessage(std::current_exception()));
    }
  }
}

vorta::Enumerator MultipleThreadWorker::ResultLoop(MultipleThreadWorker* self,
                                                   std::shared_ptr<std::atomic<bool>> running) {
  while (running->load()) {
    self->RunResults();
    co_yield nullptr;
  }
}

}  // namespace Kestrune::Common
