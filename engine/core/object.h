#pragma once
// Base of every engine object, and the weak handle that code and scripts hold to one.
//
// An object is alive from construction until the engine destroys it (Destroy / DestroyNow) or
// its owner deletes it. A Ref<T> reads as absent from then on; using a dead Ref raises
// DeadObjectError instead of touching freed memory.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/types/errors.h"

namespace vorta {

// Declares the engine type name of a class (full name: namespace, '.', class name), readable
// statically and through Object::TypeName(). Put it in the public section of the class.
#define VORTA_OBJECT_TYPE(full_name)                                       \
  static constexpr std::string_view StaticTypeName() { return full_name; } \
  std::string_view TypeName() const override { return full_name; }

class Object;

namespace detail {
// Shared between an object and every handle to it; outlives the object.
struct ObjectLife {
  ObjectLife(Object* o) : object(o) {}
  Object* object;              // null once destroyed
  std::string_view type_name;  // kept for the error text after death
};
}  // namespace detail

class Object {
 public:
  explicit Object(std::string name = {});
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  static constexpr std::string_view StaticTypeName() { return "Vorta.Object"; }
  virtual std::string_view TypeName() const { return "Vorta.Object"; }

  virtual const std::string& Name() const { return name_; }
  virtual void SetName(std::string name) { name_ = std::move(name); }
  // Unique, positive, increasing over the process.
  int32_t InstanceId() const { return id_; }
  // True once the engine has destroyed the object (its handles read as absent).
  bool IsDestroyed() const { return life_->object == nullptr; }

  const std::shared_ptr<detail::ObjectLife>& Life() const { return life_; }

 protected:
  // Cuts every handle; called by the engine's destroy path and by ~Object.
  void MarkDestroyed();
  // What DestroyNow does to this kind of object; the base only cuts the handles (its owner
  // still deletes it). Scene objects and components detach and free themselves.
  virtual void EngineDestroy() { MarkDestroyed(); }
  friend void DestroyNow(Object* object);
  friend class SceneObject;
  friend class Player;
  // Set while the engine runs its destroy path, so a second destroy from a callback is ignored.
  bool engine_destroying_ = false;

 private:
  std::string name_;
  int32_t id_;
  std::shared_ptr<detail::ObjectLife> life_;
};

// Weak handle to an engine object. Tests false once the object is destroyed; ->, * and Get()
// on a dead or empty handle raise DeadObjectError.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}
  Ref(T* p) : ptr_(p) {
    if (p) life_ = static_cast<const Object*>(p)->Life();
  }
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
  noexcept : life_(other.LifeBlock()), ptr_(other.GetOrNull()) {
    if (!ptr_) life_.reset();
  }

  bool IsAlive() const noexcept { return ptr_ && life_ && life_->object; }
  explicit operator bool() const noexcept { return IsAlive(); }

  // The object, or null when empty or destroyed.
  T* GetOrNull() const noexcept { return IsAlive() ? ptr_ : nullptr; }
  T* Get() const {
    if (!IsAlive()) throw DeadObjectError(life_ ? life_->type_name : T::StaticTypeName());
    return ptr_;
  }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }

  // Dynamic cast to another engine type; empty when dead or not of that type.
  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(GetOrNull()));
  }

  void Reset() noexcept {
    life_.reset();
    ptr_ = nullptr;
  }

  // Identity: two handles to the same object are equal, alive or not.
  template <class U>
  bool operator==(const Ref<U>& o) const noexcept {
    return life_ == o.LifeBlock();
  }
  // Compares with null as "absent": a destroyed object equals nullptr.
  bool operator==(std::nullptr_t) const noexcept { return !IsAlive(); }

  const std::shared_ptr<detail::ObjectLife>& LifeBlock() const noexcept { return life_; }

 private:
  std::shared_ptr<detail::ObjectLife> life_;
  T* ptr_ = nullptr;
};

// Ends an object at the end of the current frame (scene objects with their children and
// components, components alone). Safe to call more than once.
void Destroy(Object* object);
// Ends an object at once: destroy callbacks run inside the call. Never call it on a behaviour
// from inside one of its own tasks; use Destroy.
void DestroyNow(Object* object);

}  // namespace vorta
