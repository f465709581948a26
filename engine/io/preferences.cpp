/*
 * Keeps typed settings in an ordered map and moves them to and from one JSON file. The constructor
 * loads the file, the typed setters go through Set and the typed getters through Find, and values
 * reach the disk only when Save is called. A dirty flag joins the two sides: edits that change the
 * map raise it, while Load and a successful Save lower it, so an unchanged store is not rewritten.
 */
#include "engine/io/preferences.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/io/files.h"
#include "engine/io/json.h"

namespace vorta {

// folder_ is declared before path_ in the class, so it is already filled when path_ is built from
// it.
PreferenceStore::PreferenceStore(std::string folder)
    : folder_(std::move(folder)), path_(folder_ + "/" + kFileName) {
  Load();
}

bool PreferenceStore::Load(std::string* error) {
  values_.clear();
  dirty_ = false;
  if (!io::FileExists(path_)) return true;
  auto root = io::ReadJsonFile<io::Json>(path_, error);
  if (!root || !root->is_object()) {
    // With no root, ReadJsonFile was already handed `error`; only a file that parsed to something
    // else needs a text here.
    if (root && error) *error = path_ + ": not a JSON object";
    return false;
  }
  for (const auto& [key, value] : root->items()) {
    if (value.is_number_float()) {
      // A stored number beyond the float range (a hand-edited file) is dropped: converting it
      // would be undefined.
      const double d = value.get<double>();
      if (std::isfinite(d) && std::fabs(d) <= std::numeric_limits<float>::max()) {
        values_.emplace(key, static_cast<float>(d));
      }
    } else if (value.is_number_integer()) {
      int32_t v = 0;
      if (io::ReadValue(value, v) == io::JsonRead::Ok) values_.emplace(key, v);
    } else if (value.is_string()) {
      values_.emplace(key, value.get<std::string>());
    }
  }
  return true;
}

bool PreferenceStore::Save(std::string* error) {
  if (!dirty_) return true;
  if (!io::CreateDirectories(folder_, error)) return false;
  io::Json root = io::Json::object();
  for (const auto& [key, value] : values_) {
    if (const auto* i = std::get_if<int32_t>(&value)) {
      root[key] = *i;
    } else if (const auto* f = std::get_if<float>(&value)) {
      root[key] = static_cast<double>(*f);  // the shortest double text reads back to the same float
    } else {
      root[key] = std::get<std::string>(value);
    }
  }
  // On failure the dirty flag stays set, so a later Save tries again.
  if (!io::WriteJsonFile(path_, root, true, error)) return false;
  dirty_ = false;
  return true;
}

void PreferenceStore::Set(std::string_view key, Value value) {
  auto it = values_.find(key);
  if (it == values_.end()) {
    values_.emplace(std::string(key), std::move(value));
  } else if (it->second != value) {
    it->second = std::move(value);
  } else {
    return;
  }
  dirty_ = true;
}

void PreferenceStore::SetInt(std::string_view key, int32_t value) { Set(key, value); }
void PreferenceStore::SetFloat(std::string_view key, float value) { Set(key, value); }
void PreferenceStore::SetString(std::string_view key, std::string_view value) {
  Set(key, std::string(value));
}

template <typename T>
const T* PreferenceStore::Find(std::string_view key) const {
  auto it = values_.find(key);
  // get_if yields null on a type mismatch, so a wrong type looks like an absent key: GetFloat on a
  // stored int 3 gives the fallback, not 3.0.
  return it == values_.end() ? nullptr : std::get_if<T>(&it->second);
}

int32_t PreferenceStore::GetInt(std::string_view key, int32_t fallback) const {
  const auto* v = Find<int32_t>(key);
  return v ? *v : fallback;
}

float PreferenceStore::GetFloat(std::string_view key, float fallback) const {
  const auto* v = Find<float>(key);
  return v ? *v : fallback;
}

std::string PreferenceStore::GetString(std::string_view key, std::string_view fallback) const {
  const auto* v = Find<std::string>(key);
  return v ? *v : std::string(fallback);
}

bool PreferenceStore::HasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

void PreferenceStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_ = true;
}

void PreferenceStore::DeleteAll() {
  if (values_.empty()) return;
  values_.clear();
  dirty_ = true;
}

}  // namespace vorta
