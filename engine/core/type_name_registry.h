#pragma once
// Makers of objects by type name, for the registries that let data name the types it holds
// (components, timeline kinds). A later registration under a name replaces the earlier one.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorta {

template <class Base>
class TypeNameRegistry {
 public:
  using Factory = std::function<std::unique_ptr<Base>()>;

  void Register(std::string type_name, Factory factory) {
    for (auto& e : entries_) {
      if (e.first == type_name) {
        e.second = std::move(factory);
        return;
      }
    }
    entries_.emplace_back(std::move(type_name), std::move(factory));
  }
  // Registers T under T::StaticTypeName().
  template <class T>
  void Register() {
    Register(std::string(T::StaticTypeName()), [] { return std::make_unique<T>(); });
  }
  bool Contains(std::string_view type_name) const { return Find(type_name) != nullptr; }
  // A new object, or null when the name is unknown.
  std::unique_ptr<Base> Create(std::string_view type_name) const {
    const Factory* f = Find(type_name);
    return f && *f ? (*f)() : nullptr;
  }
  std::vector<std::string> TypeNames() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.first);
    return out;
  }

 private:
  const Factory* Find(std::string_view type_name) const {
    for (const auto& e : entries_)
      if (e.first == type_name) return &e.second;
    return nullptr;
  }
  std::vector<std::pair<std::string, Factory>> entries_;
};

}  // namespace vorta
