#pragma once
// Growable arrays of non-owned elements that remember their own slot, so that membership
// tests and removal take constant time. Removal moves the last element into the freed slot
// (order is not kept); growth is by a fixed step. An element's slot is -1 while it is in no
// array.
//
// IndexArray<T> keeps the slot in T's ICanIndex::AryIndex property; IndexItemArray<T> in
// T's IndexItem::_aryInd field.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <vector>

#include "engine/types/errors.h"

class ICanIndex {
 public:
  virtual ~ICanIndex() = default;
  virtual int32_t AryIndex() const = 0;
  virtual void SetAryIndex(int32_t index) = 0;
};

class IndexItem {
 public:
  int32_t _aryInd = -1;
};

namespace artifact::containers {

template <typename T, typename Slot>
class SlotArray {
 public:
  // Throws vorta::ArgumentError for a negative initial capacity.
  SlotArray(int32_t initcapacity, int32_t capadd) : capacity(initcapacity), capacityadd(capadd) {
    if (initcapacity < 0)
      throw vorta::ArgumentError("initcapacity must not be negative", "initcapacity");
    items.assign(static_cast<std::size_t>(initcapacity), nullptr);
  }

  // False, changing nothing, when the array is full and cannot grow (a step of 0 or less).
  bool Add(T* item) {
    if (item == nullptr) return false;
    if (count == capacity && !Grow()) return false;
    items[count] = item;
    Slot::Set(*item, count);
    ++count;
    return true;
  }

  bool Grow() {
    if (capacityadd <= 0) return false;
    std::vector<T*> grown(static_cast<std::size_t>(capacity) + capacityadd, nullptr);
    std::copy(items.begin(), items.begin() + count, grown.begin());
    items.swap(grown);
    capacity += capacityadd;
    return true;
  }

  // Nothing unless the item's slot holds this item.
  void Remove(T* item) {
    if (!InArray(item)) return;
    const int32_t slot = Slot::Get(*item);
    Slot::Set(*item, -1);
    const int32_t last = count - 1;
    if (slot != last) {
      items[slot] = items[last];
      Slot::Set(*items[slot], slot);
    }
    items[last] = nullptr;
    --count;
  }

  bool InArray(const T* item) const {
    if (item == nullptr) return false;
    const int32_t slot = Slot::Get(*item);
    return slot >= 0 && slot < count && items[slot] == item;
  }

  int32_t Count() const { return count; }
  int32_t Capacity() const { return capacity; }
  // The element of a slot; null outside 0..Count() - 1.
  T* Item(int32_t slot) const { return slot >= 0 && slot < count ? items[slot] : nullptr; }

 protected:
  std::vector<T*> items;
  int32_t capacity;
  int32_t capacityadd;
  int32_t count = 0;
};

struct AryIndexSlot {
  static int32_t Get(const ICanIndex& item) { return item.AryIndex(); }
  static void Set(ICanIndex& item, int32_t slot) { item.SetAryIndex(slot); }
};

struct AryIndSlot {
  static int32_t Get(const IndexItem& item) { return item._aryInd; }
  static void Set(IndexItem& item, int32_t slot) { item._aryInd = slot; }
};

}  // namespace artifact::containers

template <std::derived_from<ICanIndex> T>
class IndexArray : public artifact::containers::SlotArray<T, artifact::containers::AryIndexSlot> {
  using Base = artifact::containers::SlotArray<T, artifact::containers::AryIndexSlot>;

 public:
  using Base::Base;

  void Clear() {
    for (int32_t i = 0; i < this->count; ++i) {
      this->items[i]->SetAryIndex(-1);
      this->items[i] = nullptr;
    }
    this->count = 0;
  }

  // callback(element) for each element, slot 0 first.
  template <typename IterateDo>
  void IterateAll(IterateDo&& callback) const {
    for (int32_t i = 0; i < this->count; ++i) callback(*this->items[i]);
  }

  // total = callback(element, total) for each element from 0, slot 0 first.
  template <typename IterateSum>
  int32_t Sum(IterateSum&& callback) const {
    int32_t total = 0;
    for (int32_t i = 0; i < this->count; ++i) total = callback(*this->items[i], total);
    return total;
  }
};

template <std::derived_from<IndexItem> T>
class IndexItemArray : public artifact::containers::SlotArray<T, artifact::containers::AryIndSlot> {
  using Base = artifact::containers::SlotArray<T, artifact::containers::AryIndSlot>;

 public:
  using Base::Base;
};
