#pragma once
// A fresh folder under the system temp folder, removed with everything in it on destruction.
#include <filesystem>
#include <string>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Generic-form path text ("/" separators), as the engine's folder settings take it.
  std::string str() const { return path_.generic_string(); }
  std::filesystem::path operator/(const std::string& rel) const { return path_ / rel; }

  // Writes a file below the folder (parents created) and returns its path.
  std::filesystem::path Write(const std::string& rel, const std::string& bytes) const;
  // Reads a file below the folder; empty when absent.
  std::string Read(const std::string& rel) const;

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
