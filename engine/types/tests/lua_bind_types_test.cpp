/*
 * Runs Lua scripts against the global registry to check that a type crosses in both directions as
 * the same descriptor. The hook is process-wide, so it is installed before the Lua state exists
 * and cleared once that state is gone.
 */
#include "engine/types/lua_bind_types.h"

#include <gtest/gtest.h>

#include "engine/lua/lua_state.h"
#include "engine/lua/type_hook.h"

namespace {

struct Probe {};

TEST(LuaBindTypesTest, RegisteredTypesCrossAsTypeObjects) {
  vorta::TypeRegistry& registry = vorta::TypeRegistry::Global();
  const vorta::Type& probe = registry.Class<Probe>("Fx.LuaProbe", "fixture");
  vorta::RegisterTypesLuaHook(registry);
  {
    vorta::lua::LuaState lua;
    auto out = lua.DoString(
        "local t = vorta.GetType('Fx.LuaProbe')\n"
        "return t, tostring(t), t.Name, t == vorta.GetType('Fx.LuaProbe'), "
        "vorta.GetType('Fx.Missing')");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(vorta::TypeFromLuaValue(out[0]), &probe);
    EXPECT_EQ(out[1].AsText(), "Fx.LuaProbe");
    EXPECT_EQ(out[2].AsText(), "Fx.LuaProbe");
    EXPECT_TRUE(out[3].AsBool());
    // An unknown name may come back as nil or as a value that holds no type; both count as not
    // found.
    EXPECT_TRUE(out[4].IsNil() || vorta::TypeFromLuaValue(out[4]) == nullptr);

    // A host type handed to Lua comes back as the same type.
    lua.DoString("function Echo(t) return t, tostring(t) end");
    const vorta::lua::Value arg[] = {vorta::ToLuaValue(registry.Of<int32_t>())};
    auto back = lua.GetFunction("Echo").Call(arg);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(vorta::TypeFromLuaValue(back[0]), registry.Of<int32_t>());
    EXPECT_EQ(back[1].AsText(), "Vorta.Int32");
  }
  vorta::lua::SetTypeHook({});
}

}  // namespace
