/*
 * Runs each task on a fresh shared record: Start fills the record and hands it to the core, which
 * lists it, runs the first step and calls back through Traits to build drivers, park on events and
 * report the end. The static functions reach one component through a file-wide reference, and most
 * create it when there is none. Events queue the records themselves, and a trigger goes back
 * through the scheduler stored in the record.
 */
#include "app/schedulers/coroutines.h"

#include <exception>
#include <utility>

#include "engine/core/clock.h"
#include "engine/core/main_thread.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"

namespace {
vorta::Ref<Coroutines> g_instance;
std::function<int()> g_draw;
}  // namespace

double Coroutines::CoroutineInfo::elapsedTime() const {
  return ElapsedTime(vorta::Clock::GameTime());
}

double Coroutines::CoroutineInfo::PendingTime() const {
  // The qualifier is needed because this method's own name hides the base overload that takes the
  // time.
  return TaskState::PendingTime(vorta::Clock::GameTime());
}

// ---- events

void Coroutines::CoroutineEvent::Continue() { queue_.TriggerOne(&Coroutines::Resume); }

void Coroutines::CoroutineEvent::Continue(int count) {
  // A negative count cast to size_t would become huge and resume the whole queue.
  if (count <= 0) return;
  queue_.Trigger(static_cast<std::size_t>(count), &Coroutines::Resume);
}

void Coroutines::CoroutineEvent::ContinueAll() { queue_.TriggerAll(&Coroutines::Resume); }

// A queued record that has ended meanwhile uses up its trigger without running anything. A parked
// task meets its stop request or time-out only in the step started here.
void Coroutines::Resume(const std::shared_ptr<CoroutineInfo>& info) {
  if (!info) return;
  if (Coroutines* owner = info->scheduler_.GetOrNull()) owner->core_.Resume(info);
}

// ---- scheduler hooks

void Coroutines::Traits::Notify(Record& rec, artifact::tasks::EndKind kind) {
  if (!rec.notifyHandler) return;
  // Moving the handler out first means it runs at most once and its captures die on return. The
  // record is already marked ended but still listed, so inside the handler IsRunning is false
  // while Exist can be true. Catching errors lets the core go on to unlist the record.
  auto handler = std::move(rec.notifyHandler);
  rec.notifyHandler = nullptr;
  try {
    handler(rec.shared_from_this(), static_cast<ENotifyCause>(kind));
  } catch (const std::exception& e) {
    vorta::EngineLog::Write(vorta::LogLevel::Error, e.what());
  } catch (...) {
    vorta::EngineLog::Write(vorta::LogLevel::Error, "unknown error in a task's completion handler");
  }
}

void Coroutines::Traits::Park(Event& event, Record& rec) { event.Pending(rec.shared_from_this()); }

// Letting the parameter go drops the list's reference; the record lives on while a caller or event
// holds it.
void Coroutines::Traits::Recycle(std::shared_ptr<Record>) {}

vorta::Enumerator Coroutines::Traits::DriverFor(const std::shared_ptr<Record>& rec,
                                                artifact::tasks::SchedulerCore<Traits>& core) {
  return vorta::Enumerator::Make<artifact::tasks::Driver<Traits>>(core, rec);
}

int Coroutines::Traits::Draw() { return g_draw ? g_draw() : vorta::Random::Int(0, 4); }

// ---- component

Coroutines::Coroutines() : core_(*this, CAPACITY_DEFAULT_SIZE, CAPACITY_ADD_SIZE) {}

Coroutines::~Coroutines() {
  // After OnDestroyed this finds an empty list.
  core_.Abandon();
  if (g_instance.GetOrNull() == this) g_instance.Reset();
}

void Coroutines::OnCreate() {
  g_instance = this;
  core_.MarkStart();
}

void Coroutines::OnStart() { core_.MarkStart(); }
void Coroutines::OnDestroyed() { core_.Abandon(); }
void Coroutines::OnUpdate() { core_.FrameUpdate(); }

Coroutines& Coroutines::instance() {
  if (Coroutines* live = g_instance.GetOrNull()) return *live;
  vorta::SceneObject* obj = vorta::SceneObject::Create("Coroutines");
  obj->SetPersistent(true);
  Coroutines* created = obj->CreateComponent<Coroutines>();
  g_instance = created;
  return *created;
}

std::shared_ptr<Coroutines::CoroutineInfo> Coroutines::Start(vorta::Enumerator routine,
                                                             CoroutineNotify notifyHandler,
                                                             const void* sender, double timeOut) {
  VORTA_ASSERT_MAIN_THREAD("Coroutines::Start");
  Coroutines& self = instance();
  auto info = std::make_shared<CoroutineInfo>();
  // Handler and scheduler must be set before Launch, whose first step may already end the task or
  // park it. With timeOut 5 at game time 10 the deadline is 15, and a step at exactly 15 still
  // runs.
  info->notifyHandler = std::move(notifyHandler);
  info->scheduler_ = &self;
  self.core_.Launch(info, std::move(routine), sender, timeOut);
  return info;
}

std::shared_ptr<Coroutines::CoroutineInfo> Coroutines::Start(vorta::Enumerator routine) {
  return Start(std::move(routine), nullptr, nullptr, 0);
}

std::shared_ptr<Coroutines::CoroutineInfo> Coroutines::Start(vorta::Enumerator routine,
                                                             double timeout) {
  return Start(std::move(routine), nullptr, nullptr, timeout);
}

std::shared_ptr<Coroutines::CoroutineInfo> Coroutines::Start(vorta::Enumerator routine,
                                                             CoroutineNotify notifyHandler) {
  return Start(std::move(routine), std::move(notifyHandler), nullptr, 0);
}

std::shared_ptr<Coroutines::CoroutineInfo> Coroutines::Start(vorta::Enumerator routine,
                                                             CoroutineNotify notifyHandler,
                                                             double timeOut) {
  return Start(std::move(routine), std::move(notifyHandler), nullptr, timeOut);
}

std::shared_ptr<Coroutines::CoroutineInfo> Coroutines::Start(vorta::Enumerator routine,
                                                             CoroutineNotify notifyHandler,
                                                             const void* sender) {
  return Start(std::move(routine), std::move(notifyHandler), sender, 0);
}

int Coroutines::coroutineCount() { return instance().core_.list().count(); }

// Unlike coroutineCount, this does not create a component.
bool Coroutines::Exist(const std::shared_ptr<CoroutineInfo>& info) {
  Coroutines* live = g_instance.GetOrNull();
  return info && live && live->core_.list().InList(info.get());
}

void Coroutines::SetCostTimeLimit(float fps, float maxCost) {
  instance().core_.budget().SetCostTimeLimit(fps, maxCost);
}

void Coroutines::StopCoroutine() { instance().core_.StopAll(); }

// A null sender matches every task started without one.
void Coroutines::StopCoroutine(const void* sender) { instance().core_.StopAll(sender); }

void Coroutines::SetRandomSource(std::function<int()> draw0to3) { g_draw = std::move(draw0to3); }
