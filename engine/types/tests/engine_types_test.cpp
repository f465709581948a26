/*
 * Checks that RegisterEngineTypes binds its four types under their expected names, as value types
 * of the core module, and that calling it again adds no descriptor.
 */
#include <gtest/gtest.h>

#include "engine/core/math/vector.h"
#include "engine/text/date_time.h"
#include "engine/types/engine_types.h"

namespace {

TEST(EngineTypesTest, EachTypeIsFoundByNameAndByCppTypeInTheCoreModule) {
  vorta::TypeRegistry registry;
  vorta::RegisterEngineTypes(registry);
  const std::pair<const char*, const vorta::Type*> types[] = {
      {"Vorta.DateTime", registry.Find<vorta::DateTime>()},
      {"Vorta.Vector2", registry.Find<vorta::Vector2>()},
      {"Vorta.Vector3", registry.Find<vorta::Vector3>()},
      {"Vorta.Vector2Int", registry.Find<vorta::Vector2Int>()},
  };
  for (const auto& [name, type] : types) {
    SCOPED_TRACE(name);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(registry.FindByName(name), type);
    EXPECT_TRUE(type->IsCoreLibrary());
    EXPECT_TRUE(type->IsValueType());
  }
  EXPECT_EQ(registry.Box(vorta::Vector2Int(3, 4)).As<vorta::Vector2Int>(), vorta::Vector2Int(3, 4));

  // Taken after the lookups and the boxing above, so the comparison sees only what the second call
  // adds.
  const size_t count = registry.Types().size();
  vorta::RegisterEngineTypes(registry);  // a second call changes nothing
  EXPECT_EQ(registry.Types().size(), count);
}

}  // namespace
