#include "app/resource_management/object_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Item {
  int resets = 0;
  int inits = 0;
  int value = 0;
};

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
  pool.New();
  pool.New();
  pool.New();
  EXPECT_EQ(c.resetSeen.size(), 2u);
  EXPECT_EQ(c.initSeen.size(), 4u) << "the dropped object was not kept, so a fourth is created";
}

TEST(ObjectPool, ZeroMaxCachedKeepsEverythingAndActionsAreOptional) {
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
  EXPECT_FALSE(wa.expired());
  EXPECT_TRUE(wb.expired());
}

}  // namespace
