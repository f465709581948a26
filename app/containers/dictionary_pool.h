#pragma once
// A fixed number of numbered maps handed out and taken back without allocation: list i has
// id i, New hands out the id released last first, and Release checks that the list is this
// pool's and in use. Not synchronised.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "app/containers/pool_ids.h"
#include "app/containers/remove_result.h"

namespace SpecialCollection {

template <typename TKey, typename TValue>
class DictionaryPool {
 public:
  using Map = std::unordered_map<TKey, TValue>;

  class DictionaryList {
   public:
    DictionaryList(const DictionaryList&) = delete;
    DictionaryList& operator=(const DictionaryList&) = delete;

    // Key present: found(value&) works on a copy of the stored value, which is stored back
    // only when it returns true. Key absent: the key is added with notFound and found is not
    // called.
    template <typename FoundAction>
    void Find(FoundAction&& found, const TKey& key, const TValue& notFound) {
      auto it = mDic->find(key);
      if (it == mDic->end()) {
        mDic->emplace(key, notFound);
        ++mPool->mEntryCount;
        return;
      }
      TValue copy = it->second;
      if (found(copy)) it->second = std::move(copy);
    }

    bool TryGet(const TKey& key, TValue& value) const {
      auto it = mDic->find(key);
      if (it == mDic->end()) return false;
      value = it->second;
      return true;
    }

    // remove(value&, argument) works on a copy that is never stored back: true removes the
    // key, false leaves the stored value as it was.
    template <typename RemoveAction, typename TParam>
    RemoveResult Remove(RemoveAction&& remove, const TKey& key, const TParam& argument) {
      auto it = mDic->find(key);
      if (it == mDic->end()) return RemoveResult::NotFound;
      TValue copy = it->second;
      if (!remove(copy, argument)) return RemoveResult::FoundButNotRemoved;
      mDic->erase(it);
      --mPool->mEntryCount;
      return RemoveResult::Removed;
    }

    void Clear() {
      mPool->mEntryCount -= static_cast<int32_t>(mDic->size());
      mDic->clear();
    }

    int32_t Count() const { return static_cast<int32_t>(mDic->size()); }
    const Map& Dictionary() const { return *mDic; }
    DictionaryPool* ListPool() const { return mPool; }
    int32_t ID() const { return mID; }
    bool Released() const { return !mUsing; }

    typename Map::const_iterator begin() const { return mDic->begin(); }
    typename Map::const_iterator end() const { return mDic->end(); }

   private:
    friend class DictionaryPool;
    friend class artifact::containers::ListSlots<DictionaryList>;
    DictionaryList(DictionaryPool* pool, int32_t id) : mID(id), mPool(pool) {}

    std::unique_ptr<Map> mDic;  // made at the first hand-out, then reused
    bool mUsing = false;
    int32_t mID;
    DictionaryPool* mPool;
  };

  // entryCapacity is accepted for the callers' sake and not used.
  DictionaryPool(int32_t entryCapacity, int32_t listCapacity)
      : mListPool(listCapacity, [this](int32_t id) {
          return std::unique_ptr<DictionaryList>(new DictionaryList(this, id));
        }) {
    (void)entryCapacity;
  }
  DictionaryPool(const DictionaryPool&) = delete;
  DictionaryPool& operator=(const DictionaryPool&) = delete;

  // Throws std::length_error, changing nothing, when every list is in use.
  DictionaryList* New() {
    DictionaryList* list = mListPool.Take();
    if (!list->mDic) list->mDic = std::make_unique<Map>();
    return list;
  }

  // Throws vorta::ArgumentError for no list, a list that is not this pool's, or one already
  // released; the pool is then unchanged.
  void Release(DictionaryList* list) {
    artifact::containers::CheckRelease(list == nullptr, list && mListPool.Holds(list),
                                       list && !list->mUsing);
    list->Clear();
    mListPool.Give(list);
  }

  // The list in use with this id; null for an id out of range or a free list.
  DictionaryList* Item(int32_t id) const { return mListPool.Item(id); }

  int32_t EntryCount() const { return mEntryCount; }
  int32_t ListCount() const { return mListPool.Count(); }

 private:
  int32_t mEntryCount = 0;
  artifact::containers::ListSlots<DictionaryList> mListPool;
};

}  // namespace SpecialCollection
