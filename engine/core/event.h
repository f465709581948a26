#pragma once
// A multicast event: handlers are added and removed by token and raised in the order added.
// A handler that throws is logged at Exception level and the remaining handlers still run.
// Handlers added or removed while the event is being raised take effect from the next raise.
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace vorta {

using EventToken = uint64_t;  // 0 is never a valid token

namespace detail {
void LogHandlerException(std::exception_ptr error);
}

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Event() = default;

  EventToken Add(Handler handler) {
    if (!handler) return 0;
    EventToken token = ++last_token_;
    handlers_.emplace_back(token, std::move(handler));
    return token;
  }
  bool Remove(EventToken token) {
    for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
      if (it->first == token) {
        handlers_.erase(it);
        return true;
      }
    }
    return false;
  }
  void Clear() { handlers_.clear(); }
  std::size_t Count() const { return handlers_.size(); }
  bool Empty() const { return handlers_.empty(); }

  void Invoke(Args... args) const {
    if (handlers_.empty()) return;
    auto snapshot = handlers_;  // handlers may add or remove during the raise
    for (auto& [token, handler] : snapshot) {
      try {
        handler(args...);
      } catch (...) {
        detail::LogHandlerException(std::current_exception());
      }
    }
  }

 private:
  std::vector<std::pair<EventToken, Handler>> handlers_;
  EventToken last_token_ = 0;
};

}  // namespace vorta
