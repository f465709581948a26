/*
 * Runs coroutines on a manager component that is created on demand and drives a scheduler core
 * once per update. A start takes a record from a shared pool, stamps it with a new serial and
 * launches it in the core, which calls back through Traits to notify, park and recycle. Callers
 * hold a handle of weak pointer plus serial, so a handle to a reused record goes dead instead of
 * reaching the new task. Pool, serial counter and manager reference are globals without locks,
 * hence the main-thread check on starting.
 */
#include "app/schedulers/coroutine_mgr.h"

#include <exception>
#include <utility>

#include "app/debug_log/d.h"
#include "app/resource_management/manager_object.h"
#include "engine/core/clock.h"
#include "engine/core/main_thread.h"
#include "engine/core/random.h"

namespace {

using Pool = ResourceManagement::ObjectPool<CoroutineMgr::PooledTask,
                                            std::shared_ptr<CoroutineMgr::PooledTask>>;

// Built on first use and separate from the manager, so pooled records can serve a manager created
// later. The callback clears a record through ResetCoroutineEx.
Pool& TaskPool() {
  static Pool pool(CoroutineMgr::init_capacity, CoroutineMgr::max_cached,
                   [](CoroutineMgr::PooledTask& t) { CoroutineMgr::ResetCoroutineEx(t); });
  return pool;
}

vorta::Ref<CoroutineMgr> g_mgr;
// Empty means that the engine's random source is used.
std::function<int()> g_draw;
// Incremented before use, so the first task gets 1 and 0 stays free to mark an empty handle.
std::uint64_t g_serial = 0;

}  // namespace

// ---- PooledTask and its handle

void CoroutineMgr::PooledTask::Reset() {
  Clear();
  // Drops the handler and with it whatever it captured, so a pooled record does not keep those
  // objects alive.
  notify_ = nullptr;
}

std::shared_ptr<CoroutineMgr::PooledTask> CoroutineMgr::CoroutineEx::Live() const {
  if (serial_ == 0) return nullptr;
  std::shared_ptr<PooledTask> t = task_.lock();
  // The record may still exist but serve another task. If a handle holds serial 5 and the record
  // was started again as 9, the handle is dead.
  if (!t || t->serial_ != serial_) return nullptr;
  return t;
}

void CoroutineMgr::CoroutineEx::Stop() const {
  // Only sets a flag, leaving the actual ending to the scheduler. A dead handle or an ended task
  // is left alone.
  if (auto t = Live(); t && !t->ended) t->stopped = true;
}

vorta::FrameTask CoroutineMgr::CoroutineEx::coroutine() const {
  // The accessors take the shared pointer once, which keeps the record alive while it is read.
  // Dead handles yield an empty task, an empty string, null or 0, so a zero time does not tell a
  // new task from a dead handle.
  auto t = Live();
  return t ? t->crout : vorta::FrameTask();
}

std::string CoroutineMgr::CoroutineEx::error() const {
  auto t = Live();
  return t ? t->error : std::string();
}

const void* CoroutineMgr::CoroutineEx::CustomObj() const {
  auto t = Live();
  return t ? t->custom : nullptr;
}

double CoroutineMgr::CoroutineEx::ElapsedTime() const {
  auto t = Live();
  return t ? t->ElapsedTime(vorta::Clock::GameTime()) : 0;
}

double CoroutineMgr::CoroutineEx::PendingTime() const {
  auto t = Live();
  return t ? t->PendingTime(vorta::Clock::GameTime()) : 0;
}

bool CoroutineMgr::CoroutineEx::IsRunning() const {
  auto t = Live();
  return t && t->IsRunning();
}

// ---- events

void CoroutineMgr::CoroutineEvent::TriggerOne() { queue_.TriggerOne(&CoroutineMgr::Resume); }

void CoroutineMgr::CoroutineEvent::Trigger(int cnt) {
  // The guard must come before the cast: -1 as size_t would be the largest possible count and
  // release all waiters.
  if (cnt <= 0) return;
  queue_.Trigger(static_cast<std::size_t>(cnt), &CoroutineMgr::Resume);
}

void CoroutineMgr::CoroutineEvent::TriggerAll() { queue_.TriggerAll(&CoroutineMgr::Resume); }

void CoroutineMgr::Resume(const CoroutineEx& cex) {
  // A waiter may have ended and its record been reused while it was queued; Live filters that out.
  // The manager is looked up without creating one, as a new one would not hold the task.
  auto t = cex.Live();
  CoroutineMgr* mgr = g_mgr.GetOrNull();
  if (t && mgr) mgr->core_.Resume(t);
}

// ---- scheduler hooks

void CoroutineMgr::Traits::Notify(Record& rec, artifact::tasks::EndKind kind) {
  if (!rec.notify_) return;
  // The handler may start tasks or drop the last copy of itself: call a moved-out copy.
  auto notify = std::move(rec.notify_);
  // A moved-from std::function has an unspecified state. Clearing it makes a second notification
  // for the same start return at the check above.
  rec.notify_ = nullptr;
  try {
    // The cast requires CrNotifyKind to keep the same numeric values as EndKind. Exceptions from
    // the handler are logged here and do not reach the scheduler.
    notify(CoroutineEx(rec.shared_from_this(), rec.serial_), static_cast<CrNotifyKind>(kind));
  } catch (const std::exception& e) {
    D::Log("{0}", e.what());
  } catch (...) {
    D::Log("unknown error in a task's completion handler");
  }
}

void CoroutineMgr::Traits::Park(Event& event, Record& rec) {
  // Queues a handle rather than the record itself, so waiting on an event does not keep a finished
  // task's record alive.
  event.PendCoroutine(CoroutineEx(rec.shared_from_this(), rec.serial_));
}

void CoroutineMgr::Traits::Recycle(std::shared_ptr<Record> rec) {
  TaskPool().Store(std::move(rec));
}

vorta::Enumerator CoroutineMgr::Traits::DriverFor(const std::shared_ptr<Record>& rec,
                                                  artifact::tasks::SchedulerCore<Traits>& core) {
  // The driver is a member of the record, so it is bound to this core and record before being lent
  // out.
  rec->driver_.Bind(core, *rec);
  return vorta::Enumerator::Borrow(rec->driver_);
}

// Must yield 0 to 3 for the budget's skip rule. With a skip counter of 2 only a draw of 3 skips,
// one chance in four; with 1, draws of 2 and 3 do.
int CoroutineMgr::Traits::Draw() { return g_draw ? g_draw() : vorta::Random::Int(0, 4); }

// ---- component

CoroutineMgr::CoroutineMgr() : core_(*this, init_capacity, capacity_add) {}

CoroutineMgr::~CoroutineMgr() {
  core_.Abandon();
  // The comparison keeps a dying manager from clearing the reference to a newer one.
  if (g_mgr.GetOrNull() == this) g_mgr.Reset();
}

void CoroutineMgr::OnCreate() { core_.MarkStart(); }
void CoroutineMgr::OnStart() { core_.MarkStart(); }
void CoroutineMgr::OnDestroyed() { core_.Abandon(); }
void CoroutineMgr::OnUpdate() { core_.FrameUpdate(); }

CoroutineMgr& CoroutineMgr::Singleton() {
  // A manager that is gone is replaced on the next call. Counting, stopping all and setting the
  // budget come through here too, so they can create a manager as a side effect.
  if (CoroutineMgr* live = g_mgr.GetOrNull()) return *live;
  CoroutineMgr* created = ResourceManagement::ManagerObject::AddManager<CoroutineMgr>();
  g_mgr = created;
  return *created;
}

CoroutineMgr::CoroutineEx CoroutineMgr::StartCoroutineEx(vorta::Enumerator routine,
                                                         CoroutineResNotify notify,
                                                         const void* custom, double timeout) {
  VORTA_ASSERT_MAIN_THREAD("CoroutineMgr::StartCoroutineEx");
  CoroutineMgr& mgr = Singleton();
  std::shared_ptr<PooledTask> task = TaskPool().New();
  // The new serial cuts off handles left from the record's earlier use.
  task->serial_ = ++g_serial;
  task->notify_ = std::move(notify);
  // Made before Launch, so the handle keeps this start's serial whatever happens to the record
  // during the launch.
  CoroutineEx handle(task, task->serial_);
  mgr.core_.Launch(task, std::move(routine), custom, timeout);
  return handle;
}

CoroutineMgr::CoroutineEx CoroutineMgr::StartCoroutineEx(vorta::Enumerator routine) {
  return StartCoroutineEx(std::move(routine), nullptr, nullptr, 0);
}

CoroutineMgr::CoroutineEx CoroutineMgr::StartCoroutineEx(vorta::Enumerator routine,
                                                         double timeout) {
  return StartCoroutineEx(std::move(routine), nullptr, nullptr, timeout);
}

CoroutineMgr::CoroutineEx CoroutineMgr::StartCoroutineEx(vorta::Enumerator routine,
                                                         CoroutineResNotify notify) {
  return StartCoroutineEx(std::move(routine), std::move(notify), nullptr, 0);
}

CoroutineMgr::CoroutineEx CoroutineMgr::StartCoroutineEx(vorta::Enumerator routine,
                                                         CoroutineResNotify notify,
                                                         double timeout) {
  return StartCoroutineEx(std::move(routine), std::move(notify), nullptr, timeout);
}

CoroutineMgr::CoroutineEx CoroutineMgr::StartCoroutineEx(vorta::Enumerator routine,
                                                         CoroutineResNotify notify,
                                                         const void* custom) {
  return StartCoroutineEx(std::move(routine), std::move(notify), custom, 0);
}

int CoroutineMgr::CoroutineCount() { return Singleton().core_.list().count(); }

int CoroutineMgr::PoolCount() { return static_cast<int>(TaskPool().Count()); }

bool CoroutineMgr::IsExists(const CoroutineEx& cex) {
  auto t = cex.Live();
  CoroutineMgr* mgr = g_mgr.GetOrNull();
  // A live handle is not enough, since a finished record keeps its serial until reuse; the task
  // must also be in the current manager's list.
  return t && mgr && mgr->core_.list().InList(t.get());
}

void CoroutineMgr::SetCostTimeLimit(float fps, float maxcost) {
  // For example, fps 30 and maxcost 0.005 limit tasks to 5 ms in a frame that follows one longer
  // than 1/30 s. Zero or less in either argument switches the limit off.
  Singleton().core_.budget().SetCostTimeLimit(fps, maxcost);
}

void CoroutineMgr::StopAllCoroutineEx() { Singleton().core_.StopAll(); }

void CoroutineMgr::StopAllCustomCoroutineEx(const void* custom) {
  Singleton().core_.StopAll(custom);
}

// Passing an empty function returns to the engine's random source.
void CoroutineMgr::SetRandomSource(std::function<int()> draw0to3) { g_draw = std::move(draw0to3); }
