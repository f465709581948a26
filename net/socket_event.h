#pragma once
// SocketEvent: a multicast delegate that may be raised on one thread while handlers are added
// or removed on another. Each change replaces the handler list; a raise runs the list it found
// when it began. A handler that throws is logged and the others still run.
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/event.h"

namespace artifact::net {

template <class Delegate>
class SocketEvent {
 public:
  SocketEvent() : list_(std::make_shared<const List>()) {}
  SocketEvent(const SocketEvent&) = delete;
  SocketEvent& operator=(const SocketEvent&) = delete;

  // 0 for an empty delegate.
  vorta::EventToken Add(Delegate handler) {
    if (!handler) return 0;
    std::lock_guard lock(change_);
    auto next = std::make_shared<List>(*list_.load());
    const vorta::EventToken token = ++last_token_;
    next->emplace_back(token, std::move(handler));
    list_.store(std::move(next));
    return token;
  }
  bool Remove(vorta::EventToken token) {
    std::lock_guard lock(change_);
    auto next = std::make_shared<List>(*list_.load());
    for (auto it = next->begin(); it != next->end(); ++it) {
      if (it->first == token) {
        next->erase(it);
        list_.store(std::move(next));
        return true;
      }
    }
    return false;
  }
  bool Empty() const { return list_.load()->empty(); }

  template <class... Args>
  void Invoke(Args&&... args) const {
    const std::shared_ptr<const List> list = list_.load();
    for (const auto& [token, handler] : *list) {
      try {
        handler(args...);
      } catch (...) {
        vorta::detail::LogHandlerException(std::current_exception());
      }
    }
  }

 private:
  using List = std::vector<std::pair<vorta::EventToken, Delegate>>;
  std::mutex change_;  // one replacement at a time; raises never take it
  std::atomic<std::shared_ptr<const List>> list_;
  vorta::EventToken last_token_ = 0;
};

}  // namespace artifact::net
