// Internals of the Lua layer shared between its own files; nothing outside engine/lua includes
// this header.
#pragma once

#include <memory>

#include "engine/lua/stack.h"

namespace vorta::lua {

// stack.cpp: the state's core and the default metatables of the box kinds, kept in the registry.
StateCore* CoreOf(lua_State* L);
// Marks a new state as ours: stores its core and creates the box marker.
void InstallCore(lua_State* L, StateCore* core);
// Takes the table on top of the stack as the default metatable of `kind` (adding __gc).
void SetKindMetatable(lua_State* L, BoxKind kind);
void PushKindMetatable(lua_State* L, BoxKind kind);

// lua_state.cpp: the core of the state that owns L, shared; null when it is gone.
std::shared_ptr<StateCore> SharedCoreOf(lua_State* L);

// builtin_types.cpp: the metatables of the layer's own boxes and the `vorta.GetType` call.
void OpenBuiltinTypes(lua_State* L);

}  // namespace vorta::lua
