#pragma once
// The free-id stack shared by the pooled containers: ids at positions Count() and above are
// free, and the id released last is handed out first.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace SpecialCollection::detail {

class IdStack {
 public:
  explicit IdStack(int32_t capacity) : ids_(capacity > 0 ? capacity : 0) {
    for (int32_t i = 0; i < static_cast<int32_t>(ids_.size()); ++i) ids_[i] = i;
  }

  int32_t Capacity() const { return static_cast<int32_t>(ids_.size()); }
  int32_t Count() const { return used_; }

  // Throws std::length_error, changing nothing, when every id is in use.
  int32_t Take(const char* what) {
    if (used_ >= Capacity()) throw std::length_error(std::string("No free ") + what + " in the pool");
    return ids_[used_++];
  }

  void Give(int32_t id) { ids_[--used_] = id; }

 private:
  std::vector<int32_t> ids_;
  int32_t used_ = 0;
};

}  // namespace SpecialCollection::detail

namespace SpecialCollection::detail {

// The checks of a container's release, in order; the pool is unchanged when one fails.
inline void CheckRelease(bool isNull, bool matched, bool released) {
  if (isNull) throw std::invalid_argument("Value cannot be null. (Parameter 'list')");
  if (!matched) throw std::invalid_argument("Pool of list is not matched");
  if (released) throw std::invalid_argument("List was released");
}

}  // namespace SpecialCollection::detail
