// KRPool frame by frame over real bundle files: templates, deliveries, recovery, preloading,
// clearing, the sweep, and the bundle references a pool holds.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/material.h"
#include "engine/assets/object_template.h"
#include "engine/core/math/quaternion.h"
#include "engine/core/math/vector.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "resources/tests/pool_fixture.h"

namespace {

using vorta::Material;
using vorta::Object;
using vorta::Ref;
using vorta::SceneObject;
using vorta::Vector3;
using vorta::lua::Value;
constexpr auto kError = vorta::LogLevel::Error;

// The axes are compared within 1e-4, since a world position comes out of float maths through the
// parent and need not match exactly.
void ExpectAt(const SceneObject* object, Vector3 world) {
  const Vector3 p = object->GetTransform().Position();
  EXPECT_NEAR(p.x, world.x, 1e-4);
  EXPECT_NEAR(p.y, world.y, 1e-4);
  EXPECT_NEAR(p.z, world.z, 1e-4);
}

class KRPoolTest : public resources_test::PoolTest {
 protected:
  // Counts the direct children named Cached_Orb, so it only serves pools of Orb. More than one
  // would mean that racing loads had each built a template.
  int CachedCopies(const KRPool* pool) {
    int n = 0;
    for (const auto& child : pool->Owner().Children()) n += child->Name() == "Cached_Orb" ? 1 : 0;
    return n;
  }
};

TEST_F(KRPoolTest, UnknownNameNeverDeliversAndALaterGetTriesTheLoadAgain) {
  InstallPool();
  KRPool* pool = KRPool::Create("No/Such");
  EXPECT_EQ(pool->Owner().Name(), "KRPoolNo/Such");
  // The second round shows that a failed load does not leave the pool waiting: the next Get starts
  // a new load and logs the error again, 1 then 2 in total.
  for (size_t attempt = 1; attempt <= 2; ++attempt) {
    pool->Get(Recorder(), Value(1));
    stepper.Frames(5);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(log.Count(kError, "Unknown path: no/such"), attempt);
  }
  EXPECT_FALSE(pool->GetCacheObj());
  // It took no reference, so it gives none back.
  pool->ClearPool();
  EXPECT_FALSE(log.Contains("Release unknown:"));
}

TEST_F(KRPoolTest, TemplateIsAnInactiveCopyUnderThePoolAndInstancesArePooled) {
  InstallPool();
  KRPool* pool = KRPool::Create("Orb");
  SceneObject& owner = pool->Owner();
  EXPECT_EQ(owner.Name(), "KRPoolOrb");
  // Moving the owner first keeps local and world apart: a local position of (0, 0, 0) for the
  // template puts the first copy at world (10, 0, 0).
  owner.GetTransform().SetPosition(Vector3(10, 0, 0));
  pool->Get(Recorder(), Value(7));
  EXPECT_TRUE(got.empty()) << "the template loads first";
  ASSERT_TRUE(WaitFor(1));

  SceneObject* loaded = RMS::PeekAsset<SceneObject>("Orb").GetOrNull();
  ASSERT_NE(loaded, nullptr);
  EXPECT_FALSE(vorta::DeclaredActive(loaded)) << "the loaded asset itself is deactivated";
  SceneObject* cache = pool->cache.GetOrNull();
  ASSERT_NE(cache, nullptr);
  EXPECT_NE(cache, loaded);
  EXPECT_EQ(cache->Name(), "Cached_Orb");
  EXPECT_FALSE(cache->IsActiveSelf());
  EXPECT_EQ(cache->Parent(), &owner);
  EXPECT_EQ(cache->GetTransform().LocalPosition(), Vector3(0, 0, 0));
  EXPECT_EQ(cache->GetTransform().LocalRotation(), vorta::Quaternion::Identity());
  EXPECT_EQ(cache->GetTransform().LocalScale(), Vector3::One());
  EXPECT_NE(cache->FindChild("Core"), nullptr);
  EXPECT_EQ(pool->GetCacheObj().GetOrNull(), cache);

  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Orb");
  ASSERT_TRUE(got[0].args);
  EXPECT_EQ(*got[0].args, std::vector<Value>{Value(7)}) << "args in a one-element array";
  SceneObject* first = Instance(0);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, cache);
  EXPECT_EQ(first->Name(), "Orb_");
  EXPECT_EQ(first->Parent(), &owner);
  EXPECT_FALSE(first->IsActiveSelf()) << "copies take the template's state";
  ExpectAt(first, Vector3(10, 0, 0));
  EXPECT_EQ(pool->UsingObjectCount(), 1);
  EXPECT_EQ(pool->Query_PoolItemCount(), 0);
  EXPECT_EQ(pool->poolGetNum, 1);
  EXPECT_GT(pool->poolLastCallTime.Ticks(), 0);
  // The one reference is for the template. It stays at 1 after the second copy below, since copies
  // take none.
  EXPECT_EQ(Refs("pool"), 1);

  // With the template present a request is answered inside the call, with a new copy.
  pool->Get(Recorder(), Value());
  ASSERT_EQ(got.size(), 2u);
  SceneObject* second = Instance(1);
  EXPECT_NE(second, first);
  EXPECT_EQ(pool->poolGetNum, 2);
  EXPECT_EQ(Refs("pool"), 1);

  // Recovered: renamed, inactive, back under the pool where it stands in the world.
  second->SetActiveSelf(true);
  second->SetParent(nullptr);
  // With the owner at (10, 0, 0), a reparenting that kept local values would move the object to
  // (14, 5, 6), so the check below tells the two apart.
  second->GetTransform().SetPosition(Vector3(4, 5, 6));
  pool->Recover(second);
  EXPECT_EQ(second->Name(), "Pooled_Orb");
  EXPECT_FALSE(second->IsActiveSelf());
  EXPECT_EQ(second->Parent(), &owner);
  ExpectAt(second, Vector3(4, 5, 6));
  EXPECT_EQ(pool->Query_PoolItemCount(), 1);
  EXPECT_EQ(pool->UsingObjectCount(), 1);
  log.Clear();
  // The object is no longer listed as in use, so a second Recover logs an error. Were it pushed
  // again, two later Gets could hand out the same object.
  pool->Recover(second);
  EXPECT_EQ(pool->Query_PoolItemCount(), 1) << "pushed once";
  EXPECT_EQ(log.Count(kError, "Recover GameObject Pooled_Orb Is Not From This Pool KRPoolOrb"), 1u);

  // Idle instances come first, the last recovered on top; destroyed ones are skipped.
  pool->Recover(first);
  // The idle list is now second, then first on top. With the top one destroyed, Get passes over it
  // and hands out second, leaving 0 idle and 1 in use.
  vorta::DestroyNow(first);
  pool->Get(Recorder(), Value());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(Instance(2), second);
  EXPECT_EQ(second->Name(), "Orb_");
  EXPECT_EQ(pool->Query_PoolItemCount(), 0);
  EXPECT_EQ(pool->UsingObjectCount(), 1);
}

TEST_F(KRPoolTest, GetsRacingForTheTemplateMakeItOnceAndHoldOneReference) {
  InstallPool();
  KRPool* pool = KRPool::Create("Orb");
  pool->Get(Recorder(), Value());
  pool->Get(Recorder(), Value());
  ASSERT_TRUE(WaitFor(2));
  EXPECT_NE(Instance(0), Instance(1));
  EXPECT_EQ(CachedCopies(pool), 1);
  EXPECT_EQ(Refs("pool"), 1);
  pool->ClearPool();
  EXPECT_EQ(Refs("pool"), 0);

  // Clearing again, and on destruction, gives back nothing the pool does not hold.
  KRResource::Load("Orb", "", nullptr);
  stepper.Frames(3);
  // This reference belongs to the load above, not to the pool. If ClearPool or the destruction
  // released a second time, the count would drop to 0.
  ASSERT_EQ(Refs("pool"), 1);
  pool->ClearPool();
  vorta::DestroyNow(&pool->Owner());
  EXPECT_EQ(Refs("pool"), 1);
}

TEST_F(KRPoolTest, PreloadWaitsForTheTemplateThenLeavesTheAmountIdle) {
  InstallPool();
  KRPool* pool = KRPool::Create("Orb");
  pool->Preload(5);
  EXPECT_EQ(pool->Query_PoolItemCount(), 0);
  // Nothing is counted while the template is loading; the five gets happen once it has arrived.
  EXPECT_EQ(pool->poolGetNum, 0);
  ASSERT_TRUE(stepper.RunUntil([&] { return pool->Query_PoolItemCount() > 0; }, 30));
  EXPECT_EQ(pool->Query_PoolItemCount(), 5);
  EXPECT_EQ(pool->GetPoolCount(), 5);
  EXPECT_EQ(pool->UsingObjectCount(), 0);
  EXPECT_EQ(pool->poolGetNum, 5);
  for (const Ref<SceneObject>& idle : pool->pool) {
    ASSERT_TRUE(idle);
    EXPECT_EQ(idle->Name(), "Pooled_Orb");
    EXPECT_FALSE(idle->IsActiveSelf());
    EXPECT_EQ(idle->Parent(), &pool->Owner());
  }
  // A second preload reuses the idle ones, inside the call.
  pool->Preload(3);
  // Three of the five idle instances are taken and given back, so the count stays at 5 while
  // poolGetNum goes from 5 to 5 + 3 = 8.
  EXPECT_EQ(pool->Query_PoolItemCount(), 5);
  EXPECT_EQ(pool->poolGetNum, 8);

  // A plain-object pool cycles its one instance.
  KRPool* plain = KRPool::Create("Glow");
  plain->Preload(5);
  ASSERT_TRUE(stepper.RunUntil([&] { return plain->Query_PoolItemCount() > 0; }, 30));
  EXPECT_EQ(plain->Query_PoolItemCount(), 1);
  EXPECT_EQ(plain->UsingObjectCount(), 0);
  EXPECT_EQ(plain->poolGetNum, 1);
}

TEST_F(KRPoolTest, CreateAroundAnObjectKeepsItAsTheTemplate) {
  InstallPool();
  SceneObject* hero = SceneObject::Create("Hero");
  hero->GetTransform().SetPosition(Vector3(5, 0, 0));
  KRPool* pool = KRPool::Create(hero);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->Owner().Name(), "KRPoolHero");
  // bSceneObject tells which field holds the template: cache for a scene object, cache_Obj for
  // another kind such as the material below.
  EXPECT_TRUE(pool->bSceneObject);
  EXPECT_EQ(pool->cache.GetOrNull(), hero);
  EXPECT_EQ(pool->GetCacheObj().GetOrNull(), hero);
  EXPECT_TRUE(hero->IsActiveSelf()) << "not deactivated";
  EXPECT_EQ(hero->Parent(), nullptr) << "not moved";
  EXPECT_EQ(hero->Name(), "Hero");

  // Copies keep the template's world position under the pool.
  pool->Owner().GetTransform().SetPosition(Vector3(1, 0, 0));
  pool->Get(Recorder(), Value());
  ASSERT_EQ(got.size(), 1u) << "delivered inside the call";
  SceneObject* copy = Instance(0);
  EXPECT_NE(copy, hero);
  // A pool created by name gives Orb_ or Glow_; here just the underscore remains, and the
  // template's own name is not used.
  EXPECT_EQ(copy->Name(), "_");
  EXPECT_EQ(copy->Parent(), &pool->Owner());
  EXPECT_TRUE(copy->IsActiveSelf());
  // The pool stands at (1, 0, 0) and the copy stays at world (5, 0, 0), so its local x is 4.
  ExpectAt(copy, Vector3(5, 0, 0));

  Material* material = Material::Create("Fx/Plain", "plain");
  KRPool* plain = KRPool::Create(material);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Owner().Name(), "KRPoolplain");
  EXPECT_FALSE(plain->bSceneObject);
  EXPECT_EQ(plain->cache_Obj.GetOrNull(), material);
  EXPECT_EQ(plain->GetCacheObj().GetOrNull(), material);
  plain->Get(Recorder(), Value());
  ASSERT_EQ(got.size(), 2u);
  auto* made = got[1].instance.As<Material>().GetOrNull();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made, material);
  EXPECT_EQ(made->Shader(), "Fx/Plain");
  EXPECT_EQ(made->Name(), "_");

  // Neither pool loaded anything, so neither releases anything.
  log.Clear();
  // These references turn false once their object is destroyed, which lets the checks after
  // ClearPool avoid following a raw pointer.
  const Ref<SceneObject> handedOut(copy);
  const Ref<SceneObject> heroRef(hero);
  const Ref<Material> materialRef(material);
  pool->ClearPool();
  plain->ClearPool();
  stepper.Frames(1);
  EXPECT_FALSE(log.Contains("Release unknown:"));
  EXPECT_FALSE(heroRef) << "a scene-object template is destroyed";
  EXPECT_TRUE(handedOut);
  EXPECT_TRUE(materialRef) << "a plain template is only dropped";

  EXPECT_EQ(KRPool::Create(nullptr), nullptr);
  Material* gone = Material::Create("Fx/Gone");
  vorta::DestroyNow(gone);
  EXPECT_EQ(KRPool::Create(gone), nullptr);
}

TEST_F(KRPoolTest, PlainObjectPoolKeepsTheLoadedAssetAndClearingLeavesItAlive) {
  InstallPool();
  // The test takes its own reference first. It keeps the bundle in use after the pool's is given
  // back, so the counts run 1, 2 and then 1.
  KRResource::Load("Glow", "", Recorder());
  ASSERT_TRUE(WaitFor(1));
  const Ref<Material> asset = got[0].instance.As<Material>();
  ASSERT_TRUE(asset);
  ASSERT_EQ(Refs("pool"), 1);

  KRPool* pool = KRPool::Create("Glow");
  pool->Get(Recorder(), Value());
  ASSERT_TRUE(WaitFor(2));
  EXPECT_FALSE(pool->bSceneObject);
  // Unlike a scene object, a plain asset is used as the template itself and not copied. Clearing
  // must therefore drop it, since destroying it would take the asset from other users of the
  // bundle.
  EXPECT_EQ(pool->cache_Obj, asset);
  EXPECT_EQ(Refs("pool"), 2);
  const Ref<Material> copy = got[1].instance.As<Material>();
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, asset);
  EXPECT_EQ(copy->Name(), "Glow_");
  EXPECT_EQ(copy->GetFloat("_Power"), 2.0f);
  EXPECT_EQ(pool->UsingObjectCount(), 1);

  pool->Recover(copy.Get());
  EXPECT_EQ(copy->Name(), "Pooled_Glow");
  EXPECT_EQ(pool->Query_PoolItemCount(), 1);
  EXPECT_EQ(pool->UsingObjectCount(), 0);
  log.Clear();
  pool->Recover(copy.Get());
  EXPECT_EQ(pool->Query_PoolItemCount(), 1);
  EXPECT_EQ(log.Count(kError, "Recover Object Pooled_Glow Is Not From This Pool KRPoolGlow"), 1u);

  pool->ClearPool();
  stepper.Frames(1);
  EXPECT_FALSE(copy) << "its own copies are destroyed";
  EXPECT_TRUE(asset) << "the bundle's asset is not";
  EXPECT_EQ(RMS::PeekAsset<Material>("Glow"), asset);
  EXPECT_FALSE(pool->GetCacheObj());
  EXPECT_EQ(Refs("pool"), 1) << "one reference given back";
}

TEST_F(KRPoolTest, HostHooksReplaceTheTemplateAndRecycleAndTheirFailuresAreLogged) {
  InstallPool();
  SceneObject* swapped = nullptr;
  std::vector<std::string> recycled;
  KRPool* pool = KRPool::Create(
      "Orb",
      [&](KRPool& p, Ref<Object> made) -> Ref<Object> {
        EXPECT_EQ(made->Name(), "Cached_Orb");
        swapped = p.Owner().CreateChild("Swapped");
        swapped->SetActiveSelf(false);
        return swapped;
      },
      [&](KRPool& p, Ref<Object> obj) {
        // The hook runs after the object has been moved back under the pool and renamed, so it
        // sees the name Pooled_Orb.
        EXPECT_EQ(&p.Owner(), obj.As<SceneObject>()->Parent());
        recycled.push_back(obj->Name());
        // Thrown after the name is recorded, so the test can tell that the hook ran and that
        // Recover went on regardless.
        throw std::runtime_error("recycle hook failed");
      });
  pool->Get(Recorder(), Value());
  ASSERT_TRUE(WaitFor(1));
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(pool->cache.GetOrNull(), swapped);
  EXPECT_EQ(Instance(0)->FindChild("Core"), nullptr) << "a copy of the replacement";
  pool->Recover(Instance(0));
  EXPECT_EQ(recycled, std::vector<std::string>{"Pooled_Orb"});
  EXPECT_EQ(log.Count(kError, "recycle hook failed"), 1u);
  EXPECT_EQ(pool->Query_PoolItemCount(), 1) << "recovered all the same";

  KRPool* failing = KRPool::Create(
      "Orb",
      [](KRPool&, Ref<Object>) -> Ref<Object> { throw std::runtime_error("pre-process failed"); },
      KRPool::RecycleAction());
  failing->Get(Recorder(), Value());
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(log.Count(kError, "pre-process failed"), 1u);
  ASSERT_TRUE(failing->cache);
  EXPECT_EQ(failing->cache->Name(), "Cached_Orb");
}

TEST_F(KRPoolTest, ClearPoolDestroysIdleAndTemplateButSparesWhatIsHandedOut) {
  InstallPool();
  KRPool* pool = KRPool::Create("Orb");
  pool->Get(Recorder(), Value());
  ASSERT_TRUE(WaitFor(1));
  pool->Preload(2);
  ASSERT_EQ(pool->Query_PoolItemCount(), 2);
  // Copied because ClearPool empties the pool's list and its template field.
  const std::vector<Ref<SceneObject>> idle = pool->pool;
  const Ref<SceneObject> cache = pool->cache;
  const Ref<SceneObject> out(Instance(0));

  pool->ClearPool();
  EXPECT_EQ(pool->Query_PoolItemCount(), 0);
  // The pool forgets the handed-out instance without destroying it, so 0 here does not mean that
  // none is out.
  EXPECT_EQ(pool->UsingObjectCount(), 0);
  EXPECT_FALSE(pool->GetCacheObj());
  EXPECT_EQ(Refs("pool"), 0);
  stepper.Frames(1);
  for (const Ref<SceneObject>& item : idle) EXPECT_FALSE(item);
  EXPECT_FALSE(cache);
  ASSERT_TRUE(out);

  log.Clear();
  // The pool no longer knows this object, so it logs an error, yet it still takes it in. The
  // double Recover in the earlier test differs: there the object was already idle.
  pool->Recover(out.Get());
  EXPECT_EQ(log.Count(kError, "Recover GameObject Orb_ Is Not From This Pool KRPoolOrb"), 1u);
  EXPECT_EQ(pool->Query_PoolItemCount(), 1);

  // The pool is used again: the template is loaded afresh, the idle instance handed out.
  pool->Get(Recorder(), Value());
  // The idle instance alone does not answer the request: the template is loaded first.
  ASSERT_TRUE(WaitFor(2));
  EXPECT_EQ(Instance(1), out.GetOrNull());
  EXPECT_TRUE(pool->cache);
  EXPECT_EQ(Refs("pool"), 1);
}

TEST_F(KRPoolTest, SweepClearsOnTheEleventhIdleSweepAndAsksForAnUnload) {
  InstallPool();
  KRPool* idle = KRPool::Create("Orb");
  idle->Preload(2);
  KRPool* busy = KRPool::Create("Orb");
  busy->Preload(2);
  KRPool* plain = KRPool::Create("Glow");
  plain->Get(Recorder(), Value());
  plain->Get(Recorder(), Value());
  ASSERT_TRUE(WaitFor(2));
  ASSERT_TRUE(stepper.RunUntil([&] { return busy->Query_PoolItemCount() == 2; }, 30));
  busy->Get(Recorder(), Value());
  // Preloading reports nothing to the recorder, so this is the third entry: two from plain and one
  // from busy.
  ASSERT_EQ(got.size(), 3u);
  const Ref<SceneObject> busyOut(Instance(2));
  plain->Recover(got[0].instance.GetOrNull());
  // Idle 2/0, 1/1 and 1/1 (idle/in use); a stray asset nothing refers to.
  const vorta::WeakObject stray(Material::Create("Fx/Stray"));

  // A sweep raises the mark of a pool with nothing in use and leaves the other two at 0. Ten
  // sweeps bring idle to 10 without clearing it; the eleventh clears.
  for (int i = 0; i < 10; ++i) KRPool::ClearUnusedPool();
  EXPECT_EQ(idle->clearMark, 10);
  EXPECT_EQ(busy->clearMark, 0);
  EXPECT_EQ(plain->clearMark, 0) << "its instance is out";
  EXPECT_EQ(idle->Query_PoolItemCount(), 2);
  // These frames give an unload time to run, so that the stray's survival means none was asked
  // for.
  stepper.Frames(3);
  EXPECT_NE(stray.Get(), nullptr) << "no unload without a cleared pool";

  KRPool::ClearUnusedPool();
  EXPECT_EQ(idle->Query_PoolItemCount(), 0);
  EXPECT_EQ(busy->Query_PoolItemCount(), 1);
  EXPECT_EQ(plain->Query_PoolItemCount(), 1);
  EXPECT_TRUE(stepper.RunUntil([&] { return stray.Get() == nullptr; }, 5));

  // A destroyed instance no longer counts as in use; with a threshold of 0 the first idle
  // sweep clears.
  KRPool::ClearCheckAmountSetting = 0;
  // busy had 1 idle and 1 out. With the one out destroyed it has nothing in use and is cleared,
  // while plain still has a live instance out and is spared.
  vorta::DestroyNow(busyOut.Get());
  KRPool::ClearUnusedPool();
  EXPECT_EQ(busy->Query_PoolItemCount(), 0);
  EXPECT_EQ(plain->Query_PoolItemCount(), 1);
  // A delivery sets the mark back to 0.
  plain->Get(Recorder(), Value());
  EXPECT_EQ(plain->clearMark, 0);
}

TEST_F(KRPoolTest, DestroyingThePoolObjectClearsItAndTheNextSweepDropsIt) {
  InstallPool();
  KRPool* pool = KRPool::Create("Orb");
  pool->Preload(1);
  ASSERT_TRUE(stepper.RunUntil([&] { return pool->Query_PoolItemCount() == 1; }, 30));
  ASSERT_EQ(Refs("pool"), 1);
  const Ref<KRPool> ref(pool);
  // Destroy waits for the frame, unlike DestroyNow, so one frame is stepped before the pool is
  // checked, through ref and no longer through the raw pointer.
  vorta::Destroy(&pool->Owner());
  stepper.Frames(1);
  EXPECT_FALSE(ref);
  EXPECT_EQ(Refs("pool"), 0);
  // The list of pools still holds an entry for the dead pool; the sweep is what removes it.
  EXPECT_EQ(KRPool::Pools().size(), 1u);
  KRPool::ClearUnusedPool();
  EXPECT_TRUE(KRPool::Pools().empty());

  // A load that arrives after its pool died gives its reference back.
  KRPool* late = KRPool::Create("Orb");
  late->Get(Recorder(), Value());
  // The pool dies while its load is under way. The frames below let the load finish, the recorder
  // is not called, and the count returns to 0.
  vorta::DestroyNow(&late->Owner());
  stepper.Frames(5);
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(Refs("pool"), 0);
}

}  // namespace
