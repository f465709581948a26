/*
 * Exercises the pools' rules on creation, reuse and storing: which action runs when, how many idle
 * objects are kept and in what order they come back. Most tests record the actions in lists or
 * logs and compare pointers to tell a reused object from a new one. The last test applies the same
 * limit to the shared event pool.
 */
#include "app/resource_management/object_pool.h"

#include "app/resource_management/common_resources.h"
#include "app/resource_management/reset_pools.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Item {
  int resets = 0;
  int inits = 0;
  int value = 0;
};

// The pool's actions capture this object's address, so it must outlive the pool and not be moved;
// the tests declare it first.
struct Counting {
  std::vector<Item*> resetSeen;
  std::vector<Item*> initSeen;
  ResourceManagement::ObjectPool<Item> MakePool(std::size_t maxCached) {
    return ResourceManagement::ObjectPool<Item>(
        4, maxCached,
        [this](Item& i) {
          ++i.resets;
          resetSeen.push_back(&i);
        },
        [this](Item& i) {
          ++i.inits;
          initSeen.push_back(&i);
        });
  }
};

TEST(ObjectPool, OneTimeActionOnCreationResetOnlyOnReuseNothingOnStore) {
  Counting c;
  auto pool = c.MakePool(0);
  auto a = pool.New();
  EXPECT_EQ(a->inits, 1);
  EXPECT_EQ(a->resets, 0);
  a->value = 7;
  // The raw pointer stays valid after the store because the pool now owns the object.
  Item* raw = a.get();
  pool.Store(std::move(a));
  EXPECT_EQ(pool.Count(), 1u);
  EXPECT_TRUE(c.resetSeen.empty()) << "store must not reset";
  EXPECT_EQ(raw->value, 7) << "store leaves the object as it was";

  auto b = pool.New();
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(b->resets, 1);
  EXPECT_EQ(b->inits, 1) << "the one-time action does not run again on reuse";
  EXPECT_EQ(pool.Count(), 0u);

  // The pool is empty again, as its only object is held by b, so this one is created.
  auto fresh = pool.New();
  EXPECT_NE(fresh.get(), raw);
  EXPECT_EQ(fresh->inits, 1);
  EXPECT_EQ(c.initSeen.size(), 2u);
  EXPECT_EQ(c.resetSeen.size(), 1u);
}

TEST(ObjectPool, StoreBeyondMaxCachedDropsTheObject) {
  Counting c;
  auto pool = c.MakePool(2);
  auto a = pool.New(), b = pool.New(), d = pool.New();
  pool.Store(std::move(a));
  pool.Store(std::move(b));
  pool.Store(std::move(d));
  EXPECT_EQ(pool.Count(), 2u);
  // The results are discarded, so none returns to the pool: two calls reuse the kept objects and
  // the third creates one, giving 3 + 1 = 4 creations.
  pool.New();
  pool.New();
  pool.New();
  EXPECT_EQ(c.resetSeen.size(), 2u);
  EXPECT_EQ(c.initSeen.size(), 4u) << "the dropped object was not kept, so a fourth is created";
}

TEST(ObjectPool, ZeroMaxCachedKeepsEverythingAndActionsAreOptional) {
  // The 1 only reserves room; the omitted limit defaults to 0, which means unlimited, so all ten
  // are kept.
  ResourceManagement::ObjectPool<Item> pool(1);
  std::vector<std::unique_ptr<Item>> out;
  for (int i = 0; i < 10; ++i) out.push_back(pool.New());
  for (auto& p : out) pool.Store(std::move(p));
  EXPECT_EQ(pool.Count(), 10u);
  pool.Store(nullptr);
  EXPECT_EQ(pool.Count(), 10u);
}

TEST(ObjectPool, SharedHolderLetsWeakReferencesSeeADroppedObject) {
  ResourceManagement::ObjectPool<Item, std::shared_ptr<Item>> pool(0, 1);
  auto a = pool.New();
  auto b = pool.New();
  std::weak_ptr<Item> wa = a, wb = b;
  pool.Store(std::move(a));
  pool.Store(std::move(b));
  // The limit is 1, so the first object stays in the pool, while the second loses its last owner
  // when Store returns.
  EXPECT_FALSE(wa.expired());
  EXPECT_TRUE(wb.expired());
}

TEST(ObjectPool, KeepsAtMostMaxCachedOfManyStored) {
  struct Case {
    std::size_t maxCached;
    int stored;
    std::size_t idle;
  };
  // In turn: 600 stored against a limit of 512 drops 88, a limit of 0 drops none, and 100 stay
  // below the limit.
  for (const Case& c : {Case{512, 600, 512}, Case{0, 600, 600}, Case{512, 100, 100}}) {
    ResourceManagement::ObjectPool<Item> pool(512, c.maxCached);
    std::vector<std::unique_ptr<Item>> out;
    for (int i = 0; i < c.stored; ++i) out.push_back(pool.New());
    for (auto& p : out) pool.Store(std::move(p));
    EXPECT_EQ(pool.Count(), c.idle) << "max " << c.maxCached << ", stored " << c.stored;
  }
}

struct Resettable : ResourceManagement::IResetable {
  std::vector<std::string>* log = nullptr;
  void Reset() override {
    if (log) log->push_back("Reset");
  }
};

TEST(ObjectPoolWithReset, ResetsTheObjectThenRunsTheActionOnReuseOnly) {
  std::vector<std::string> log;
  ResourceManagement::ObjectPoolWithReset<Resettable> pool(
      2, [&](Resettable&) { log.push_back("action"); },
      [&](Resettable& r) {
        // The one-time action connects the log, so any later Reset call on the object is recorded.
        r.log = &log;
        log.push_back("init");
      });
  auto a = pool.New();
  auto b = pool.New();
  EXPECT_EQ(log, (std::vector<std::string>{"init", "init"}));
  Resettable* rawA = a.get();
  // Stored b first and a last: the pool takes from the end of its list, so a comes back first.
  pool.Store(std::move(b));
  pool.Store(std::move(a));
  EXPECT_EQ(pool.Count(), 2u);
  log.clear();
  auto again = pool.New();
  EXPECT_EQ(again.get(), rawA) << "last stored is first reused";
  EXPECT_EQ(log, (std::vector<std::string>{"Reset", "action"}));
}

TEST(ObjectPoolWithCollectiveReset, HandsOutTheSameObjectsInOrderAfterResetAll) {
  std::vector<std::string> log;
  ResourceManagement::ObjectPoolWithCollectiveReset<Item> pool(
      2, [&](Item& i) { log.push_back("reset " + std::to_string(i.value)); },
      [&, next = 0](Item& i) mutable {
        i.value = ++next;
        log.push_back("init " + std::to_string(i.value));
      });
  std::vector<Item*> first;
  for (int i = 0; i < 3; ++i) first.push_back(&pool.New());
  EXPECT_EQ(log, (std::vector<std::string>{"init 1", "init 2", "init 3"}));
  log.clear();
  pool.ResetAll();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(&pool.New(), first[i]) << i;
  EXPECT_EQ(log, (std::vector<std::string>{"reset 1", "reset 2", "reset 3"}));
  log.clear();
  // All three kept objects are in use again, so the pool makes a fourth and runs the one-time
  // action instead of the reset.
  Item& fourth = pool.New();
  EXPECT_EQ(fourth.value, 4);
  EXPECT_EQ(log, (std::vector<std::string>{"init 4"}));
  EXPECT_EQ(pool.Count(), 4u);
}

TEST(CommonResources, EventPoolHandsOutEventsAndKeepsAtMost64) {
  // The pool is static and shared, so it is emptied before use and again at the end.
  ResourceManagement::CommonResources::ResetStatics();
  auto& pool = ResourceManagement::CommonResources::eventPool;
  std::vector<std::unique_ptr<CoroutineMgr::CoroutineEvent>> events;
  for (int i = 0; i < 70; ++i) events.push_back(pool.New());
  EXPECT_EQ(events.front()->Count(), 0);
  // Of the 70 events stored, the last 6 find the pool full and are destroyed.
  for (auto& e : events) pool.Store(std::move(e));
  EXPECT_EQ(pool.Count(), 64u);
  ResourceManagement::CommonResources::ResetStatics();
  // The reference taken above still works, because ResetStatics assigns a new pool into the same
  // object.
  EXPECT_EQ(pool.Count(), 0u);
}

}  // namespace
