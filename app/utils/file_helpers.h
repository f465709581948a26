#pragma once
// Directory and file shortcuts over the engine's file layer.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class DirectoryHelper {
 public:
  // Full paths of every file below path, at any depth.
  static std::vector<std::string> GetFiles(const std::string& path);
  static bool Exists(const std::string& path);
  // Creates path with any missing parents; true when the folder exists afterwards.
  static bool CreateDirectory(const std::string& path);
  static std::string GetCurrentDirectory();
};

class FileHelper {
 public:
  // Creates or replaces the file with exactly these bytes (through a temporary file, so a
  // failure leaves the old file); false when the write fails.
  static bool WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes);
};
