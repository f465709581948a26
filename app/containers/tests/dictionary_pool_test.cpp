/*
 * Tests a pool that hands out dictionaries by id while keeping one entry count over all of them.
 * Each test builds its own pool, takes lists with New, changes them through callbacks given to
 * Find and Remove, and then compares the list with the pool's counts. The callback's return value
 * decides what happens to the entry, so AddOne and Subtract stand for the two uses: store the
 * change, or remove the entry. The order of New and Release matters, because the list released
 * last is handed out first.
 */
#include "app/containers/dictionary_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace {

using SpecialCollection::DictionaryPool;
using SpecialCollection::RemoveResult;
using Pool = DictionaryPool<int, int>;

const auto AddOne = [](int& v) {
  ++v;
  return true;
};
// True asks for removal: from 2, taking 1 leaves 1 and gives false, while taking 2 leaves 0 and
// gives true.
const auto Subtract = [](int& v, int n) {
  v -= n;
  return v <= 0;
};

TEST(DictionaryPoolTest, HandsOutIdsInOrderAndReusesTheLastReleased) {
  Pool pool(4096, 512);
  auto* a = pool.New();
  auto* b = pool.New();
  auto* c = pool.New();
  EXPECT_EQ(a->ID(), 0);
  EXPECT_EQ(b->ID(), 1);
  EXPECT_EQ(c->ID(), 2);
  // Key 10 is absent, so this adds one entry, which Release must take out of the shared count
  // again.
  b->Find(AddOne, 10, 1);
  EXPECT_EQ(pool.EntryCount(), 1);

  pool.Release(b);
  EXPECT_TRUE(b->Released());
  EXPECT_EQ(pool.EntryCount(), 0);
  EXPECT_EQ(pool.Item(1), nullptr);
  auto* again = pool.New();
  // The same object comes back under its old id, so a pointer kept from before the release refers
  // to a live list again.
  EXPECT_EQ(again, b);
  EXPECT_FALSE(again->Released());
  EXPECT_EQ(again->Count(), 0);
  // No released list is left, so the next unused id follows 0, 1 and 2.
  EXPECT_EQ(pool.New()->ID(), 3);

  pool.Release(a);
  pool.Release(c);
  EXPECT_EQ(pool.New(), c);
  EXPECT_EQ(pool.New(), a);
}

TEST(DictionaryPoolTest, FindStoresTheCallbacksChangeOnlyWhenItReturnsTrue) {
  Pool pool(16, 2);
  auto* list = pool.New();
  list->Find(AddOne, 7, 1);  // absent: stored as notFound, callback not called
  int v = 0;
  ASSERT_TRUE(list->TryGet(7, v));
  EXPECT_EQ(v, 1);
  EXPECT_EQ(pool.EntryCount(), 1);

  list->Find(AddOne, 7, 1);
  list->TryGet(7, v);
  EXPECT_EQ(v, 2);
  // The callback's 99 is dropped because it returns false, so the stored value is still 2.
  list->Find(
      [](int& x) {
        x = 99;
        return false;
      },
      7, 1);
  list->TryGet(7, v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(pool.EntryCount(), 1);
  EXPECT_FALSE(list->TryGet(8, v));
}

TEST(DictionaryPoolTest, RemoveNeverWritesTheCallbacksChangeBack) {
  Pool pool(16, 2);
  auto* list = pool.New();
  auto* other = pool.New();
  list->Find(AddOne, 7, 2);
  other->Find(AddOne, 1, 5);
  EXPECT_EQ(pool.EntryCount(), 2);

  // The callback gets 2 - 1 = 1 and returns false. Only the TryGet below shows that 1 was not
  // stored, since the later removal by 2 would succeed from either value.
  EXPECT_EQ(list->Remove(Subtract, 7, 1), RemoveResult::FoundButNotRemoved);
  int v = 0;
  list->TryGet(7, v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(list->Remove(Subtract, 8, 1), RemoveResult::NotFound);
  EXPECT_EQ(list->Remove(Subtract, 7, 2), RemoveResult::Removed);
  EXPECT_FALSE(list->TryGet(7, v));
  EXPECT_EQ(pool.EntryCount(), 1);

  other->Clear();
  EXPECT_EQ(pool.EntryCount(), 0);
}

TEST(DictionaryPoolTest, EnumeratesThePairsOfItsMap) {
  // The first argument is no upper limit on entries: it is 0 here, and three pairs still go in.
  DictionaryPool<std::string, int> pool(0, 1);
  auto* list = pool.New();
  const auto keep = [](int&) { return true; };
  for (const char* key : {"a", "b", "c"}) list->Find(keep, key, 3);
  std::map<std::string, int> seen(list->begin(), list->end());
  EXPECT_EQ(seen, (std::map<std::string, int>{{"a", 3}, {"b", 3}, {"c", 3}}));
  EXPECT_EQ(list->Dictionary().size(), 3u);
  EXPECT_EQ(list->ListPool(), &pool);
}

TEST(DictionaryPoolTest, ReleaseChecksLeaveThePoolUnchanged) {
  Pool pool(16, 2);
  Pool otherPool(16, 2);
  auto* list = pool.New();
  auto* foreign = otherPool.New();
  list->Find(AddOne, 1, 1);

  const auto expectError = [&](Pool::DictionaryList* l, const std::string& message) {
    try {
      pool.Release(l);
      ADD_FAILURE() << "no error for " << message;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_EQ(pool.ListCount(), 1);
    EXPECT_EQ(pool.EntryCount(), 1);
  };
  expectError(nullptr, "list");
  expectError(foreign, "Pool of list is not matched");
  // A refused release must not mark the list that belongs to the other pool.
  EXPECT_FALSE(foreign->Released());

  auto* second = pool.New();
  pool.Release(second);
  expectError(second, "List was released");
  // The refused second release left the list free, so it is the next one handed out.
  EXPECT_EQ(pool.New(), second);
}

TEST(DictionaryPoolTest, ItemAndExhaustion) {
  Pool pool(16, 2);
  auto* a = pool.New();
  auto* b = pool.New();
  EXPECT_EQ(pool.Item(0), a);
  EXPECT_EQ(pool.Item(1), b);
  EXPECT_EQ(pool.Item(-1), nullptr);
  EXPECT_EQ(pool.Item(2), nullptr);

  // The second constructor argument bounds the lists in use at once. The failed New leaves the
  // count at 2, and releasing one list makes room again.
  EXPECT_THROW(pool.New(), std::length_error);
  EXPECT_EQ(pool.ListCount(), 2);
  pool.Release(a);
  EXPECT_EQ(pool.Item(0), nullptr);
  EXPECT_EQ(pool.New(), a);

  Pool empty(0, 0);
  EXPECT_THROW(empty.New(), std::length_error);
  EXPECT_EQ(empty.Item(0), nullptr);
}

}  // namespace
