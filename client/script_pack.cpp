#include "client/script_pack.h"

#include <cstdio>
#include <span>
#include <string_view>

#include "app/config/project_setting.h"
#include "app/crypto/crypt_utils.h"
#include "app/utils/common_utils.h"
#include "engine/io/files.h"
#include "engine/io/safe_name.h"

namespace client {

namespace {

constexpr std::string_view kListName = "LuaScriptPathList.txt";

std::string TrimSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

PackResult Fail(std::string error) {
  PackResult r;
  r.error = std::move(error);
  return r;
}

const char* PackUsage() {
  return "usage: artifact-pack scripts SRC_DIR SHIPPED_DIR\n"
         "  enciphers every .lua file under SRC_DIR into SHIPPED_DIR/Lua/ and writes\n"
         "  SHIPPED_DIR/LuaScriptPathList.txt\n";
}

}  // namespace

PackResult PackScripts(const std::string& sourceFolder, const std::string& shippedFolder) {
  const std::string source = TrimSlashes(sourceFolder);
  const std::string shipped = TrimSlashes(shippedFolder);
  if (!vorta::io::DirectoryExists(source)) return Fail("no source folder " + source);
  std::string error;
  if (!vorta::io::CreateDirectories(shipped + "/Lua", &error)) {
    return Fail("cannot create " + shipped + "/Lua: " + error);
  }
  PackResult result;
  std::string list;
  const std::vector<std::string> scripts = vorta::io::ListFiles(source, "*.lua", true, &error);
  if (!error.empty()) return Fail(error);
  const std::size_t prefix = source.back() == '/' ? source.size() : source.size() + 1;
  for (const std::string& path : scripts) {
    const std::string rel = path.substr(prefix);
    // The list is split at '|' and line ends; the loader takes only safe relative names.
    if (!vorta::io::IsSafeRelativeName(rel) || rel.find_first_of("|\r\n") != std::string::npos) {
      return Fail("unusable script path " + rel);
    }
    auto plain = vorta::io::ReadAllBytes(path, &error);
    if (!plain) return Fail("cannot read " + path + ": " + error);
    auto enciphered = CryptUtils::EnCrypt(*plain, ProjectSetting::Project_EnCrypt_Key(),
                                          ProjectSetting::Project_EnCrypt_IV());
    if (!enciphered) return Fail("cannot encipher " + path);
    const std::string target = shipped + "/Lua/" + rel;
    const std::size_t slash = target.rfind('/');
    if (!vorta::io::CreateDirectories(target.substr(0, slash), &error) ||
        !vorta::io::WriteAllBytes(target, *enciphered, &error)) {
      return Fail("cannot write " + target + ": " + error);
    }
    std::string entry =
        "Lua/" + rel + "|" + CommonUtils::MD5(std::span<const uint8_t>(*enciphered));
    list += entry + "\n";
    result.entries.push_back(std::move(entry));
  }
  const std::string listPath = shipped + "/" + std::string(kListName);
  if (!vorta::io::WriteAllText(listPath, list, &error)) {
    return Fail("cannot write " + listPath + ": " + error);
  }
  result.ok = true;
  return result;
}

int PackMain(int argc, const char* const* argv) {
  if (argc != 4 || std::string_view(argv[1]) != "scripts") {
    std::fprintf(stderr, "%s", PackUsage());
    return 2;
  }
  PackResult r = PackScripts(argv[2], argv[3]);
  if (!r.ok) {
    std::fprintf(stderr, "artifact-pack: %s\n", r.error.c_str());
    return 1;
  }
  std::printf("artifact-pack: %zu scripts into %s\n", r.entries.size(), argv[3]);
  return 0;
}

}  // namespace client
