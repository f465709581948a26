#pragma once
// A stack of reusable heap objects with an optional limit, for callers that reset an object
// when they give it back (ResourceManagement::ObjectPool resets on reuse instead). New() pops
// an idle object unchanged, or creates one and runs the creation action on it; Store() runs
// the reset action and keeps the object, unless the limit of idle objects is reached, in which
// case the object is dropped untouched. Not synchronised: callers sharing a pool between
// threads lock around New and Store.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Kestrune::Utilities {

template <typename T>
class ObjectPool {
 public:
  using Action = std::function<void(T&)>;

  // maxCached of 0 or less means no limit.
  ObjectPool(int32_t initialBufferSize, int32_t maxCached, Action onReset = {},
             Action onCreate = {})
      : m_MaxCachedCount(maxCached),
        m_resetAction(std::move(onReset)),
        m_createAction(std::move(onCreate)) {
    if (initialBufferSize > 0) m_objectStack.reserve(static_cast<std::size_t>(initialBufferSize));
  }
  ObjectPool(int32_t initialBufferSize, Action onReset, Action onCreate = {})
      : ObjectPool(initialBufferSize, 0, std::move(onReset), std::move(onCreate)) {}
  ObjectPool(const ObjectPool&) = delete;
  ObjectPool& operator=(const ObjectPool&) = delete;

  std::unique_ptr<T> New() {
    if (!m_objectStack.empty()) {
      std::unique_ptr<T> object = std::move(m_objectStack.back());
      m_objectStack.pop_back();
      return object;
    }
    auto object = std::make_unique<T>();
    if (m_createAction) m_createAction(*object);
    return object;
  }

  // A null object is ignored.
  void Store(std::unique_ptr<T> object) {
    if (!object) return;
    if (m_MaxCachedCount > 0 && static_cast<int32_t>(m_objectStack.size()) >= m_MaxCachedCount)
      return;
    if (m_resetAction) m_resetAction(*object);
    m_objectStack.push_back(std::move(object));
  }

  int32_t Count() const { return static_cast<int32_t>(m_objectStack.size()); }

 private:
  std::vector<std::unique_ptr<T>> m_objectStack;
  int32_t m_MaxCachedCount;
  Action m_resetAction;
  Action m_createAction;
};

}  // namespace Kestrune::Utilities
