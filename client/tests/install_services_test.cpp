// What InstallServices makes available before the first scene.
#include <gtest/gtest.h>

#include "app/resource_startup.h"
#include "client/startup.h"
#include "bundles/bundle_flags.h"
#include "engine/core/component_registry.h"
#include "serializer/binary/delegate_binary_serializer.h"

namespace {

TEST(InstallServices, RegistersTheAppComponents) {
  client::InstallServices("");
  const auto& registry = vorta::ComponentRegistry::Global();
  EXPECT_TRUE(registry.Contains("LuaEventListener"));
  EXPECT_TRUE(registry.Contains("Kestrune.VQN.Runtime.LuaStateBehaviour"));
  EXPECT_TRUE(registry.Contains("Vorta.Seeker"));
  artifact::ResourceStartup::Install(nullptr);
}

// The serializer front is created after InstallServices and the test registers nothing on it.
// Finding a serializer for eAssetTag therefore shows that the installation reaches fronts built
// later, not just ones that already existed.
TEST(InstallServices, AddsTheBundleTagToEverySerializerFront) {
  client::InstallServices("");
  Kestrune::Serializer::Binary::DelegateBinarySerializer front;
  // The lookup goes by the registered type of eAssetTag, and a null result means no serializer.
  EXPECT_NE(front.TypeRecorder().SerializerFactory()->FindSerializer(
                vorta::TypeRegistry::Global().Of<eAssetTag>()),
            nullptr);
  artifact::ResourceStartup::Install(nullptr);
}

}  // namespace
