#pragma once
// A pool of interned texts: equal texts share one stored copy, which stays put until the pool is
// cleared or destroyed, so the returned views can be kept and compared by address.
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace vorta::text {

class InternPool {
 public:
  InternPool() = default;
  InternPool(const InternPool&) = delete;
  InternPool& operator=(const InternPool&) = delete;

  // The pool's copy of `text`, added when missing. Thread-safe.
  std::string_view Intern(std::string_view text);
  // The pool's copy when present, else an empty view with a null data pointer.
  std::string_view Find(std::string_view text) const;
  std::size_t Size() const;
  // Invalidates every view handed out so far.
  void Clear();

  // The process-wide pool.
  static InternPool& Shared();

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  mutable std::mutex mutex_;
  std::unordered_set<std::string, Hash, std::equal_to<>> texts_;
};

}  // namespace vorta::text
