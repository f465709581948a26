#pragma once
// The preference store: typed values under text keys, kept in one JSON file in a folder the
// caller names (the persistent data folder in the client).
//
// File: <folder>/preferences.json, UTF-8 JSON, one object whose members are the keys in key
// order. The JSON type of a member is the value's type: an integer is an int, a number with a
// fraction or exponent part is a float (always written with one), a string is a string.
// Members of any other type are ignored on load, so a non-finite float (written as null)
// does not survive a save.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace vorta {

class PreferenceStore {
 public:
  static constexpr const char* kFileName = "preferences.json";

  // Loads the file when there is one; a file that does not parse leaves the store empty.
  explicit PreferenceStore(std::string folder);

  // Replaces the values with the file's; false (store emptied) when it exists but does not
  // parse. A missing file gives an empty store and true.
  bool Load(std::string* error = nullptr);
  // Writes every value atomically, creating the folder when needed; does nothing while no
  // value changed since the last load or save.
  bool Save(std::string* error = nullptr);
  bool IsDirty() const { return dirty_; }
  const std::string& FilePath() const { return path_; }

  void SetInt(std::string_view key, int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);

  // The stored value, or `fallback` when the key is absent or holds another type.
  int32_t GetInt(std::string_view key, int32_t fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const;

  bool HasKey(std::string_view key) const;
  void DeleteKey(std::string_view key);
  void DeleteAll();

 private:
  using Value = std::variant<int32_t, float, std::string>;
  void Set(std::string_view key, Value value);
  template <typename T>
  const T* Find(std::string_view key) const;

  std::string folder_;
  std::string path_;
  std::map<std::string, Value, std::less<>> values_;
  bool dirty_ = false;
};

}  // namespace vorta
