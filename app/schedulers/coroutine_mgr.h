#pragma once
// CoroutineMgr: the host's frame-task scheduler, a behaviour component on the persistent
// "ManagerObject". Tasks are routines stepped once per frame (see task_core.h for what their
// yields mean); they may park on a CoroutineEvent (co_yield vorta::Yield::Object(&event)) until
// another task triggers it, and end with a completion kind given to an optional handler.
//
// Task records are pooled, so starting and ending tasks allocates nothing once the pool is
// warm. Callers hold a CoroutineEx: a small value naming the pooled record and the serial
// number of the task it was handed out for. Once that task has ended and the record runs
// another one, the value is stale: Stop does nothing and every read says "ended".
//
// The first step of a task runs inside StartCoroutineEx; a task that ends there has already
// been notified when the call returns. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/resource_management/object_pool.h"
#include "app/schedulers/event_queue.h"
#include "app/schedulers/task_core.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"

class CoroutineMgr : public vorta::Behaviour {
 public:
  class PooledTask;
  class CoroutineEx;
  class CoroutineEvent;
  enum class CrNotifyKind : int { nkNone = 0, nkOk = 1, nkTimeOut = 2, nkBreak = 3, nkError = 4 };
  enum class CrExecKind : int { resBreak = 0, resContinue = 1, resError = 2, resPend = 3 };

 private:
  struct Traits {
    using Record = PooledTask;
    using Event = CoroutineEvent;
    static constexpr bool kLogBeforeMessage = false;
    static void Notify(Record& rec, artifact::tasks::EndKind kind);
    static void DropHandler(Record& rec) { rec.notify_ = nullptr; }
    static void Park(Event& event, Record& rec);
    static void Recycle(std::shared_ptr<Record> rec);
    static vorta::Enumerator DriverFor(const std::shared_ptr<Record>& rec,
                                       artifact::tasks::SchedulerCore<Traits>& core);
    static int Draw();
  };

 public:
  VORTA_OBJECT_TYPE("CoroutineMgr")

  static constexpr std::uint8_t max_delay = artifact::tasks::Budget::kMaxDelay;
  static constexpr int init_capacity = 512;
  static constexpr int capacity_add = 256;
  static constexpr int max_cached = 1024;

  // The pooled task record (internal to the scheduler).
  class PooledTask : public artifact::tasks::TaskState,
                     public std::enable_shared_from_this<PooledTask> {
   public:
    PooledTask() = default;
    // Clears the task's state for reuse (the pool's reset action).
    void Reset();

   private:
    friend class CoroutineMgr;
    std::uint64_t serial_ = 0;
    std::function<void(CoroutineEx, CrNotifyKind)> notify_;
    artifact::tasks::Driver<Traits> driver_;
  };

  // Handle of one started task.
  class CoroutineEx {
   public:
    CoroutineEx() = default;

    // Stop request: the task ends with nkBreak at its next step. Nothing once ended.
    void Stop() const;
    // Engine task of the current stretch, for other frame tasks to wait on; empty while
    // parked and once ended.
    vorta::FrameTask coroutine() const;
    // Message of the error that ended the task.
    std::string error() const;
    const void* CustomObj() const;
    // Game time since start / since the last step; 0 once ended.
    double ElapsedTime() const;
    double PendingTime() const;
    // Not ended and listed.
    bool IsRunning() const;
    // The value names a task that has been started (stale or not).
    bool IsEmpty() const { return serial_ == 0; }

    bool operator==(const CoroutineEx& o) const {
      return serial_ == o.serial_ && !task_.owner_before(o.task_) && !o.task_.owner_before(task_);
    }

   private:
    friend class CoroutineMgr;
    CoroutineEx(const std::shared_ptr<PooledTask>& task, std::uint64_t serial)
        : task_(task), serial_(serial) {}
    // The record while it still belongs to this task, else null.
    std::shared_ptr<PooledTask> Live() const;

    std::weak_ptr<PooledTask> task_;
    std::uint64_t serial_ = 0;
  };

  using CoroutineResNotify = std::function<void(CoroutineEx, CrNotifyKind)>;

  // First-in first-out queue of tasks parked on it.
  class CoroutineEvent {
   public:
    void PendCoroutine(CoroutineEx cex) { queue_.Pend(std::move(cex)); }
    // Resumes the oldest parked task; its next step runs inside the call.
    void TriggerOne();
    // Resumes the oldest min(queued, cnt), oldest first.
    void Trigger(int cnt);
    // Resumes the tasks queued when the call began, oldest first.
    void TriggerAll();
    // Forgets the queued tasks without resuming them (they stay listed and parked).
    void Reset() { queue_.Reset(); }
    int Count() const { return static_cast<int>(queue_.Count()); }

   private:
    artifact::tasks::EventQueue<CoroutineEx> queue_;
  };

  using CorExList = artifact::tasks::SlotList<PooledTask>;

  CoroutineMgr();
  ~CoroutineMgr() override;

  // The scheduler component; added to the manager object on first use and after it was
  // destroyed.
  static CoroutineMgr& Singleton();

  static CoroutineEx StartCoroutineEx(vorta::Enumerator routine, CoroutineResNotify notify,
                                      const void* custom, double timeout);
  static CoroutineEx StartCoroutineEx(vorta::Enumerator routine);
  static CoroutineEx StartCoroutineEx(vorta::Enumerator routine, double timeout);
  static CoroutineEx StartCoroutineEx(vorta::Enumerator routine, CoroutineResNotify notify);
  static CoroutineEx StartCoroutineEx(vorta::Enumerator routine, CoroutineResNotify notify,
                                      double timeout);
  static CoroutineEx StartCoroutineEx(vorta::Enumerator routine, CoroutineResNotify notify,
                                      const void* custom);

  // Listed tasks.
  static int CoroutineCount();
  // Records waiting in the pool.
  static int PoolCount();
  // The handle's task is listed in its slot.
  static bool IsExists(const CoroutineEx& cex);
  // fps <= 0 or maxcost <= 0 switches the budget off; else each frame after one longer than
  // 1/fps gives its tasks maxcost seconds of real time.
  static void SetCostTimeLimit(float fps, float maxcost);
  static void StopAllCoroutineEx();
  // Stops the tasks started with this very tag.
  static void StopAllCustomCoroutineEx(const void* custom);
  static void ResetCoroutineEx(PooledTask& cex) { cex.Reset(); }

  // The budget's uniform source of integers in [0, 3]; null restores the engine's random.
  static void SetRandomSource(std::function<int()> draw0to3);

  const CorExList& crouts() const { return core_.list(); }

  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroyed() override;

 private:
  static void Resume(const CoroutineEx& cex);

  artifact::tasks::SchedulerCore<Traits> core_;
};
