#pragma once
// Array of running tasks with swap removal. Each item records its own slot in `index`, so
// removal and membership checks are O(1); order is not kept. The array grows by a fixed number
// of slots when full and never shrinks.
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace artifact::tasks {

template <class Rec>
class SlotList {
 public:
  using Ptr = std::shared_ptr<Rec>;

  SlotList(int initialCapacity, int growBy) : grow_by_(growBy) {
    slots_.resize(static_cast<std::size_t>(initialCapacity));
  }

  void Add(Ptr rec) {
    if (count_ == capacity()) slots_.resize(slots_.size() + static_cast<std::size_t>(grow_by_));
    rec->index = count_;
    slots_[static_cast<std::size_t>(count_)] = std::move(rec);
    ++count_;
  }

  // Takes the item out of its slot and hands back ownership; null when it is not listed here.
  Ptr Remove(const Rec* rec) {
    if (!InList(rec)) return nullptr;
    const auto slot = static_cast<std::size_t>(rec->index);
    const auto last = static_cast<std::size_t>(count_ - 1);
    Ptr out = std::move(slots_[slot]);
    out->index = -1;
    if (slot != last) {
      slots_[slot] = std::move(slots_[last]);
      slots_[slot]->index = static_cast<int>(slot);
    }
    slots_[last].reset();
    --count_;
    return out;
  }

  bool InList(const Rec* rec) const {
    return rec != nullptr && rec->index >= 0 && rec->index < capacity() &&
           slots_[static_cast<std::size_t>(rec->index)].get() == rec;
  }

  // Unlists everything (index -1) and returns the items, for a scheduler that is going away.
  std::vector<Ptr> TakeAll() {
    std::vector<Ptr> out;
    out.reserve(static_cast<std::size_t>(count_));
    for (int i = 0; i < count_; ++i) {
      auto& p = slots_[static_cast<std::size_t>(i)];
      p->index = -1;
      out.push_back(std::move(p));
    }
    count_ = 0;
    return out;
  }

  Rec* operator[](int i) const { return slots_[static_cast<std::size_t>(i)].get(); }
  int count() const { return count_; }
  int capacity() const { return static_cast<int>(slots_.size()); }

 private:
  int grow_by_;
  int count_ = 0;
  std::vector<Ptr> slots_;
};

}  // namespace artifact::tasks
