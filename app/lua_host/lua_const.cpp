/*
 * Builds the script folders of the Lua host by appending fixed suffixes to the platform's
 * application data and persistent data folders.
 */
#include "app/lua_host/lua_const.h"

#include "engine/core/platform.h"

std::string LuaConst::luaDir() { return vorta::Platform::AppDataFolder() + "/Lua"; }

std::string LuaConst::VortaDir() { return vorta::Platform::AppDataFolder() + "/Vorta/Lua"; }

std::string LuaConst::luaResDir() { return vorta::Platform::PersistentDataFolder() + "/Lua"; }

std::string LuaConst::zbsDir() { return luaResDir() + "/mobdebug/"; }
