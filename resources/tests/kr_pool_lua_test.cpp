// KRPool and KRCache as the scripts see them, through the real binding layer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/lua_bind_engine_values.h"
#include "engine/core/scene_object.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "resources/lua_bindings.h"
#include "resources/tests/pool_fixture.h"

namespace {

using vorta::Object;
using vorta::SceneObject;
using vorta::lua::LuaError;
using vorta::lua::Value;

// eq raises at level 2, so the message points at the calling script line and not at eq itself.
// fails gives the error text, or nil when the call went through. take stores a table per delivery,
// so #got counts deliveries even where o or a is nil.
constexpr std::string_view kPrelude = R"lua(
  function eq(actual, expected, what)
    if actual ~= expected then
      error(what .. ": got " .. tostring(actual) .. ", expected " .. tostring(expected), 2)
    end
  end
  function fails(f, ...)
    local ok, err = pcall(f, ...)
    return not ok and tostring(err) or nil
  end
  got = {}
  function take(o, a) got[#got + 1] = {o = o, a = a} end
)lua";

class KRPoolLua : public resources_test::PoolTest {
 protected:
  // The registry has to be filled before Bind hands it to the state, and the prelude runs after
  // that, so scripts find both KRPool and the helpers.
  void SetUp() override {
    PoolTest::SetUp();
    vorta::lua::BindingRegistry registry;
    RegisterEngineValueBindings(registry);
    artifact::resources::RegisterResourcesBindings(registry);
    state.Bind(registry);
    state.DoString(kPrelude, "prelude");
    InstallPool();
  }

  // A Lua error becomes a non-fatal failure: the rest of the chunk is skipped, but the C++ checks
  // after the call still run.
  void Run(std::string_view chunk) {
    try {
      state.DoString(chunk, "test");
    } catch (const LuaError& e) {
      ADD_FAILURE() << e.message();
    }
  }
  Value Get(std::string_view expression) {
    return state.DoString(std::string("return ") + std::string(expression), "get").at(0);
  }
  Object* ObjectOf(std::string_view expression) { return Get(expression).AsObject().GetOrNull(); }
  bool WaitLua(std::string_view condition) {
    return stepper.RunUntil([&] { return Get(condition).Truthy(); }, 30);
  }
  // The chunk has to raise: when it does not, fails returns nil and there is no text to search.
  std::string ErrorOf(std::string_view chunk) {
    return Get("fails(function() " + std::string(chunk) + " end)").AsText();
  }

  vorta::lua::LuaState state;
};

TEST_F(KRPoolLua, GetRecoverPreloadAndTheFieldsFromLua) {
  Run(R"lua(
    pool = KRPool.Create("Orb")
    pool:Get(take, 5)
    eq(#got, 0, "before the template")
  )lua");
  ASSERT_TRUE(WaitLua("#got == 1"));
  auto* pool = dynamic_cast<KRPool*>(ObjectOf("pool"));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(ObjectOf("got[1].o"), pool->usingObject.at(0).GetOrNull());
  // Two Gets and two Recovers leave 2 idle. Get(nil) takes one of them, leaving 1 idle and 1 in
  // use, and the counter stays at its maximum instead of wrapping. Preload(3) then needs the 1
  // idle and 2 new instances, and returns them, which makes 3 idle while the Get(nil) one stays
  // out.
  Run(R"lua(
    eq(got[1].a, 5, "args")
    eq(pool.poolGetNum, 1, "poolGetNum")
    eq(pool.UsingObjectCount, 1, "in use")
    pool:Get(take)
    eq(#got, 2, "delivered inside the call")
    eq(got[2].a, nil, "no args")
    pool:Recover(got[1].o)
    pool:Recover(got[2].o)
    eq(pool:Query_PoolItemCount(), 2, "idle")
    eq(pool:GetPoolCount(), 2, "GetPoolCount")
    eq(pool.UsingObjectCount, 0, "none in use")
    pool.poolGetNum = 2147483647
    pool:Get(nil)
    eq(pool.poolGetNum, 2147483647, "poolGetNum stops at the int maximum")
    pool:Preload(3)
    eq(pool:Query_PoolItemCount(), 3, "preloaded")
    stamp = pool.poolLastCallTime
    pool.poolLastCallTime = Vorta.DateTime.New(2020, 1, 2)
  )lua");
  EXPECT_EQ(ObjectOf("pool:GetCacheObj()"), pool->cache.GetOrNull());
  EXPECT_EQ(Get("stamp.Year").AsInteger(), vorta::DateTime::Now().Year());
  EXPECT_EQ(pool->poolLastCallTime.Year(), 2020);

  // Read-only: raises, stores nothing and keeps reading the live value.
  EXPECT_NE(ErrorOf("pool.UsingObjectCount = 7").find("read-only"), std::string::npos);
  EXPECT_EQ(Get("pool.UsingObjectCount").AsInteger(), 1);
  // Emptying the host list directly shows that the Lua property is counted from it at the time of
  // reading. It also makes the pool idle, which the sweep below needs before it clears.
  pool->usingObject.clear();
  EXPECT_EQ(Get("pool.UsingObjectCount").AsInteger(), 0);

  // OnPoolCleared, and the sweep with its setting.
  Run(R"lua(
    cleared = {}
    pool.OnPoolCleared = function(p) cleared[#cleared + 1] = p end
    eq(type(pool.OnPoolCleared), "function", "OnPoolCleared reads back")
    KRPool.ClearCheckAmountSetting = 0
    KRPool.ClearUnusedPool()
    eq(#cleared, 1, "cleared by the first idle sweep")
    eq(pool:Query_PoolItemCount(), 0, "idle after clearing")
    pool:ClearPool()
    eq(#cleared, 2, "ClearPool calls it")
  )lua");
  EXPECT_EQ(KRPool::ClearCheckAmountSetting, 0);
  EXPECT_EQ(ObjectOf("cleared[1]"), pool);
  // Zero after two clears: the second finds no reference left to give back.
  EXPECT_EQ(Refs("pool"), 0);
}

TEST_F(KRPoolLua, LuaHooksAndTheHostFormsPrecedence) {
  SceneObject* swapped = SceneObject::Create("Swapped");
  swapped->SetActiveSelf(false);
  state.DoString("return function(o) swapped = o end", "set")
      .at(0)
      .AsFunction()(Value(vorta::Ref<Object>(swapped)));
  Run(R"lua(
    hooked = KRPool.Create("Orb",
      function(p, t) pre = {p = p, t = t}; return swapped end,
      function(p, o) recycled = {p = p, o = o} end)
    hooked:Get(take)
    broken = KRPool.Create("Orb", function() error("hook broke") end, nil)
    broken:Get(take)
  )lua");
  ASSERT_TRUE(WaitLua("#got == 2"));
  auto* hooked = dynamic_cast<KRPool*>(ObjectOf("hooked"));
  auto* broken = dynamic_cast<KRPool*>(ObjectOf("broken"));
  ASSERT_TRUE(hooked && broken);
  EXPECT_EQ(ObjectOf("pre.p"), hooked);
  // The hook is given the pool's own copy of the template, before that is replaced by what the
  // hook returns.
  EXPECT_EQ(ObjectOf("pre.t")->Name(), "Cached_Orb");
  EXPECT_EQ(hooked->cache.GetOrNull(), swapped);
  EXPECT_TRUE(log.Contains("hook broke"));
  ASSERT_TRUE(broken->cache);
  // A hook that raises is logged and leaves the copy in place, so the delivery still happened.
  EXPECT_EQ(broken->cache->Name(), "Cached_Orb");
  Run(R"lua(
    hooked:Recover(got[1].o)
    eq(recycled.o, got[1].o, "recycled object")
    eq(hooked:Query_PoolItemCount(), 1, "pooled")
  )lua");
  EXPECT_EQ(ObjectOf("recycled.p"), hooked);

  // The host hook wins over the Lua one.
  bool hostCalled = false;
  KRPool* both = KRPool::Create(
      "Orb",
      [&](KRPool&, vorta::Ref<Object>) {
        hostCalled = true;
        return vorta::Ref<Object>();
      },
      KRPool::RecycleAction());
  // Set before the first Get, so both hooks are in place when the template is made.
  both->preProcessAssetAction_Lua =
      state.DoString("return function() luaCalled = true end", "lua hook").at(0).AsFunction();
  both->Get(Recorder(), Value());
  ASSERT_TRUE(WaitFor(1));
  EXPECT_TRUE(hostCalled);
  EXPECT_TRUE(Get("luaCalled").IsNil());
}

TEST_F(KRPoolLua, ArgumentsThatFitNoFormRaise) {
  Run(R"lua(
    pool = KRPool.Create("Orb")
    eq(KRPool.Create(nil), nil, "Create of none")
  )lua");
  // Here fails gets the function and its argument directly. An empty table matches no form of
  // Create, whereas nil is accepted and gives nil back.
  EXPECT_NE(Get(R"(fails(KRPool.Create, {}))")
                .AsText()
                .find("invalid arguments to method: KRPool.Create"),
            std::string::npos);
  EXPECT_NE(
      ErrorOf(R"(KRPool.Create("Orb", 1, 2))").find("invalid arguments to method: KRPool.Create"),
      std::string::npos);
  // A callback may be nil, as in the first test, but neither a number nor a table passes for one.
  EXPECT_NE(ErrorOf("pool:Get(5, 1)").find("invalid arguments to method: KRPool.Get"),
            std::string::npos);
  EXPECT_NE(ErrorOf("pool:Get({})").find("invalid arguments to method: KRPool.Get"),
            std::string::npos);
}

TEST_F(KRPoolLua, CacheHandsOutOneObjectPerNameAndClearGivesBackItsReferences) {
  // see is local to this chunk, so the global again is what lets a later chunk request Hello with
  // the same callback.
  Run(R"lua(
    cache = KRCache.Create("ui")
    seen = {}
    local function see(a) seen[#seen + 1] = a end
    cache:Get("Hello", see)
    cache:Get("Hello", see)
    eq(#seen, 0, "loading")
    function again() cache:Get("Hello", see) end
  )lua");
  ASSERT_TRUE(WaitLua("#seen == 2"));
  auto* cache = dynamic_cast<KRCache*>(ObjectOf("cache"));
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->Owner().Name(), "KRCacheui");
  // Both requests started while nothing was cached, so two loads finish for one name, yet the
  // object is listed once.
  ASSERT_EQ(cache->caches.size(), 1u) << "cached once";
  Object* hello = cache->caches[0].GetOrNull();
  EXPECT_EQ(ObjectOf("seen[1]"), hello);
  EXPECT_EQ(ObjectOf("seen[2]"), hello);
  EXPECT_EQ(Refs("a"), 1) << "the second load's reference is given back";
  Run("again() again()");
  // Two deliveries from loading plus two direct ones make 4, with no frame stepped in between.
  // Refs stays at 1 because a cached name starts no new load.
  EXPECT_EQ(Get("#seen").AsInteger(), 4) << "cached: inside the call";
  EXPECT_EQ(ObjectOf("seen[4]"), hello);
  EXPECT_EQ(Refs("a"), 1);

  // Lua reads and replaces the list.
  Run(R"lua(
    eq(cache.caches.Count, 1, "caches")
    first = cache.caches[0]
    cache.caches = {}
    eq(cache.caches.Count, 0, "replaced")
    cache.caches = {first}
  )lua");
  EXPECT_EQ(cache->caches.at(0).GetOrNull(), hello);

  Run("cache:Get('Shared', nil)");
  stepper.Frames(3);
  // A nil callback still loads and caches Shared, next to Hello.
  EXPECT_EQ(cache->cacheTable.size(), 2u);
  EXPECT_EQ(Refs("b"), 2);
  Run("cache:Clear()");
  EXPECT_TRUE(cache->caches.empty());
  EXPECT_TRUE(cache->cacheTable.empty());
  EXPECT_EQ(Refs("a"), 0);
  EXPECT_EQ(Refs("b"), 0);
}

}  // namespace
