/*
 * Tests a pool of owned objects: New hands out a stored object or creates one, and Store takes it
 * back, resetting it if there is room.
 */
#include "app/containers/object_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace {

struct Record {
  int resets = 0;
  int creates = 0;
};

TEST(UtilitiesObjectPoolTest, ResetsOnStoreAndKeepsAtMostTheLimit) {
  Kestrune::Utilities::ObjectPool<Record> pool(
      4, 2, [](Record& r) { ++r.resets; }, [](Record& r) { ++r.creates; });
  auto a = pool.New();
  auto b = pool.New();
  auto c = pool.New();
  EXPECT_EQ(a->creates, 1);
  EXPECT_EQ(a->resets, 0);
  Record* third = c.get();

  pool.Store(std::move(a));
  pool.Store(std::move(b));
  pool.Store(std::move(c));  // over the limit: dropped without a reset
  EXPECT_EQ(pool.Count(), 2);

  // Either a or b may come back, but not the dropped one. Its single create count shows that reuse
  // does not run the create callback again.
  auto again = pool.New();  // handed out unchanged
  EXPECT_NE(again.get(), third);
  EXPECT_EQ(again->creates, 1);
  EXPECT_EQ(again->resets, 1);
  pool.Store(nullptr);
  EXPECT_EQ(pool.Count(), 1);

  // Without a limit, all five records are kept.
  Kestrune::Utilities::ObjectPool<Record> unlimited(0, [](Record& r) { ++r.resets; });
  for (int i = 0; i < 5; ++i) unlimited.Store(std::make_unique<Record>());
  EXPECT_EQ(unlimited.Count(), 5);
  EXPECT_EQ(unlimited.New()->creates, 0);
}

}  // namespace
