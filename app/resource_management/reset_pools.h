#pragma once
// Pools with reset rules, for the main thread (not synchronised).
//
// ObjectPoolWithReset: an unbounded ObjectPool whose objects reset themselves (IResetable) on
// reuse, before the pool's reset action runs.
// ObjectPoolWithCollectiveReset: hands out the objects it owns in order and takes none back one
// by one; ResetAll() makes every one of them available again, in the same order.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/resource_management/object_pool.h"

namespace ResourceManagement {

class IResetable {
 public:
  virtual ~IResetable() = default;
  virtual void Reset() = 0;
};

template <class T>
class ObjectPoolWithReset {
  static_assert(std::is_base_of_v<IResetable, T>, "T implements IResetable");

 public:
  using Action = typename ObjectPool<T>::Action;

  explicit ObjectPoolWithReset(std::size_t initialBufferSize = 0, Action resetAction = {},
                               Action onetimeInitAction = {})
      : pool_(initialBufferSize, 0, ResetThen(std::move(resetAction)),
              std::move(onetimeInitAction)) {}

  std::unique_ptr<T> New() { return pool_.New(); }
  // A null object is ignored.
  void Store(std::unique_ptr<T> obj) { pool_.Store(std::move(obj)); }
  std::size_t Count() const { return pool_.Count(); }

 private:
  static Action ResetThen(Action resetAction) {
    return [action = std::move(resetAction)](T& obj) {
      obj.Reset();
      if (action) action(obj);
    };
  }

  ObjectPool<T> pool_;
};

template <class T>
class ObjectPoolWithCollectiveReset {
 public:
  using Action = typename ObjectPool<T>::Action;

  explicit ObjectPoolWithCollectiveReset(std::size_t initialBufferSize = 0, Action resetAction = {},
                                         Action onetimeInitAction = {})
      : m_resetAction(std::move(resetAction)), m_onetimeInitAction(std::move(onetimeInitAction)) {
    m_objectList.reserve(initialBufferSize);
  }

  ObjectPoolWithCollectiveReset(const ObjectPoolWithCollectiveReset&) = delete;
  ObjectPoolWithCollectiveReset& operator=(const ObjectPoolWithCollectiveReset&) = delete;

  // The next object in order: a kept one after the reset action, else a new one after the
  // one-time action. It stays the pool's; it is valid until the pool is destroyed.
  T& New() {
    T* obj;
    if (m_nextAvailableIndex < m_objectList.size()) {
      obj = m_objectList[m_nextAvailableIndex].get();
      if (m_resetAction) m_resetAction(*obj);
    } else {
      m_objectList.push_back(std::make_unique<T>());
      obj = m_objectList.back().get();
      if (m_onetimeInitAction) m_onetimeInitAction(*obj);
    }
    ++m_nextAvailableIndex;
    return *obj;
  }

  void ResetAll() { m_nextAvailableIndex = 0; }

  // Objects made so far.
  std::size_t Count() const { return m_objectList.size(); }

 private:
  std::vector<std::unique_ptr<T>> m_objectList;
  std::size_t m_nextAvailableIndex = 0;
  Action m_resetAction;
  Action m_onetimeInitAction;
};

}  // namespace ResourceManagement
