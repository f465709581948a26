#pragma once
// The client's script reader: finds a module file through the state's search folders and
// returns its text deciphered with the script cipher (CryptUtils under the script key and IV).
#include <optional>
#include <string>

#include "engine/lua/lua_state.h"

class ArtifactLuaFileUtils : public vorta::lua::LuaFileUtils {
 public:
  // Becomes the current reader.
  ArtifactLuaFileUtils() = default;

  // nullopt when no file is found, it cannot be read, or it does not decipher (CryptUtils
  // logs why); the module then counts as not found.
  std::optional<std::string> ReadFile(const std::string& fileName) override;
};
