#pragma once
// The engine's runner of frame tasks (owned by the Player). Each task keeps its own stack of
// nested enumerators; a yielded nested routine takes its first step at once, and when it ends
// its parent continues at once. Task records are pooled: once warm, starting a task with a
// borrowed hand-written enumerator allocates nothing.
//
// An exception thrown by a step is caught here, logged at Exception level, and ends that task.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"

namespace vorta {

class Behaviour;
namespace detail {
enum class WaitKind : uint8_t;
}

class TaskRunner {
 public:
  TaskRunner();
  ~TaskRunner();  // ends every task
  TaskRunner(const TaskRunner&) = delete;
  TaskRunner& operator=(const TaskRunner&) = delete;

  // Runs the first step inside the call. The handle reads as not running when the routine
  // ended in that step. An invalid routine gives an empty handle.
  FrameTask Start(Behaviour* owner, Enumerator routine);
  void Stop(const FrameTask& task);
  void StopAll(const Behaviour* owner);
  void StopEverything();
  std::size_t RunningCount() const { return running_; }
  // Records kept for reuse.
  std::size_t PooledCount() const;

  // Frame phases (the Player calls them).
  void ResumePhysicsStep();
  void ResumeFrame(double game_time);
  void ResumeEndOfFrame();

 private:
  friend class FrameTask;
  void Step(detail::TaskRecord& r);
  void Resume(detail::TaskRecord& r);
  void End(detail::TaskRecord& r);
  template <class Pred>
  void ResumeWhere(Pred ready);
  template <class Pred>
  void StopWhere(Pred match);
  void Compact();
  void MaybeCompact();
  void SetWait(detail::TaskRecord& r, detail::WaitKind kind);

  std::vector<detail::TaskRecord*> active_;
  std::size_t running_ = 0;
  std::size_t dead_ = 0;  // ended records still listed in active_
  std::size_t waiting_physics_ = 0;
  std::size_t waiting_end_of_frame_ = 0;
  int iterating_ = 0;
};

}  // namespace vorta
