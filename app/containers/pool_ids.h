#pragma once
// The numbered-container bookkeeping shared by the pooled containers: a free-id stack (ids at
// positions Count() and above are free; the id released last is handed out first) and the
// fixed set of containers it numbers.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/types/errors.h"

namespace artifact::containers {

class IdStack {
 public:
  explicit IdStack(int32_t capacity)
      : ids_(capacity > 0 ? capacity : 0), in_use_(ids_.size(), false) {
    for (int32_t i = 0; i < static_cast<int32_t>(ids_.size()); ++i) ids_[i] = i;
  }

  int32_t Capacity() const { return static_cast<int32_t>(ids_.size()); }
  int32_t Count() const { return used_; }

  // Throws std::length_error, changing nothing, when every id is in use.
  int32_t Take(const char* what) {
    if (used_ >= Capacity())
      throw std::length_error(std::string("No free ") + what + " in the pool");
    const int32_t id = ids_[used_++];
    in_use_[id] = true;
    return id;
  }

  // Throws vorta::ArgumentError, changing nothing, for an id that is not handed out (never
  // taken, or given back already): the stack would otherwise hand one id out twice.
  void Give(int32_t id) {
    if (id < 0 || id >= Capacity() || !in_use_[id]) {
      throw vorta::ArgumentError("Id is not in use");
    }
    in_use_[id] = false;
    ids_[--used_] = id;
  }

 private:
  std::vector<int32_t> ids_;
  std::vector<bool> in_use_;
  int32_t used_ = 0;
};

// The containers of a pool, container i having id i. List keeps `bool mUsing` and
// `int32_t mID` and befriends this class.
template <typename List>
class ListSlots {
 public:
  template <typename Make>
  ListSlots(int32_t capacity, Make make) : ids_(capacity) {
    lists_.reserve(ids_.Capacity());
    for (int32_t id = 0; id < ids_.Capacity(); ++id) lists_.push_back(make(id));
  }

  int32_t Capacity() const { return ids_.Capacity(); }
  int32_t Count() const { return ids_.Count(); }

  // Throws std::length_error, changing nothing, when every container is in use.
  List* Take() {
    List* list = lists_[ids_.Take("list")].get();
    list->mUsing = true;
    return list;
  }

  void Give(List* list) {
    list->mUsing = false;
    ids_.Give(list->mID);
  }

  // Whether the container is this pool's container of its id.
  bool Holds(const List* list) const {
    return list->mID >= 0 && list->mID < Capacity() && lists_[list->mID].get() == list;
  }

  // The container in use with this id; null for an id out of range or a free container.
  List* Item(int32_t id) const {
    if (id < 0 || id >= Capacity()) return nullptr;
    List* list = lists_[id].get();
    return list->mUsing ? list : nullptr;
  }

 private:
  IdStack ids_;
  std::vector<std::unique_ptr<List>> lists_;
};

// The checks of a container's release, in order; the pool is unchanged when one fails.
inline void CheckRelease(bool isNull, bool matched, bool released) {
  if (isNull) throw vorta::ArgumentError("Value cannot be null. (Parameter 'list')", "list");
  if (!matched) throw vorta::ArgumentError("Pool of list is not matched");
  if (released) throw vorta::ArgumentError("List was released");
}

}  // namespace artifact::containers
