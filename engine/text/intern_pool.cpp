/*
 * Stores each distinct text once in a set and hands out views into the stored strings, with one
 * mutex per pool guarding lookups, insertions and clearing.
 */
#include "engine/text/intern_pool.h"

namespace vorta::text {

std::string_view InternPool::Intern(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The transparent hash accepts a view directly, so a std::string is built only on a miss.
  auto it = texts_.find(text);
  if (it == texts_.end()) it = texts_.emplace(text).first;
  return *it;
}

std::string_view InternPool::Find(std::string_view text) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = texts_.find(text);
  return it == texts_.end() ? std::string_view() : std::string_view(*it);
}

std::size_t InternPool::Size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return texts_.size();
}

void InternPool::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  texts_.clear();
}

InternPool& InternPool::Shared() {
  static InternPool pool;
  return pool;
}

}  // namespace vorta::text
