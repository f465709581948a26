#pragma once
// Frame-task routines.
//
// A routine is a C++20 coroutine returning Enumerator that `co_yield`s what it waits for:
//   co_yield nullptr;                  next frame (so does any Yield holding nothing)
//   co_yield WaitSeconds(1.5);         game time
//   co_yield WaitEndOfFrame();         after the frame's GUI pass
//   co_yield WaitPhysicsStep();        after the next physics step's callbacks
//   co_yield operation;                a std::shared_ptr to an Operation, until done
//   co_yield task;                     a FrameTask, until it ends
//   co_yield Other(args);              a nested routine: runs to its end, then this resumes
//   co_yield WaitUntil(pred);          a custom wait, polled once per frame
//   co_yield Yield::Object(ptr);       any other object: the engine waits one frame; own
//                                      schedulers may give it a meaning
// `co_await` is not available in routines.
//
// Enumerator also has the plain MoveNext()/Current()/TakeCurrent() face, so schedulers can
// step it themselves on any thread (one thread at a time). An exception thrown inside a routine
// is rethrown from MoveNext(). Hand-written enumerators implement IEnumerator.
//
// Keep co_yield operands simple (GCC 12): name class-type objects first and
// `co_yield std::move(x)`, no braced temporaries, no capturing lambda temporaries, no `?:`
// between class-type operands. Take routine parameters by value.
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "engine/tasks/frame_task.h"
#include "engine/tasks/operation.h"
#include "engine/types/errors.h"

namespace vorta {

class Yield;

// Hand-written enumerator.
class IEnumerator {
 public:
  virtual ~IEnumerator() = default;
  // Advances one step; false when finished.
  virtual bool MoveNext() = 0;
  // The value produced by the last MoveNext (nothing before the first).
  virtual const Yield& Current() const = 0;
  // Moves the current value out (needed for a nested Enumerator, which is move-only) and
  // leaves nothing in its place.
  virtual Yield TakeCurrent() = 0;
  // Throws NotSupportedError.
  virtual void Reset();
};

// Move-only handle owning a coroutine routine, or owning or borrowing a hand-written
// enumerator. Destroying it first clears the current value, then destroys the routine.
class Enumerator {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Enumerator() noexcept = default;
  explicit Enumerator(std::unique_ptr<IEnumerator> owned) noexcept;
  // Borrowed: `e` must outlive the Enumerator (lets pooled enumerators start without
  // allocating).
  static Enumerator Borrow(IEnumerator& e) noexcept;
  template <class T, class... A>
  static Enumerator Make(A&&... args) {
    return Enumerator(std::make_unique<T>(std::forward<A>(args)...));
  }

  Enumerator(Enumerator&& o) noexcept;
  Enumerator& operator=(Enumerator&& o) noexcept;
  Enumerator(const Enumerator&) = delete;
  Enumerator& operator=(const Enumerator&) = delete;
  ~Enumerator();

  bool MoveNext();
  const Yield& Current() const;
  Yield TakeCurrent();
  void Reset();

  // Holds a routine or enumerator (finished or not).
  bool IsValid() const noexcept { return coro_ || hand_; }
  explicit operator bool() const noexcept { return IsValid(); }
  // A coroutine that ran to its end (hand-written ones report false).
  bool IsFinished() const noexcept;
  // The hand-written enumerator, or null for a coroutine.
  IEnumerator* HandWritten() const noexcept { return hand_; }

 private:
  explicit Enumerator(Handle h) noexcept : coro_(h) {}
  void Release() noexcept;
  Handle coro_{};
  IEnumerator* hand_ = nullptr;
  bool owns_hand_ = false;
};

class WaitSeconds {
 public:
  explicit WaitSeconds(double seconds) : seconds_(seconds) {}
  double Seconds() const { return seconds_; }

 private:
  double seconds_;
};

class WaitEndOfFrame {
 public:
  WaitEndOfFrame() {}
};

class WaitPhysicsStep {
 public:
  WaitPhysicsStep() {}
};

// A wait polled once per frame until KeepWaiting() turns false. As an enumerator, MoveNext()
// returns the keep-waiting flag and Current() is nothing, so schedulers that step nested
// enumerators wait on it the same way.
class CustomWait : public IEnumerator {
 public:
  virtual bool KeepWaiting() = 0;
  bool MoveNext() override { return KeepWaiting(); }
  const Yield& Current() const override;
  Yield TakeCurrent() override;
};

// Waits until the condition is true.
class WaitUntil : public CustomWait {
 public:
  explicit WaitUntil(std::function<bool()> condition) : condition_(std::move(condition)) {}
  bool KeepWaiting() override { return !condition_(); }

 private:
  std::function<bool()> condition_;
};

// Waits while the condition is true.
class WaitWhile : public CustomWait {
 public:
  explicit WaitWhile(std::function<bool()> condition) : condition_(std::move(condition)) {}
  bool KeepWaiting() override { return condition_(); }

 private:
  std::function<bool()> condition_;
};

enum class YieldKind {
  Nothing,      // next frame
  Seconds,      // WaitSeconds
  EndOfFrame,   // WaitEndOfFrame
  PhysicsStep,  // WaitPhysicsStep
  Operation,    // an Operation until done
  Task,         // a FrameTask until it ends
  Nested,       // an Enumerator
  Custom,       // a CustomWait
  Object,       // any other object
};

// What a routine yields.
class Yield {
 public:
  Yield() noexcept {}
  Yield(std::nullptr_t) noexcept {}
  Yield(WaitSeconds w) : v_(w) {}
  Yield(WaitEndOfFrame w) : v_(w) {}
  Yield(WaitPhysicsStep w) : v_(w) {}
  Yield(FrameTask task) : v_(task) {}
  Yield(Enumerator&& nested) : v_(std::move(nested)) {}
  template <class Op>
  requires std::is_base_of_v<Operation, Op> Yield(std::shared_ptr<Op> op)
      : v_(OperationPtr(std::move(op))) {}
  template <class W>
  requires std::is_base_of_v<CustomWait, W> Yield(std::shared_ptr<W> wait)
      : v_(CustomPtr(std::move(wait))) {}
  // A custom wait by value is moved into a shared object.
  template <class W>
  requires(std::is_base_of_v<CustomWait, std::decay_t<W>> && !std::is_lvalue_reference_v<W>)
      Yield(W&& wait)
      : v_(CustomPtr(std::make_shared<std::decay_t<W>>(std::move(wait)))) {}

  // Any other object, shared or borrowed (a borrowed one must outlive the wait).
  template <class T>
  static Yield Object(std::shared_ptr<T> p) {
    Yield y;
    y.v_ = Other(std::shared_ptr<void>(std::move(p)), &typeid(T));
    return y;
  }
  template <class T>
  static Yield Object(T* p) {
    Yield y;
    y.v_ = Other(std::shared_ptr<void>(std::shared_ptr<void>(), static_cast<void*>(p)), &typeid(T));
    return y;
  }

  Yield(Yield&&) noexcept = default;
  Yield& operator=(Yield&&) noexcept = default;

  YieldKind Kind() const noexcept { return static_cast<YieldKind>(v_.index()); }
  bool IsNothing() const noexcept { return v_.index() == 0; }

  // Accessors; each is valid only for its kind (others give 0 / null / empty).
  double Seconds() const noexcept;
  Operation* GetOperation() const noexcept;
  const std::shared_ptr<Operation>& SharedOperation() const;
  FrameTask Task() const noexcept;
  Enumerator* Nested() noexcept;
  Enumerator TakeNested() noexcept;
  CustomWait* Custom() const noexcept;
  const std::shared_ptr<CustomWait>& SharedCustom() const;
  // The other object when it is exactly of type T, else null.
  template <class T>
  T* ObjectAs() const noexcept {
    auto* o = std::get_if<Other>(&v_);
    return o && *o->type == typeid(T) ? static_cast<T*>(o->ptr.get()) : nullptr;
  }
  const std::type_info* ObjectType() const noexcept {
    auto* o = std::get_if<Other>(&v_);
    return o ? o->type : nullptr;
  }
  void* ObjectPointer() const noexcept {
    auto* o = std::get_if<Other>(&v_);
    return o ? o->ptr.get() : nullptr;
  }

 private:
  class OperationPtr {
   public:
    explicit OperationPtr(std::shared_ptr<Operation> p) : ptr(std::move(p)) {}
    std::shared_ptr<Operation> ptr;
  };
  class CustomPtr {
   public:
    explicit CustomPtr(std::shared_ptr<CustomWait> p) : ptr(std::move(p)) {}
    std::shared_ptr<CustomWait> ptr;
  };
  class Other {
   public:
    Other(std::shared_ptr<void> p, const std::type_info* t) : ptr(std::move(p)), type(t) {}
    std::shared_ptr<void> ptr;
    const std::type_info* type;
  };
  // Order matches YieldKind.
  std::variant<std::monostate, WaitSeconds, WaitEndOfFrame, WaitPhysicsStep, OperationPtr,
               FrameTask, Enumerator, CustomPtr, Other>
      v_;
};

struct Enumerator::promise_type {
  promise_type() {}
  Yield current;
  std::exception_ptr error;

  Enumerator get_return_object() noexcept { return Enumerator(Handle::from_promise(*this)); }
  std::suspend_always initial_suspend() noexcept { return {}; }
  std::suspend_always final_suspend() noexcept { return {}; }
  template <class T>
  std::suspend_always yield_value(T&& value) {
    current = Yield(std::forward<T>(value));
    return {};
  }
  void return_void() noexcept {}
  void unhandled_exception() noexcept { error = std::current_exception(); }
  template <class U>
  void await_transform(U&&) = delete;
};

}  // namespace vorta
