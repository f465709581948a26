#pragma once
// Pool of reusable heap objects for the main thread (not synchronised).
//
// New() hands out an idle object after running the reset action on it, or creates one by
// default construction and runs the one-time action on it. Store() keeps the object for reuse
// unless maxCached idle objects are already held, in which case the object is dropped; nothing
// runs on store. Holder is the owning pointer the pool keeps and hands out: std::unique_ptr<T>
// by default, std::shared_ptr<T> when callers keep weak references to pooled objects.
#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace ResourceManagement {

template <class T, class Holder = std::unique_ptr<T>>
class ObjectPool {
 public:
  using Action = std::function<void(T&)>;

  explicit ObjectPool(std::size_t initialBufferSize = 0, std::size_t maxCached = 0,
                      Action resetAction = {}, Action onetimeInitAction = {})
      : max_cached_(maxCached),
        reset_(std::move(resetAction)),
        onetime_init_(std::move(onetimeInitAction)) {
    idle_.reserve(initialBufferSize);
  }

  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;
  ObjectPool(ObjectPool&&) = default;
  ObjectPool& operator=(ObjectPool&&) = default;

  Holder New() {
    if (!idle_.empty()) {
      Holder obj = std::move(idle_.back());
      idle_.pop_back();
      if (reset_) reset_(*obj);
      return obj;
    }
    Holder obj = Make();
    if (onetime_init_) onetime_init_(*obj);
    return obj;
  }

  // A null object is ignored.
  void Store(Holder obj) {
    if (!obj) return;
    if (max_cached_ > 0 && idle_.size() >= max_cached_) return;
    idle_.push_back(std::move(obj));
  }

  std::size_t Count() const { return idle_.size(); }

 private:
  static Holder Make() {
    if constexpr (std::is_same_v<Holder, std::shared_ptr<T>>) {
      return std::make_shared<T>();
    } else {
      return Holder(new T());
    }
  }

  std::size_t max_cached_;
  Action reset_;
  Action onetime_init_;
  std::vector<Holder> idle_;
};

}  // namespace ResourceManagement
