#pragma once
// Coroutines: the second frame-task scheduler, with the task model, completion kinds, nesting,
// events and budget of CoroutineMgr (task_core.h) but no pooling: each Start makes a
// CoroutineInfo that stays readable after its task has ended. It lives on its own scene object
// "Coroutines", which is kept across scene loads so that running tasks are not cut off by one.
// Errors raised by completion handlers are logged at error level whatever the debug switch.
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/schedulers/event_queue.h"
#include "app/schedulers/task_core.h"
#include "engine/core/component.h"
#include "engine/core/object.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"

class Coroutines : public vorta::Behaviour {
 public:
  class CoroutineInfo;
  class CoroutineEvent;
  enum class ENotifyCause : int { None = 0, Ok = 1, TimeOut = 2, Break = 3, Error = 4 };
  enum class EExecuteState : int { Break = 0, Continue = 1, Error = 2, Pending = 3 };

 private:
  struct Traits {
    using Record = CoroutineInfo;
    using Event = CoroutineEvent;
    static constexpr bool kLogBeforeMessage = true;
    static void Notify(Record& rec, artifact::tasks::EndKind kind);
    static void DropHandler(Record& rec) { rec.notifyHandler = nullptr; }
    static void Park(Event& event, Record& rec);
    static void Recycle(std::shared_ptr<Record> rec);
    static vorta::Enumerator DriverFor(const std::shared_ptr<Record>& rec,
                                       artifact::tasks::SchedulerCore<Traits>& core);
    static int Draw();
  };

 public:
  VORTA_OBJECT_TYPE("Coroutines")

  static constexpr std::uint8_t MAX_DELAY_TIMES = artifact::tasks::Budget::kMaxDelay;
  static constexpr int CAPACITY_DEFAULT_SIZE = 128;
  static constexpr int CAPACITY_ADD_SIZE = 128;

  using CoroutineNotify = std::function<void(const std::shared_ptr<CoroutineInfo>&, ENotifyCause)>;

  // One started task; never reused.
  class CoroutineInfo : public artifact::tasks::TaskState,
                        public std::enable_shared_from_this<CoroutineInfo> {
   public:
    CoroutineInfo() = default;

    vorta::FrameTask coroutine() const { return crout; }
    void set_coroutine(vorta::FrameTask task) { crout = task; }
    const void* sender() const { return custom; }
    void set_sender(const void* s) { custom = s; }
    const std::string& errorMessage() const { return error; }
    void set_errorMessage(std::string message) { error = std::move(message); }

    // Game time since start / since the last step; 0 once ended.
    double elapsedTime() const;
    double PendingTime() const;
    // IsRunning (from TaskState): not ended and listed.
    // Stop request: the task ends with Break at its next step. Nothing once ended.
    void Stop() {
      if (!ended) stopped = true;
    }

   private:
    friend class Coroutines;
    CoroutineNotify notifyHandler;
    vorta::Ref<Coroutines> scheduler_;  // the component whose list holds it
  };

  // First-in first-out queue of tasks parked on it. A trigger resumes each task on the
  // component that started it.
  class CoroutineEvent {
   public:
    void Pending(std::shared_ptr<CoroutineInfo> info) { queue_.Pend(std::move(info)); }
    void Continue();
    void Continue(int count);
    void ContinueAll();
    void Clear() { queue_.Reset(); }
    int Count() const { return static_cast<int>(queue_.Count()); }

   private:
    artifact::tasks::EventQueue<std::shared_ptr<CoroutineInfo>> queue_;
  };

  using CoroutineList = artifact::tasks::SlotList<CoroutineInfo>;

  Coroutines();
  ~Coroutines() override;

  // The live component; when none, a new persistent scene object "Coroutines" with one.
  static Coroutines& instance();

  static std::shared_ptr<CoroutineInfo> Start(vorta::Enumerator routine,
                                              CoroutineNotify notifyHandler, const void* sender,
                                              double timeOut);
  static std::shared_ptr<CoroutineInfo> Start(vorta::Enumerator routine);
  static std::shared_ptr<CoroutineInfo> Start(vorta::Enumerator routine, double timeout);
  static std::shared_ptr<CoroutineInfo> Start(vorta::Enumerator routine,
                                              CoroutineNotify notifyHandler);
  static std::shared_ptr<CoroutineInfo> Start(vorta::Enumerator routine,
                                              CoroutineNotify notifyHandler, double timeOut);
  static std::shared_ptr<CoroutineInfo> Start(vorta::Enumerator routine,
                                              CoroutineNotify notifyHandler, const void* sender);

  static int coroutineCount();
  // The info sits in its slot of the current instance's list.
  static bool Exist(const std::shared_ptr<CoroutineInfo>& info);
  static void SetCostTimeLimit(float fps, float maxCost);
  static void StopCoroutine();
  // Stops the tasks started with this very sender.
  static void StopCoroutine(const void* sender);

  // The budget's uniform source of integers in [0, 3]; null restores the engine's random.
  static void SetRandomSource(std::function<int()> draw0to3);

  const CoroutineList& coroutineList() const { return core_.list(); }

  void OnCreate() override;
  void OnStart() override;
  void OnUpdate() override;
  void OnDestroyed() override;

 private:
  static void Resume(const std::shared_ptr<CoroutineInfo>& info);

  artifact::tasks::SchedulerCore<Traits> core_;
};
