// Objects and handles, hierarchy, components by type name, platform and random.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/core/component_registry.h"
#include "engine/core/platform.h"
#include "engine/core/random.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::Ref;
using vorta::SceneObject;

class Named : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Test.Named")
  int value = 0;
  // A missing key sets the value to 0 rather than keeping the old one.
  void ReadFields(const nlohmann::json& j) override { value = j.value("value", 0); }
};

TEST(ObjectTest, RefReadsAbsentOnceTheOwnerDeletesAndCastsDynamically) {
  auto plain = std::make_unique<vorta::Object>("x");
  Ref<vorta::Object> r(plain.get());
  // The copy is made before the deletion, to show that each handle notices it and not just the
  // first.
  Ref<vorta::Object> copy = r;
  EXPECT_TRUE(r);
  EXPECT_TRUE(r == copy);
  EXPECT_EQ(r->Name(), "x");
  // Casting to a type the object does not have gives an empty handle instead of throwing.
  EXPECT_FALSE(r.As<SceneObject>());
  plain.reset();
  EXPECT_FALSE(copy);
  EXPECT_TRUE(copy == nullptr);
  EXPECT_EQ(copy.GetOrNull(), nullptr);
  EXPECT_THROW(*copy, vorta::DeadObjectError);
  // A handle that never pointed at anything throws the same error as one whose object is gone.
  EXPECT_THROW(Ref<SceneObject>()->Name(), vorta::DeadObjectError);
}

TEST(ObjectTest, HandlesToSceneObjectsKnowTheirType) {
  // SceneObject::Create throws without a current player, so the stepper has to exist first.
  testing_support::FrameStepper f;
  SceneObject* o = SceneObject::Create("o");
  Ref<vorta::Object> any(o->CreateComponent<Named>());
  EXPECT_EQ(any->TypeName(), "Test.Named");
  EXPECT_TRUE(any.As<vorta::Behaviour>());
  EXPECT_EQ(any.As<Named>()->Name(), "o");  // a component's name is its object's
  // Instance ids grow with creation, so the object has a lower one than the component added after
  // it.
  EXPECT_LT(Ref<vorta::Object>(o)->InstanceId(), any->InstanceId());
}

TEST(ObjectTest, RegistryCreatesComponentsByTypeName) {
  testing_support::FrameStepper f;
  vorta::ComponentRegistry::Global().Register<Named>();
  SceneObject* o = SceneObject::Create("o");
  auto* c = o->CreateComponentByName("Test.Named");
  ASSERT_NE(c, nullptr);
  // The value is written through the base pointer and read back through the typed lookup, which
  // shows that both reach the same component.
  c->ReadFields(nlohmann::json{{"value", 7}});
  EXPECT_EQ(o->FindComponent<Named>()->value, 7);
  EXPECT_EQ(o->FindComponentByName("Test.Named"), c);
  testing_support::LogCapture log;
  // An object already has its transform from the constructor; asking for one by name gives null,
  // as an unknown type does.
  EXPECT_EQ(o->CreateComponentByName("Vorta.Transform"), nullptr);
  EXPECT_EQ(o->CreateComponentByName("No.Such"), nullptr);
  EXPECT_TRUE(log.Contains("No.Such"));
}

TEST(ObjectTest, HierarchyKeepsSiblingOrderAndRefusesCycles) {
  testing_support::FrameStepper f;
  SceneObject* root = SceneObject::Create("root");
  SceneObject* a = root->CreateChild("a");
  SceneObject* b = root->CreateChild("b");
  SceneObject* c = a->CreateChild("c");
  // c is a's child, so this move would close a loop; the next line tries the shortest loop, an
  // object under itself.
  EXPECT_FALSE(a->SetParent(c));
  EXPECT_FALSE(a->SetParent(a));
  // Turns [a, b] into [b, a], which puts a at index 1.
  b->SetSiblingIndex(0);
  EXPECT_EQ(root->Child(0), b);
  EXPECT_EQ(a->SiblingIndex(), 1);
  EXPECT_TRUE(c->SetParent(b));
  EXPECT_EQ(b->FindChild("c"), c);
  EXPECT_EQ(a->ChildCount(), 0);
  EXPECT_EQ(c->Root(), root);
  // Detaching makes c a root of the scene it was already in, as the GetScene check below confirms.
  EXPECT_TRUE(c->SetParent(nullptr));
  EXPECT_EQ(c->Parent(), nullptr);
  EXPECT_EQ(c->GetScene(), root->GetScene());
  // Layers end at 31, so 40 is clamped, not refused.
  c->SetLayer(40);
  EXPECT_EQ(c->Layer(), 31);
}

TEST(PlatformTest, ShippedFolderPackageFormMapsBackSafely) {
  testing_support::FrameStepper f;  // resets the platform
  vorta::Platform::SetShippedDataFolder("/data/ship");
  EXPECT_EQ(vorta::Platform::ShippedDataFolder(), "/data/ship");
  // The stored folder stays the same; only the form in which it is reported changes, with the path
  // wrapped in a jar URL.
  vorta::Platform::SetShippedPackageForm(true);
  EXPECT_EQ(vorta::Platform::ShippedDataFolder(), "jar:file:///data/ship!/assets");
  // The refused URLs climb out with "..", have an empty segment, name another folder, or are plain
  // paths without the package form.
  struct Case {
    const char* url;
    const char* expect;  // null: not mapped
  } cases[] = {
      {"jar:file:///data/ship!/assets/lua/a.txt", "/data/ship/lua/a.txt"},
      {"jar:file:///data/ship!/assets", "/data/ship"},
      {"jar:file:///data/ship!/assets/../secret", nullptr},
      {"jar:file:///data/ship!/assets//x", nullptr},
      {"jar:file:///data/other!/assets/x", nullptr},
      {"/data/ship/x", nullptr},
  };
  for (const auto& c : cases) {
    auto got = vorta::Platform::ResolveShippedUrl(c.url);
    if (c.expect) {
      // ASSERT leaves the test here, before an empty result could be dereferenced on the next
      // line.
      ASSERT_TRUE(got) << c.url;
      EXPECT_EQ(*got, c.expect);
    } else {
      EXPECT_FALSE(got) << c.url;
    }
  }
  EXPECT_EQ(vorta::Platform::PlatformWord(), "Android");
  EXPECT_FALSE(vorta::Platform::IsEditor());
  vorta::Platform::RequestDebuggerPause();
  EXPECT_EQ(vorta::Platform::DebuggerPauseCount(), 1);
}

TEST(PlatformTest, RandomIsReproducibleFromItsSeedAndInRange) {
  vorta::Random::Seed(42);
  std::vector<int> first;
  for (int i = 0; i < 20; ++i) first.push_back(vorta::Random::Int(0, 4));
  // Seeding again restarts the sequence, so the same twenty draws must come back in the same
  // order.
  vorta::Random::Seed(42);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(vorta::Random::Int(0, 4), first[i]);
  for (int v : first) EXPECT_TRUE(v >= 0 && v < 4);
  // An empty range returns its lower bound without drawing a number.
  EXPECT_EQ(vorta::Random::Int(3, 3), 3);
  float u = vorta::Random::Unit();
  EXPECT_TRUE(u >= 0 && u <= 1);
}

}  // namespace
