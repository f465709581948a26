// BindingRegistry: the host bindings a Lua state gets from LuaState::Bind().
//
// Each folder exports `void Register<Folder>Bindings(vorta::lua::BindingRegistry&)`, which adds
// the functions of its lua_bind*.cpp files; client/ and the test executables call those
// exports explicitly (no static self-registration, which the linker would drop from static
// libraries). Functions run in the order added, once per new state.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vorta::lua {

class LuaState;

class BindingRegistry {
 public:
  using BindFunction = std::function<void(LuaState&)>;

  // name is for error texts ("binding <name> failed: ...").
  void Add(std::string name, BindFunction bind);
  // Runs every function on the state; a failing one is rethrown with its name.
  void Apply(LuaState& state) const;
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Entry(std::string n, BindFunction b) : name(std::move(n)), bind(std::move(b)) {}
    std::string name;
    BindFunction bind;
  };
  std::vector<Entry> entries_;
};

}  // namespace vorta::lua
