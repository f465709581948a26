/*
 * Exercises the pool containers through a factory: what is reused, what is dropped, when callbacks
 * run and which releases are refused. Tests fetch a container, usually enable it, then tell reuse
 * from new allocation by comparing storage or object addresses. HeldCount shows what a bucket
 * holds, and callback counters in the fixture separate new instances from recycled ones.
 */
#include "serializer/pool/memory_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "serializer/tests/support/class_fixtures.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::MemoryPool;
namespace fx = fixture::cls;

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture types go in first: a typed lookup returns null for a type that the registry does
    // not know.
    fx::Register();
    factory.Register<int32_t>();
    factory.Register<uint8_t>();
  }
  template <class TClass>
  IMemoryPoolContainer<TClass>* Enabled() {
    // May be null for a type without a container, so callers that expect one check it or use it
    // directly.
    auto* c = FindMemoryPoolContainer<TClass>(factory);
    if (c) c->SetEnabled(true);
    return c;
  }
  // Counts the callbacks of `c`.
  template <class TClass>
  void Count(IMemoryPoolContainer<TClass>* c) {
    // Both counters belong to the fixture, so containers passed to Count in one test add to the
    // same totals. GoogleTest builds a new fixture for each test, which starts them at 0.
    c->SetOnInitialize([this](TClass&) { ++initialized; });
    c->SetOnReset([this](TClass&) { ++reset; });
  }

  MemoryPoolFactory factory;
  int initialized = 0;
  int reset = 0;
};

TEST_F(PoolTest, DisabledContainersMakeNewAndIgnoreReleases) {
  auto* ints = FindMemoryPoolContainer<std::vector<int32_t>>(factory);
  auto* objects = FindMemoryPoolContainer<std::shared_ptr<fx::Pooled>>(factory);
  ASSERT_TRUE(ints && objects);
  EXPECT_FALSE(ints->Enabled());
  Count(ints);
  Count(objects);
  std::vector<int32_t> a = ints->NewInstance(10);
  const int32_t* storage = a.data();
  ints->ReleaseInstance(std::move(a));
  EXPECT_NE(ints->NewInstance(10).data(), storage);
  auto p = objects->NewInstance();
  objects->ReleaseInstance(p);
  EXPECT_NE(objects->NewInstance(), p);
  EXPECT_EQ(p->initialized, 0);  // no Initialize while disabled
  // The callback is skipped because a disabled container returns before it looks at the instance.
  EXPECT_EQ(reset, 0);
  // The count of 2 comes from the two arrays alone; a disabled class container skips OnInitialize.
  EXPECT_EQ(initialized, 2);  // arrays run OnInitialize on every new one
  EXPECT_THROW(ints->NewInstance(), vorta::InvalidOperationError);
  EXPECT_THROW(objects->NewInstance(3), vorta::InvalidOperationError);
}

TEST_F(PoolTest, ArraysAreReusedUnchangedLastInFirstOut) {
  auto* ints = Enabled<std::vector<int32_t>>();
  Count(ints);
  std::vector<int32_t> a = ints->NewInstance(10);
  EXPECT_EQ(a, std::vector<int32_t>(10, 0));
  EXPECT_EQ(initialized, 1);
  a[3] = 42;
  const int32_t* first = a.data();
  ints->ReleaseInstance(std::move(a));
  EXPECT_EQ(reset, 1);
  std::vector<int32_t> again = ints->NewInstance(10);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(again[3], 42);  // the container does not clear
  EXPECT_EQ(initialized, 1);
  // The bucket is empty again while `again` holds the first buffer, so this request allocates and
  // raises the count to 2.
  EXPECT_NE(ints->NewInstance(10).data(), first);
  EXPECT_EQ(initialized, 2);

  std::vector<int32_t> x = ints->NewInstance(5), y = ints->NewInstance(5);
  const int32_t *px = x.data(), *py = y.data();
  ints->ReleaseInstance(std::move(x));
  ints->ReleaseInstance(std::move(y));
  // y was released last and sits on top of the bucket, so it comes out before x.
  EXPECT_EQ(ints->NewInstance(5).data(), py);
  EXPECT_EQ(ints->NewInstance(5).data(), px);

  // Disabling keeps what the buckets hold.
  ints->ReleaseInstance(std::move(again));
  ints->SetEnabled(false);
  EXPECT_NE(ints->NewInstance(10).data(), first);
  ints->SetEnabled(true);
  EXPECT_EQ(ints->NewInstance(10).data(), first);
}

TEST_F(PoolTest, PacketCountsBoundWhatIsPooled) {
  // The cast to the concrete container is needed for HeldCount, which the interface does not have.
  auto* ints = dynamic_cast<ArrayMemoryPoolContainer<int32_t>*>(Enabled<std::vector<int32_t>>());
  auto* bytes = dynamic_cast<ArrayMemoryPoolContainer<uint8_t>*>(Enabled<std::vector<uint8_t>>());
  ASSERT_TRUE(ints && bytes);
  // The length is the bucket index, so 64 buckets cover lengths 0 to 63 and an array of 64 is
  // dropped. For bytes the same limit lies between 255 and 256.
  ints->ReleaseInstance(std::vector<int32_t>(64));
  ints->ReleaseInstance(std::vector<int32_t>(63));
  EXPECT_EQ(ints->HeldCount(64), 0);
  EXPECT_EQ(ints->HeldCount(63), 1);
  bytes->ReleaseInstance(std::vector<uint8_t>(255));
  bytes->ReleaseInstance(std::vector<uint8_t>(256));
  bytes->ReleaseInstance(std::vector<uint8_t>());
  EXPECT_EQ(bytes->HeldCount(255), 1);
  EXPECT_EQ(bytes->HeldCount(256), 0);
  EXPECT_EQ(bytes->HeldCount(0), 1);

  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<bool>(), 256);
  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<int8_t>(), 256);
  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<char16_t>(), 128);
  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<uint16_t>(), 128);
  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<fixture::Ns::Color>(), 64);
  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<double>(), 64);
  // The type's own mark wins over its kind; a shared pointer without one would get 64.
  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<std::shared_ptr<fx::NoPackets>>(), 0);
  EXPECT_EQ(MemoryPoolUtil::GetArrayPacketSize<std::shared_ptr<fx::NegativePackets>>(), 0);

  // Count 0 (and a negative count, taken as 0) never pools.
  for (auto* c : {static_cast<IMemoryPoolContainer<>*>(
                      Enabled<std::vector<std::shared_ptr<fx::NoPackets>>>()),
                  static_cast<IMemoryPoolContainer<>*>(
                      Enabled<vorta::List<std::shared_ptr<fx::NegativePackets>>>())}) {
    ASSERT_NE(c, nullptr);
  }
  auto* none = Enabled<std::vector<std::shared_ptr<fx::NoPackets>>>();
  // An empty array is the smallest possible case: with no buckets at all, even length 0 has
  // nowhere to go.
  std::vector<std::shared_ptr<fx::NoPackets>> empty;
  none->ReleaseInstance(std::move(empty));
  EXPECT_EQ(
      dynamic_cast<ArrayMemoryPoolContainer<std::shared_ptr<fx::NoPackets>>*>(none)->HeldCount(0),
      0);
}

TEST_F(PoolTest, ListsGoBackByTheirCurrentCapacity) {
  auto* lists = dynamic_cast<ListMemoryPoolContainer<int32_t>*>(Enabled<vorta::List<int32_t>>());
  ASSERT_NE(lists, nullptr);
  vorta::List<int32_t> list = lists->NewInstance();
  EXPECT_EQ(list.capacity(), 4u);
  EXPECT_TRUE(list.empty());
  list.assign({1, 2, 3, 4});
  list.reserve(8);
  // The standard lets reserve allocate more than asked, and the bucket numbers below depend on
  // exactly 8.
  ASSERT_EQ(list.capacity(), 8u);
  const int32_t* storage = list.data();
  lists->ReleaseInstance(std::move(list));
  EXPECT_EQ(lists->HeldCount(8), 1);
  // The list started with capacity 4 but was filed under 8, so a request for 4 misses it.
  EXPECT_NE(lists->NewInstance(4).data(), storage);
  EXPECT_EQ(lists->NewInstance(8).data(), storage);

  MemoryPoolFactory other;
  other.Register<int32_t>();
  auto* never = FindMemoryPoolContainer<vorta::List<int32_t>>(other);
  // Released while the container is still disabled, so the list is dropped and not kept for when
  // it is enabled.
  never->ReleaseInstance(vorta::List<int32_t>(3));
  never->SetEnabled(true);
  EXPECT_EQ(dynamic_cast<ListMemoryPoolContainer<int32_t>*>(never)->HeldCount(3), 0);
}

TEST_F(PoolTest, ClassInitializeRunsOnEveryHandoutOnInitializeOnlyOnNew) {
  auto* objects = Enabled<std::shared_ptr<fx::Pooled>>();
  Count(objects);
  auto a = objects->NewInstance();
  // The object's own counter follows the class's Initialize, the fixture's counter follows the
  // OnInitialize callback. They part at the second handout: 2 against 1.
  EXPECT_EQ(a->initialized, 1);
  EXPECT_EQ(initialized, 1);
  // Passing a copy of the pointer keeps `a` usable for the identity checks that follow.
  objects->ReleaseInstance(a);
  EXPECT_EQ(reset, 1);
  EXPECT_TRUE(a->InPool());
  EXPECT_EQ(objects->NewInstance(), a);
  EXPECT_FALSE(a->InPool());
  EXPECT_EQ(a->initialized, 2);
  EXPECT_EQ(initialized, 1);
  // Disabling keeps the binding and the held instances.
  objects->ReleaseInstance(a);
  objects->SetEnabled(false);
  // The disabled container makes a fresh object and leaves `a` in the pool, where the handout
  // after enabling finds it.
  EXPECT_EQ(objects->NewInstance()->initialized, 0);
  objects->SetEnabled(true);
  EXPECT_EQ(objects->NewInstance(), a);
  EXPECT_EQ(a->initialized, 3);
}

TEST_F(PoolTest, DoubleReleaseIsRefused) {
  auto* tracked = Enabled<std::shared_ptr<fx::Pooled>>();
  auto a = tracked->NewInstance();
  tracked->ReleaseInstance(a);
  // The refusal comes before anything is stored, so the pool still holds `a` once and the second
  // handout below must be a new object.
  EXPECT_THROW(tracked->ReleaseInstance(a), vorta::InvalidOperationError);
  EXPECT_EQ(tracked->NewInstance(), a);
  EXPECT_NE(tracked->NewInstance(), a);  // handed out once only
#ifndef NDEBUG
  // Classes without PoolTracked are checked against a set of held addresses that exists only when
  // NDEBUG is not defined.
  auto* plain = Enabled<std::shared_ptr<fx::Plain>>();
  auto p = plain->NewInstance();
  plain->ReleaseInstance(p);
  EXPECT_THROW(plain->ReleaseInstance(p), vorta::InvalidOperationError);
#endif
}

TEST_F(PoolTest, FactoryFindsCachesAndReplaces) {
  const vorta::Type* plain = vorta::TypeRegistry::Global().Of<std::shared_ptr<fx::Plain>>();
  // A lookup by descriptor cannot derive the C++ type, so the maker has to be recorded beforehand;
  // the typed lookup does this itself.
  RecordContainerMaker<std::shared_ptr<fx::Plain>>();
  IMemoryPoolContainer<>* once = factory.FindMemoryPoolContainer(plain);
  ASSERT_NE(once, nullptr);
  EXPECT_EQ(factory.FindMemoryPoolContainer(plain), once);
  // A plain struct maps to no container kind, so no maker is recorded for it and both forms of
  // lookup give null.
  EXPECT_EQ(FindMemoryPoolContainer<fx::Point>(factory), nullptr);
  EXPECT_EQ(factory.FindMemoryPoolContainer(vorta::TypeRegistry::Global().Of<fx::Point>()),
            nullptr);
  EXPECT_EQ(factory.FindMemoryPoolContainer(vorta::TypeRegistry::Global().Of<int32_t>()), nullptr);
  EXPECT_EQ(
      FindMemoryPoolContainer<std::vector<int32_t>>(factory),
      factory.FindMemoryPoolContainer(vorta::TypeRegistry::Global().Of<std::vector<int32_t>>()));

  // Release of nothing, or of a type without a container, does nothing.
  factory.Release(std::shared_ptr<fx::Plain>());
  factory.Release(fx::Point{});

  auto* ints = Enabled<std::vector<int32_t>>();
  ints->ReleaseInstance(std::vector<int32_t>(3));
  // Replacing the map entry destroys the old container and the array it held. `ints` dangles from
  // here on and must not be used.
  factory.Register<int32_t>();
  auto* fresh = FindMemoryPoolContainer<std::vector<int32_t>>(factory);
  EXPECT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->Enabled());
  fresh->SetEnabled(true);
  // The zero shows that the array of 3 released earlier did not carry over to the replacement.
  EXPECT_EQ(dynamic_cast<ArrayMemoryPoolContainer<int32_t>*>(fresh)->HeldCount(3), 0);
}

}  // namespace
