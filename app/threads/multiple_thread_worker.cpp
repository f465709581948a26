/*
 * Two threads and one main-thread frame task meet in a shared State. Callers push work into its
 * action or routine queue and set the wake event; on each thread Run executes actions, steps that
 * thread's own routines and takes on at most one new routine per loop. Outcomes go through
 * PostResult into m_addResult, which ResultLoop empties at each step through RunResults. Shutdown
 * runs in a fixed order: stop flag, end count, joins, result flag, then m_onStop.
 */
#include "app/threads/multiple_thread_worker.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/debug_log/d.h"
#include "engine/log/engine_log.h"

namespace Kestrune::Common {

MultipleThreadWorker::MultipleThreadWorker(Starter starter, Stopper stopper) {
  for (int i = 0; i < state_->m_thdNum; ++i) {
    m_thread.emplace_back([state = state_] { state->Run(); });
    // Kept apart from m_thread, which Stop empties, so that OnPoolThread can still recognise the
    // threads and needs no lock to do so.
    thread_ids_.push_back(m_thread.back().get_id());
  }
  vorta::FrameTask task = starter ? starter(ResultLoop(state_)) : vorta::FrameTask();
  m_onStop = [stopper = std::move(stopper), task] {
    if (stopper) stopper(task);
  };
}

MultipleThreadWorker::~MultipleThreadWorker() {
  if (!OnPoolThread()) {
    Stop(false);
    return;
  }
  // Released by one of its own actions: the threads end by themselves once it returns, and
  // the result task at its next step (the stopper is a main-thread call).
  state_->RequestStop();
  // ResultLoop tests this flag before each batch, so results still queued are not delivered.
  state_->results_running_.store(false);
  std::lock_guard lock(thread_mutex_);
  for (auto& t : m_thread) {
    if (t.joinable()) t.detach();
  }
}

bool MultipleThreadWorker::OnPoolThread() const {
  return std::ranges::find(thread_ids_, std::this_thread::get_id()) != thread_ids_.end();
}

void MultipleThreadWorker::StartTask(Action action) {
  if (!action) throw vorta::ArgumentError("param 1 can not be null");
  Push(std::move(action));
}

void MultipleThreadWorker::StartTask(Action action, DoneHandler onFinishInMainThread) {
  if (!action || !onFinishInMainThread) throw vorta::ArgumentError("params can not be null");
  // The closure sits in the state's own queue, so a shared_ptr here would make the state keep
  // itself alive; the weak one avoids that cycle.
  Push([state = std::weak_ptr<State>(state_), action = std::move(action),
        done = std::move(onFinishInMainThread)] {
    std::exception_ptr error;
    try {
      action();
    } catch (...) {
      error = std::current_exception();
    }
    if (auto s = state.lock()) s->PostResult([done, error] { done(error); });
  });
}

void MultipleThreadWorker::StartEnumWorker(vorta::Enumerator routine,
                                           DoneHandler onDoneInMainThread) {
  auto node = std::make_unique<EnumNode>(std::move(routine), std::move(onDoneInMainThread));
  {
    std::lock_guard lock(state_->enum_mutex_);
    state_->m_enumWorkers.push_back(std::move(node));
  }
  state_->m_newTaskEvent.Set();
}

void MultipleThreadWorker::SetThreadPriority(vorta::ThreadPriority priority) {
  std::lock_guard lock(thread_mutex_);
  for (auto& t : m_thread) {
    if (t.joinable()) vorta::SetThreadPriority(t, priority);
  }
}

void MultipleThreadWorker::Stop(bool /*abort*/) {
  state_->RequestStop();
  // A pool thread that went on would wait for its own end: m_endNum could not reach m_thdNum while
  // this call is still running.
  if (OnPoolThread()) return;
  std::lock_guard stop_lock(stop_mutex_);
  if (stopped_) return;
  // Set under stop_mutex_, so a second caller blocks until the first has finished and then returns
  // without running m_onStop again.
  stopped_ = true;
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(thread_mutex_);
    threads.swap(m_thread);
  }
  for (;;) {
    {
      // The count decides, not the event: two threads setting an auto-reset event close together
      // may cause a single wake-up. The 50 ms timeout makes the loop look at the count again.
      std::lock_guard lock(state_->end_num_mutex_);
      if (state_->m_endNum >= state_->m_thdNum) break;
    }
    state_->m_endEvent.Wait(std::chrono::milliseconds(50));
  }
  // A thread counts itself before its function returns, so the join is still needed. After it no
  // pool thread can post a result, and only then is the result flag cleared.
  for (auto& t : threads) t.join();
  state_->results_running_.store(false);
  if (m_onStop) std::exchange(m_onStop, nullptr)();
}

size_t MultipleThreadWorker::PendingResults() {
  std::lock_guard lock(state_->result_mutex_);
  return state_->m_addResult.size();
}

void MultipleThreadWorker::Push(Action action) {
  state_->m_taskQueue.Push(std::move(action));
  state_->m_newTaskEvent.Set();
}

// ---- the shared state

void MultipleThreadWorker::State::RequestStop() {
  m_stopFlag.store(true, std::memory_order_release);
  // An auto-reset event releases one waiter per Set, hence one Set per thread. Should two merge
  // into one, the other thread still sees the flag when its own wait of at most 33 ms runs out.
  for (int i = 0; i < m_thdNum; ++i) m_newTaskEvent.Set();
}

void MultipleThreadWorker::State::Run() {
  std::vector<std::unique_ptr<EnumNode>> nodes;
  vorta::Stopwatch watch;
  while (!m_stopFlag.load(std::memory_order_acquire)) {
    watch.Restart();
    RunActions();
    StepRoutines(nodes);
    // With the 33 ms period, a loop that took 10 ms waits 23 ms and may take a routine; one that
    // took 32 ms or more waits 1 ms and takes none, which leaves new routines to a less busy
    // thread.
    const int64_t wait = std::max<int64_t>(1, m_period - watch.ElapsedMilliseconds());
    if (wait > 1) {
      std::lock_guard lock(enum_mutex_);
      if (!m_enumWorkers.empty()) {
        // From here on the routine belongs to this thread alone; its first step comes in the next
        // loop, after the wait below.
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

void MultipleThreadWorker::State::RunActions() {
  m_taskQueue.RunAll(m_stopFlag, [this](std::exception_ptr e) { PostErrorLog(std::move(e)); });
}

void MultipleThreadWorker::State::StepRoutines(std::vector<std::unique_ptr<EnumNode>>& nodes) {
  bool holes = false;
  for (auto& node : nodes) {
    std::exception_ptr error;
    try {
      if (!artifact::threads::StepRoutine(node->enumerator, node->wait)) continue;
    } catch (...) {
      error = std::current_exception();
    }
    // The handler is moved out first because the reset destroys the node. The routine is thus
    // gone, destroyed on this thread, before its completion is posted.
    DoneHandler done = std::move(node->onDone);
    node.reset();
    holes = true;
    if (done) {
      PostResult([done, error] { done(error); });
    } else if (error) {
      PostErrorLog(error);
    }
  }
  // Ended nodes leave null slots that are removed only now, since erasing inside the range-for
  // would invalidate its iterators.
  if (holes) std::erase(nodes, nullptr);
}

void MultipleThreadWorker::State::PostResult(Action result) {
  bool warn = false;
  size_t count = 0;
  {
    std::lock_guard lock(result_mutex_);
    m_addResult.push_back(std::move(result));
    count = m_addResult.size();
    // Results 1 to 10000 pass silently and number 10001 sets the flag; RunResults clears it. The
    // log is written after the lock is released, so it does not hold up other posters.
    if (count > kUndeliveredResultsWarning && !warned_) warn = warned_ = true;
  }
  if (warn) {
    vorta::EngineLog::Write(vorta::LogLevel::Warning,
                            "MultipleThreadWorker: " + std::to_string(count) +
                                " results wait for the main thread; is its result frame task "
                                "running?");
  }
}

void MultipleThreadWorker::State::PostErrorLog(std::exception_ptr error) {
  // The text is built on the calling thread, so the queued closure carries just a string to the
  // main thread.
  PostResult([message = artifact::threads::ErrorMessage(error)] { D::LogError("{0}", message); });
}

void MultipleThreadWorker::State::RunResults() {
  // A local batch: a completion may stop or even destroy the worker.
  std::vector<Action> batch;
  {
    std::lock_guard lock(result_mutex_);
    // Completions run without the lock and may post again; what they add lands in the emptied
    // queue and waits for the next step.
    batch.swap(m_addResult);
    warned_ = false;
  }
  for (auto& r : batch) {
    try {
      r();
    } catch (...) {
      D::LogError("{0}", artifact::threads::ErrorMessage(std::current_exception()));
    }
  }
}

// The state is taken by value, so the coroutine frame holds its own reference across every yield.
vorta::Enumerator MultipleThreadWorker::ResultLoop(std::shared_ptr<State> state) {
  while (state->results_running_.load()) {
    state->RunResults();
    co_yield nullptr;
  }
}

}  // namespace Kestrune::Common
