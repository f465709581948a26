#pragma once
// A fixed number of numbered doubly linked lists over one shared, fixed store of entries.
// Links are entry ids (-1 for none), so adding and removing elements allocates nothing. Lists
// are handed out and checked on release as in DictionaryPool. Not synchronised.
//
// Each list is its own cursor: Reset() puts it before the first element, MoveNext() advances
// (false once it has run off the end), Current() is the element at the cursor. Removing the
// element at the cursor moves the cursor to the element before it, so that the next advance
// yields the element that followed the removed one.
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/containers/pool_ids.h"
#include "app/containers/remove_result.h"

namespace SpecialCollection {

template <typename TValue>
class LinkedListPool {
 public:
  struct Entry {
    TValue Data{};
    int32_t Prev = -1;
    int32_t Next = -1;
  };

  class LinkedList {
   public:
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    void AddHead(TValue data) {
      const int32_t id = NewLinkedEntry(std::move(data));
      if (mBegin < 0) {
        mTail = id;
      } else {
        At(id).Next = mBegin;
        At(mBegin).Prev = id;
      }
      mBegin = id;
      ++mCount;
    }

    void AddTail(TValue data) {
      const int32_t id = NewLinkedEntry(std::move(data));
      if (mTail < 0) {
        mBegin = id;
      } else {
        At(id).Prev = mTail;
        At(mTail).Next = id;
      }
      mTail = id;
      ++mCount;
    }

    // Throws std::runtime_error("List is empty!") on an empty list. At the cursor, the cursor
    // goes back before the first element (and is finished when the list is now empty).
    TValue RemoveHead() {
      if (mBegin < 0) throw std::runtime_error("List is empty!");
      const int32_t id = mBegin;
      if (mCurrent == id) {
        mCurrent = -1;
        if (mCount == 1) mFinished = true;
      }
      return Unlink(id);
    }

    // Throws std::runtime_error("List is empty!") on an empty list. At the cursor, the cursor
    // is cleared and finished.
    TValue RemoveTail() {
      if (mTail < 0) throw std::runtime_error("List is empty!");
      const int32_t id = mTail;
      if (mCurrent == id) {
        mCurrent = -1;
        mFinished = true;
      }
      return Unlink(id);
    }

    // The element at the cursor, removed; none before the first element.
    std::optional<TValue> RemoveCurrent() {
      if (mCurrent < 0) return std::nullopt;
      if (mCurrent == mBegin) return RemoveHead();
      if (mCurrent == mTail) return RemoveTail();
      const int32_t id = mCurrent;
      mCurrent = At(id).Prev;
      return Unlink(id);
    }

    // Whether some element passes test(element).
    template <typename Test>
    requires std::predicate<Test&, const TValue&>
    bool Find(Test&& test) const {
      for (int32_t id = mBegin; id >= 0; id = At(id).Next) {
        if (test(std::as_const(At(id).Data))) return true;
      }
      return false;
    }

    // The first element passing test(element) becomes replace(element); true when one did.
    template <typename Test, typename Replace>
    requires std::predicate<Test&, const TValue&> &&
        std::is_invocable_r_v<TValue, Replace&, const TValue&>
    bool Find(Test&& test, Replace&& replace) {
      for (int32_t id = mBegin; id >= 0; id = At(id).Next) {
        TValue& data = At(id).Data;
        if (test(std::as_const(data))) {
          data = replace(std::as_const(data));
          return true;
        }
      }
      return false;
    }

    // Calls found(element&, compare) head to tail until it returns true; it may change the
    // element in place.
    template <typename FoundAction, typename TCompare>
    requires std::is_invocable_r_v<bool, FoundAction&, TValue&, const TCompare&>
    bool Find(FoundAction&& found, const TCompare& compare) {
      for (int32_t id = mBegin; id >= 0; id = At(id).Next) {
        if (found(At(id).Data, compare)) return true;
      }
      return false;
    }

    // The first element for which test(element, compare) holds goes to result.
    template <typename Test, typename TCompare>
    requires std::predicate<Test&, const TValue&, const TCompare&>
    bool Find(Test&& test, const TCompare& compare, TValue& result) const {
      for (int32_t id = mBegin; id >= 0; id = At(id).Next) {
        if (test(std::as_const(At(id).Data), compare)) {
          result = At(id).Data;
          return true;
        }
      }
      result = TValue{};
      return false;
    }

    // Calls remove(element&, compare, argument) head to tail on the stored elements:
    // FoundButNotRemoved stops at once, Removed unlinks that element, NotFound goes on.
    template <typename RemoveAction, typename TCompare, typename TParam>
    RemoveResult Remove(RemoveAction&& remove, const TCompare& compare, const TParam& argument) {
      for (int32_t id = mBegin; id >= 0; id = At(id).Next) {
        switch (remove(At(id).Data, compare, argument)) {
          case RemoveResult::FoundButNotRemoved: return RemoveResult::FoundButNotRemoved;
          case RemoveResult::Removed:
            if (mCurrent == id) mCurrent = At(id).Prev;
            Unlink(id);
            return RemoveResult::Removed;
          case RemoveResult::NotFound: break;
        }
      }
      return RemoveResult::NotFound;
    }

    void Clear() {
      for (int32_t id = mBegin; id >= 0;) {
        const int32_t next = At(id).Next;
        mList->ReleaseEntry(id);
        id = next;
      }
      mBegin = mTail = -1;
      mCount = 0;
      Reset();
    }

    int32_t ID() const { return mID; }
    void SetID(int32_t id) { mID = id; }
    LinkedListPool* ListPool() const { return mList; }
    bool Released() const { return !mUsing; }
    int32_t Count() const { return mCount; }

    void Reset() {
      mCurrent = -1;
      mFinished = false;
    }

    bool MoveNext() {
      if (mFinished) return false;
      mCurrent = mCurrent < 0 ? mBegin : At(mCurrent).Next;
      if (mCurrent < 0) {
        mFinished = true;
        return false;
      }
      return true;
    }

    // The element at the cursor; null before the first element or outside the store.
    TValue* Current() {
      if (mCurrent < 0 || mCurrent >= static_cast<int32_t>(mList->mEntryPool.size())) {
        return nullptr;
      }
      return &At(mCurrent).Data;
    }

    // Range-for over the list drives the list's own cursor: begin() resets and advances.
    class iterator {
     public:
      using iterator_concept = std::input_iterator_tag;
      using value_type = TValue;
      using difference_type = std::ptrdiff_t;

      iterator() = default;
      explicit iterator(LinkedList* list) : list_(list) {}
      TValue& operator*() const { return *list_->Current(); }
      iterator& operator++() {
        list_->MoveNext();
        return *this;
      }
      void operator++(int) { ++*this; }
      bool operator==(std::default_sentinel_t) const { return !list_ || list_->mFinished; }

     private:
      LinkedList* list_ = nullptr;
    };

    iterator begin() {
      Reset();
      MoveNext();
      return iterator(this);
    }
    std::default_sentinel_t end() const { return {}; }

   private:
    friend class LinkedListPool;
    friend class artifact::containers::ListSlots<LinkedList>;
    LinkedList(LinkedListPool* pool, int32_t id) : mID(id), mList(pool) {}

    Entry& At(int32_t id) const { return mList->mEntryPool[id]; }

    int32_t NewLinkedEntry(TValue data) {
      const int32_t id = mList->NewEntry();
      At(id).Data = std::move(data);
      return id;
    }

    // Unlinks an element of this list and returns its data; the cursor is the caller's.
    TValue Unlink(int32_t id) {
      Entry& entry = At(id);
      if (entry.Prev >= 0) {
        At(entry.Prev).Next = entry.Next;
      } else {
        mBegin = entry.Next;
      }
      if (entry.Next >= 0) {
        At(entry.Next).Prev = entry.Prev;
      } else {
        mTail = entry.Prev;
      }
      TValue data = std::move(entry.Data);
      mList->ReleaseEntry(id);
      --mCount;
      return data;
    }

    bool mFinished = false;
    int32_t mID;
    int32_t mBegin = -1;
    int32_t mTail = -1;
    int32_t mCurrent = -1;
    int32_t mCount = 0;
    LinkedListPool* mList;
    bool mUsing = false;
  };

  LinkedListPool(int32_t entryCapacity, int32_t listCapacity)
      : mEntryIDPool(entryCapacity),
        mEntryPool(mEntryIDPool.Capacity()),
        mListPool(listCapacity, [this](int32_t id) {
          return std::unique_ptr<LinkedList>(new LinkedList(this, id));
        }) {}
  LinkedListPool(const LinkedListPool&) = delete;
  LinkedListPool& operator=(const LinkedListPool&) = delete;

  // Throws std::length_error, changing nothing, when every list is in use.
  LinkedList* New() { return mListPool.Take(); }

  // Throws vorta::ArgumentError for no list, a list that is not this pool's (or no longer
  // carries its own id), or one already released; the pool is then unchanged.
  void Release(LinkedList* list) {
    artifact::containers::CheckRelease(list == nullptr, list && mListPool.Holds(list),
                                       list && !list->mUsing);
    list->Clear();
    mListPool.Give(list);
  }

  LinkedList* Item(int32_t id) const { return mListPool.Item(id); }

  // Throws std::length_error, changing nothing, when every entry is in use.
  int32_t NewEntry() { return mEntryIDPool.Take("entry"); }

  // Resets the entry and makes its id the next one handed out. Throws std::out_of_range for
  // an id outside the store and vorta::ArgumentError for an entry not in use.
  void ReleaseEntry(int32_t id) {
    if (id < 0 || id >= static_cast<int32_t>(mEntryPool.size())) {
      throw std::out_of_range("Entry id is outside the store");
    }
    mEntryIDPool.Give(id);
    mEntryPool[id] = Entry{};
  }

  int32_t EntryCount() const { return mEntryIDPool.Count(); }
  int32_t ListCount() const { return mListPool.Count(); }

 private:
  artifact::containers::IdStack mEntryIDPool;
  std::vector<Entry> mEntryPool;
  artifact::containers::ListSlots<LinkedList> mListPool;
};

}  // namespace SpecialCollection
