// What InstallServices makes available before the first scene.
#include <gtest/gtest.h>

#include "app/resource_startup.h"
#include "client/startup.h"
#include "engine/core/component_registry.h"

namespace {

TEST(InstallServices, RegistersTheAppComponents) {
  client::InstallServices("");
  const auto& registry = vorta::ComponentRegistry::Global();
  EXPECT_TRUE(registry.Contains("LuaEventListener"));
  EXPECT_TRUE(registry.Contains("Kestrune.VQN.Runtime.LuaStateBehaviour"));
  EXPECT_TRUE(registry.Contains("Vorta.Seeker"));
  artifact::ResourceStartup::Install(nullptr);
}

}  // namespace
