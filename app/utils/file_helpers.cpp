/*
 * Forwards each call to the engine's file layer; the working-directory query goes to the standard
 * library and reports failure as an empty string.
 */
#include "app/utils/file_helpers.h"

#include <filesystem>
#include <system_error>

#include "engine/io/files.h"

std::vector<std::string> DirectoryHelper::GetFiles(const std::string& path) {
  return vorta::io::ListFiles(path, "*.*", true);
}

bool DirectoryHelper::Exists(const std::string& path) { return vorta::io::DirectoryExists(path); }

bool DirectoryHelper::CreateDirectory(const std::string& path) {
  return vorta::io::CreateDirectories(path);
}

std::string DirectoryHelper::GetCurrentDirectory() {
  std::error_code ec;
  // The error_code overload reports failure without an exception, and generic_string gives '/'
  // separators on every platform.
  const auto current = std::filesystem::current_path(ec);
  return ec ? std::string() : current.generic_string();
}

bool FileHelper::WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes) {
  return vorta::io::WriteAllBytes(path, bytes);
}
