/*
 * Turns a module name into plain Lua source by finding, reading and deciphering its file; a step
 * that fails ends the read with nullopt.
 */
#include "app/lua_host/artifact_lua_file_utils.h"

#include <cstdint>
#include <vector>

#include "app/config/project_setting.h"
#include "app/crypto/crypt_utils.h"
#include "engine/io/files.h"

std::optional<std::string> ArtifactLuaFileUtils::ReadFile(const std::string& fileName) {
  const std::string path = FindFile(fileName);
  if (path.empty()) return std::nullopt;
  std::optional<std::vector<uint8_t>> bytes = vorta::io::ReadAllBytes(path);
  if (!bytes) return std::nullopt;
  std::optional<std::vector<uint8_t>> text = CryptUtils::DeCrypt(
      *bytes, ProjectSetting::Project_EnCrypt_Key(), ProjectSetting::Project_EnCrypt_IV());
  if (!text) return std::nullopt;
  // The byte count sets the length, so zero bytes in the text are kept.
  return std::string(text->begin(), text->end());
}
