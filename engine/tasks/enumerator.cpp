/*
 * Steps routines through one handle, whether the body is a coroutine or a hand-written enumerator.
 * MoveNext drops the previous value and resumes the coroutine, whose co_yield stores a new Yield
 * in the promise; Current reads that value and TakeCurrent moves it out. The Yield accessors test
 * the variant with get_if, so asking for the wrong kind gives an empty result instead of an
 * exception.
 */
#include "engine/tasks/enumerator.h"

namespace vorta {
namespace {
// Allocated once and not deleted, so the returned reference stays valid even while static objects
// are destroyed at exit.
const Yield& NothingYield() {
  static const Yield* nothing = new Yield();
  return *nothing;
}
const std::shared_ptr<Operation> kNoOperation;
const std::shared_ptr<CustomWait> kNoCustom;
}  // namespace

void IEnumerator::Reset() { throw NotSupportedError("Reset is not supported by enumerators"); }

const Yield& CustomWait::Current() const { return NothingYield(); }
Yield CustomWait::TakeCurrent() { return Yield(); }

// A null pointer gives an Enumerator that owns nothing and is not valid. The test of hand_ relies
// on hand_ being declared, and so initialised, before owns_hand_.
Enumerator::Enumerator(std::unique_ptr<IEnumerator> owned) noexcept
    : hand_(owned.release()), owns_hand_(hand_ != nullptr) {}

Enumerator Enumerator::Borrow(IEnumerator& e) noexcept {
  Enumerator out;
  out.hand_ = &e;
  out.owns_hand_ = false;
  return out;
}

Enumerator::Enumerator(Enumerator&& o) noexcept
    : coro_(std::exchange(o.coro_, {})),
      hand_(std::exchange(o.hand_, nullptr)),
      owns_hand_(std::exchange(o.owns_hand_, false)) {}

Enumerator& Enumerator::operator=(Enumerator&& o) noexcept {
  if (this != &o) {
    Release();
    coro_ = std::exchange(o.coro_, {});
    hand_ = std::exchange(o.hand_, nullptr);
    owns_hand_ = std::exchange(o.owns_hand_, false);
  }
  return *this;
}

Enumerator::~Enumerator() { Release(); }

void Enumerator::Release() noexcept {
  if (coro_) {
    // A parked nested child dies before the locals of this frame it may refer to.
    coro_.promise().current = Yield();
    coro_.destroy();
    coro_ = {};
  }
  if (hand_ && owns_hand_) delete hand_;
  hand_ = nullptr;
  owns_hand_ = false;
}

bool Enumerator::MoveNext() {
  if (hand_) return hand_->MoveNext();
  if (!coro_ || coro_.done()) return false;
  auto& p = coro_.promise();
  // Clearing first destroys a nested child still held here before the routine runs on.
  p.current = Yield();
  coro_.resume();
  if (p.error) {
    // The throw has already brought the coroutine to its final suspend point, so done() holds and
    // the next MoveNext returns false; the exchange keeps the error from being thrown twice.
    auto e = std::exchange(p.error, nullptr);
    std::rethrow_exception(e);
  }
  return !coro_.done();
}

const Yield& Enumerator::Current() const {
  if (hand_) return hand_->Current();
  if (!coro_) return NothingYield();
  return coro_.promise().current;
}

Yield Enumerator::TakeCurrent() {
  if (hand_) return hand_->TakeCurrent();
  if (!coro_) return Yield();
  return std::exchange(coro_.promise().current, Yield());
}

void Enumerator::Reset() {
  if (hand_) {
    hand_->Reset();
    return;
  }
  throw NotSupportedError("Reset is not supported by routines");
}

bool Enumerator::IsFinished() const noexcept { return coro_ && coro_.done(); }

double Yield::Seconds() const noexcept {
  auto* w = std::get_if<WaitSeconds>(&v_);
  return w ? w->Seconds() : 0.0;
}

Operation* Yield::GetOperation() const noexcept {
  auto* o = std::get_if<OperationPtr>(&v_);
  return o ? o->ptr.get() : nullptr;
}

const std::shared_ptr<Operation>& Yield::SharedOperation() const {
  auto* o = std::get_if<OperationPtr>(&v_);
  return o ? o->ptr : kNoOperation;
}

FrameTask Yield::Task() const noexcept {
  auto* t = std::get_if<FrameTask>(&v_);
  return t ? *t : FrameTask();
}

Enumerator* Yield::Nested() noexcept { return std::get_if<Enumerator>(&v_); }

Enumerator Yield::TakeNested() noexcept {
  auto* e = std::get_if<Enumerator>(&v_);
  if (!e) return Enumerator();
  Enumerator out = std::move(*e);
  // A moved-from Enumerator would still read as kind Nested, so the variant is set back to
  // nothing.
  v_ = std::monostate();
  return out;
}

CustomWait* Yield::Custom() const noexcept {
  auto* c = std::get_if<CustomPtr>(&v_);
  return c ? c->ptr.get() : nullptr;
}

const std::shared_ptr<CustomWait>& Yield::SharedCustom() const {
  auto* c = std::get_if<CustomPtr>(&v_);
  return c ? c->ptr : kNoCustom;
}

}  // namespace vorta
