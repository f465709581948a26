/*
 * Runs the three singleton bases through creation, reuse, destruction and scene loads, using small
 * classes that count their Init and OnDestroyInst or OnDestoryInst calls. The component bases
 * differ in two ways that matter here: which objects are marked persistent, and whether destroying
 * the instance also forgets its scene object. Instances and counters are static and can outlive a
 * test, so SetUp zeroes the counters and the plain singleton has to be destroyed by the test that
 * made it.
 */
#include <gtest/gtest.h>

#include "app/singletons/mono_singleton.h"
#include "app/singletons/singleton.h"
#include "app/singletons/system_singleton.h"
#include "engine/core/object.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "testing/frame_stepper.h"

namespace {

// Counters survive the instances, so every test starts by zeroing them.
struct Calls {
  int init = 0;
  int destroyInst = 0;
};

class Monitor : public MonoSingleton<Monitor> {
 public:
  // The declared name becomes the name of the scene object. A class that leaves it out does not
  // compile, because the name lookup asserts that it differs from the one of Behaviour.
  VORTA_OBJECT_TYPE("TestSystem.Monitor")
  static inline Calls calls;
  void Init() override { ++calls.init; }
  void OnDestroyInst() override { ++calls.destroyInst; }
};

// Has a name without a namespace and keeps the empty default hooks.
class Bare : public MonoSingleton<Bare> {
 public:
  VORTA_OBJECT_TYPE("Bare")
};

class Loader : public Singleton<Loader> {
 public:
  static inline Calls calls;
  // Tells a new object, which reads 0, from one that a test has already written to.
  int value = 0;
  void Init() override { ++calls.init; }
  void OnDestoryInst() override { ++calls.destroyInst; }
};

namespace AssetBundleSystem {
class AssetBundleMonitor : public SystemSingleton<AssetBundleMonitor> {
 public:
  VORTA_OBJECT_TYPE("AssetBundleSystem.AssetBundleMonitor")
  static inline Calls calls;
  void Init() override { ++calls.init; }
  // Inst asks this after Init and then marks the object persistent, whether it was created or
  // found.
  bool DoDontDestroyOnLoad() const override { return true; }
  void OnDestroyInst() override { ++calls.destroyInst; }
};
}  // namespace AssetBundleSystem

// Keeps the default answer of false, so its object goes away with the scene it was made in.
class SceneBound : public SystemSingleton<SceneBound> {
 public:
  VORTA_OBJECT_TYPE("TestSystem.SceneBound")
};

class SingletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Monitor::calls = {};
    Loader::calls = {};
    AssetBundleSystem::AssetBundleMonitor::calls = {};
    vorta::SceneLibrary::Register("Next", [](vorta::Scene&) {});
    stepper.Start();
  }
  void LoadNext() {
    stepper.player().LoadScene("Next");
    // The tests rely on this one frame to finish the load and remove whatever is not persistent.
    stepper.Frames(1);
  }
  testing_support::FrameStepper stepper;
};

TEST_F(SingletonTest, MonoSingletonCreatesAPersistentObjectNamedAfterTheType) {
  Monitor& a = Monitor::Inst();
  Monitor& b = Monitor::Inst();
  EXPECT_EQ(&a, &b);
  // The second Inst returns at the live instance and does not reach Init.
  EXPECT_EQ(Monitor::calls.init, 1);
  EXPECT_EQ(a.Owner().Name(), "TestSystem.Monitor");
  EXPECT_EQ(a.ResName(), "TestSystem.Monitor");
  EXPECT_TRUE(a.Owner().IsPersistent());
  EXPECT_EQ(Bare::Inst().Owner().Name(), "Bare");

  LoadNext();
  EXPECT_TRUE(Monitor::IsExist());
  EXPECT_EQ(&Monitor::Inst(), &a);
  EXPECT_EQ(Monitor::calls.init, 1);
}

TEST_F(SingletonTest, MonoSingletonAdoptsAnExistingObjectWithoutMarkingIt) {
  vorta::SceneObject* existing = vorta::SceneObject::Create("TestSystem.Monitor");
  Monitor* placed = existing->CreateComponent<Monitor>();
  EXPECT_FALSE(Monitor::IsExist()) << "a placed component is not the instance until Inst";

  EXPECT_EQ(&Monitor::Inst(), placed);
  // Init also runs on a component that was found, since Inst calls it whichever way the lookup
  // went.
  EXPECT_EQ(Monitor::calls.init, 1);
  // The lookup marks an object only when it has created it itself.
  EXPECT_FALSE(existing->IsPersistent());

  // The found object goes with its scene; the next Inst builds a new, persistent one.
  LoadNext();
  EXPECT_FALSE(Monitor::IsExist());
  Monitor& fresh = Monitor::Inst();
  EXPECT_EQ(Monitor::calls.init, 2);
  EXPECT_TRUE(fresh.Owner().IsPersistent());
}

TEST_F(SingletonTest, MonoSingletonDestroyIsDeferredAndRecreates) {
  vorta::Ref<vorta::SceneObject> first = &Monitor::Inst().Owner();
  // The instance is forgotten at once but its object lives until the frame ends, so IsExist is
  // false while first is still set.
  Monitor::DestroyInst();
  EXPECT_EQ(Monitor::calls.destroyInst, 1);
  EXPECT_FALSE(Monitor::IsExist());
  EXPECT_TRUE(first) << "destruction completes at the end of the frame";
  Monitor::DestroyInst();
  EXPECT_EQ(Monitor::calls.destroyInst, 1) << "nothing to destroy the second time";

  // This frame has to pass before the next Inst. Until then the remembered object is still live,
  // and the lookup would return the one being destroyed.
  stepper.Frames(1);
  EXPECT_FALSE(first);
  Monitor& again = Monitor::Inst();
  EXPECT_EQ(Monitor::calls.init, 2);
  EXPECT_NE(vorta::Ref<vorta::SceneObject>(&again.Owner()), first);
  EXPECT_EQ(again.Owner().Name(), "TestSystem.Monitor");
}

TEST_F(SingletonTest, PlainSingletonDestroyThenInstMakesAFreshObject) {
  // Holds only if no earlier test has left a Loader behind, because the owning pointer is static
  // and no scene load clears it.
  EXPECT_FALSE(Loader::IsExist());
  Loader::Inst().value = 5;
  EXPECT_EQ(&Loader::Inst(), &Loader::Inst());
  EXPECT_EQ(Loader::calls.init, 1);

  Loader::DestroyInst();
  EXPECT_FALSE(Loader::IsExist());
  EXPECT_EQ(Loader::calls.destroyInst, 1);
  // A 5 here would mean that the old object had survived.
  EXPECT_EQ(Loader::Inst().value, 0);
  EXPECT_EQ(Loader::calls.init, 2);
  // Leaves no instance for a later test to find.
  Loader::DestroyInst();
}

TEST_F(SingletonTest, SystemSingletonNameAndPersistence) {
  using AssetBundleSystem::AssetBundleMonitor;
  AssetBundleMonitor& monitor = AssetBundleMonitor::Inst();
  EXPECT_EQ(AssetBundleMonitor::calls.init, 1);
  ASSERT_NE(AssetBundleMonitor::InstObj(), nullptr);
  EXPECT_EQ(AssetBundleMonitor::InstObj()->Name(), "AssetBundleSystem.AssetBundleMonitor");
  EXPECT_TRUE(AssetBundleMonitor::InstObj()->IsPersistent());
  LoadNext();
  EXPECT_EQ(&AssetBundleMonitor::Inst(), &monitor);

  SceneBound& bound = SceneBound::Inst();
  EXPECT_FALSE(bound.Owner().IsPersistent());
  LoadNext();
  // Nobody called DestroyInst: the references read as empty because the engine removed the object
  // along with its scene.
  EXPECT_FALSE(SceneBound::IsExist());
  EXPECT_EQ(SceneBound::InstObj(), nullptr);
  // With nothing remembered and no object of that name left, Inst creates both again.
  EXPECT_TRUE(SceneBound::Inst().Owner().Name() == "TestSystem.SceneBound");
}

TEST_F(SingletonTest, SystemSingletonDestroyForgetsTheObject) {
  using AssetBundleSystem::AssetBundleMonitor;
  vorta::Ref<vorta::SceneObject> now = &AssetBundleMonitor::Inst().Owner();
  // DestroyInst drops both references, runs the hook and only then destroys, so the hook still has
  // a live instance to work on.
  AssetBundleMonitor::DestroyInst(true);
  EXPECT_FALSE(now) << "immediate destruction";
  EXPECT_EQ(AssetBundleMonitor::InstObj(), nullptr);
  EXPECT_EQ(AssetBundleMonitor::calls.destroyInst, 1);

  vorta::Ref<vorta::SceneObject> later = &AssetBundleMonitor::Inst().Owner();
  EXPECT_EQ(AssetBundleMonitor::calls.init, 2);
  AssetBundleMonitor::DestroyInst(false);
  // The object is alive until the frame ends, yet InstObj is already null, because both references
  // are cleared whichever kind of destruction is asked for.
  EXPECT_TRUE(later);
  EXPECT_EQ(AssetBundleMonitor::InstObj(), nullptr);
  stepper.Frames(1);
  EXPECT_FALSE(later);
}

}  // namespace
