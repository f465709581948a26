// Component pools and the scene-object pool over copies of a template.
#include "resources/component_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/component_registry.h"
#include "engine/core/scene.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "resources/scene_object_pool.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using ResourceManagement::ComponentPool;
using ResourceManagement::ComponentPoolQ;
using ResourceManagement::SceneObjectPool;

// The pool makes the Pooled copies itself, so a test cannot hand them a log; they find it through
// this global. While it is null, calls are dropped.
std::vector<std::string>* g_calls = nullptr;

class Pooled : public vorta::Behaviour, public ResourceManagement::IRecycled {
 public:
  VORTA_OBJECT_TYPE("PoolTest.Pooled")
  void DoReset() override { Note("DoReset"); }
  void DoClear() override { Note("DoClear"); }

 private:
  // What the object looked like when the call came.
  void Note(const char* what) {
    if (!g_calls) return;
    g_calls->push_back(std::string(what) + (Owner().IsActiveSelf() ? " active" : " inactive") +
                       " " + Owner().Name());
  }
};

class ComponentPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vorta::ComponentRegistry::Global().Register<Pooled>();
    stepper.Start();
    g_calls = &calls;
    templ = vorta::SceneObject::Create("Card");
    templ->CreateComponent<Pooled>();
    holder = vorta::SceneObject::Create("Pool");
  }
  // `calls` dies with the fixture, so the global is cleared before an object destroyed later could
  // write to it.
  void TearDown() override { g_calls = nullptr; }

  vorta::Transform* poolTransform() { return &holder->GetTransform(); }
  std::vector<std::string> IdleNames() {
    std::vector<std::string> names;
    // This lists all children of the holder. Handed-out objects can stay parented there, so the
    // names are those of the idle objects only while none is out.
    for (const auto& child : holder->Children()) names.push_back(child->Name());
    return names;
  }

  testing_support::FrameStepper stepper;
  std::vector<std::string> calls;
  vorta::SceneObject* templ = nullptr;
  vorta::SceneObject* holder = nullptr;
};

TEST_F(ComponentPoolTest, MakesNamedInactiveCopiesAtConstruction) {
  vorta::Vector3 at(1, 2, 3);
  ComponentPool<Pooled> pool(poolTransform(), 3, templ, at, vorta::Quaternion::Identity());
  EXPECT_EQ(pool.Count(), 3);
  EXPECT_EQ(IdleNames(), (std::vector<std::string>{"Card_1", "Card_2", "Card_3"}));
  for (const auto& child : holder->Children()) {
    EXPECT_FALSE(child->IsActiveSelf());
    EXPECT_NE(child->FindComponent<Pooled>(), nullptr);
  }
  EXPECT_EQ(calls, (std::vector<std::string>(3, "DoClear active Card(Clone)")))
      << "DoClear runs before the object is renamed and deactivated";
}

TEST_F(ComponentPoolTest, GetObjectActivatesThenResetsAndPoolObjectClearsFirst) {
  ComponentPool<Pooled> pool(poolTransform(), 2, templ, {}, vorta::Quaternion::Identity());
  // Drops the DoClear calls made while the pool was being filled.
  calls.clear();
  // Children stand in creation order, so the back one, Card_2, was pooled last.
  Pooled* last = holder->Children().back()->FindComponent<Pooled>();
  Pooled* got = pool.GetObject();
  EXPECT_EQ(got, last) << "the stack hands out the most recently pooled";
  EXPECT_TRUE(got->Owner().IsActiveSelf());
  EXPECT_EQ(calls, (std::vector<std::string>{"DoReset active Card_2"}));

  calls.clear();
  pool.PoolObject(got);
  // The object is still active in DoClear, so its cleanup runs before deactivation.
  EXPECT_EQ(calls, (std::vector<std::string>{"DoClear active Card_2"}));
  EXPECT_FALSE(got->Owner().IsActiveSelf());
  EXPECT_EQ(pool.Count(), 2);

  // Empty: a new copy under the pool transform.
  pool.GetObject();
  pool.GetObject();
  // The pool held two objects and both were just taken, so this third call has to make a copy.
  Pooled* extra = pool.GetObject();
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->Owner().Parent(), holder);
  EXPECT_TRUE(extra->Owner().IsActiveSelf());
}

TEST_F(ComponentPoolTest, QueueReusesTheOldest) {
  ComponentPoolQ<Pooled> pool(poolTransform(), 3, templ, {}, vorta::Quaternion::Identity());
  std::vector<Pooled*> made;
  for (const auto& child : holder->Children()) made.push_back(child->FindComponent<Pooled>());
  ASSERT_EQ(made.size(), 3u);
  EXPECT_EQ(pool.GetObject(), made[0]);
  pool.PoolObject(made[0]);
  EXPECT_EQ(pool.GetObject(), made[1]);
  EXPECT_EQ(pool.GetObject(), made[2]);
  // made[0] was put back behind made[1] and made[2], so it comes round again only after both.
  EXPECT_EQ(pool.GetObject(), made[0]);
}

TEST_F(ComponentPoolTest, ClearDestroysOnlyTheIdleObjects) {
  ComponentPool<Pooled> pool(poolTransform(), 3, templ, {}, vorta::Quaternion::Identity());
  vorta::Ref<Pooled> out = pool.GetObject();
  std::vector<vorta::Ref<vorta::SceneObject>> idle;
  for (const auto& child : holder->Children()) {
    // The object handed out is also a child of the holder, and its active state tells it from the
    // idle ones.
    if (!child->IsActiveSelf()) idle.emplace_back(child.get());
  }
  ASSERT_EQ(idle.size(), 2u);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0);
  // Clear's destruction takes effect within the next frame, so the refs are read only after it.
  stepper.Frames(1);
  for (auto& ref : idle) EXPECT_FALSE(ref);
  EXPECT_TRUE(out);
  // Idle objects destroyed elsewhere are skipped.
  pool.PoolObject(out.Get());
  // The pool now holds one entry whose object is dead. GetObject has to pass over it and make a
  // fresh copy instead of returning it.
  vorta::DestroyNow(&out->Owner());
  Pooled* fresh = pool.GetObject();
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(fresh->IsDestroyed());
}

TEST_F(ComponentPoolTest, TemplateWithoutTheComponentMakesNothing) {
  testing_support::LogCapture log;
  vorta::SceneObject* bare = vorta::SceneObject::Create("Bare");
  ComponentPool<Pooled> pool(poolTransform(), 3, bare, {}, vorta::Quaternion::Identity());
  // Three copies were asked for, but without the component none is kept, and a later GetObject
  // gives null instead of an object that lacks it.
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_EQ(pool.GetObject(), nullptr);
  EXPECT_TRUE(log.Contains("has no PoolTest.Pooled component"));
}

TEST_F(ComponentPoolTest, SceneObjectPoolReusesStoredObjectsInactive) {
  vorta::Vector3 at(4, 5, 6);
  SceneObjectPool pool(templ, at, vorta::Quaternion::Identity());
  vorta::SceneObject* a = pool.New();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetTransform().Position(), at);
  EXPECT_TRUE(a->IsPersistent());
  // Nothing has been stored yet, so this makes a second copy.
  vorta::SceneObject* b = pool.New();
  EXPECT_NE(a, b);
  pool.Store(a);
  pool.Store(b);
  EXPECT_FALSE(a->IsActiveSelf());
  EXPECT_EQ(pool.New(), b) << "last stored first";
  EXPECT_FALSE(b->IsActiveSelf()) << "the caller activates it";
  // "b" was handed out again, so "a" is the only stored object left. Clear must destroy it and
  // leave "b" to its holder.
  vorta::Ref<vorta::SceneObject> idle(a);
  pool.Clear();
  stepper.Frames(1);
  EXPECT_FALSE(idle);
  EXPECT_FALSE(b->IsDestroyed());
  EXPECT_EQ(pool.Count(), 0);
}

}  // namespace
