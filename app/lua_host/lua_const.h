#pragma once
// LuaConst: folder and switch settings of the Lua host. The folders follow the platform's
// current folders at each read.
#include <string>
#include <string_view>

class LuaConst {
 public:
  // Application data folder + "/Lua".
  static std::string luaDir();
  // The binding layer's own script folder: application data folder + "/Vorta/Lua".
  static std::string VortaDir();
  static inline std::string osDir = "Android";
  // Persistent data folder + "/Lua".
  static std::string luaResDir();
  // luaResDir() + "/mobdebug/".
  static std::string zbsDir();
  static inline bool openLuaSocket = true;
  static inline bool openLuaDebugger = false;

  // Server folder of the script files.
  static constexpr std::string_view FileFtpPath = "LuaScripts/";
  static constexpr std::string_view PathListFileName = "LuaScriptPathList.txt";
};
