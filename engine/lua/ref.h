// References from the host to Lua values: LuaFunction and LuaTable.
//
// A reference pins its value in its state's registry and records that state's identity and
// generation. Once the state is disposed the reference reads as absent (`IsValid()` false,
// `explicit operator bool` false), calls do nothing and return no results; references into other
// live states are unaffected. Copies share one registry slot; the slot is released with the last
// copy. Two references are equal when they refer to the same Lua value of the same live state
// (absent references are equal to each other). Main thread only, like the state itself.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace vorta::lua {

class Value;
struct StateCore;
class LuaState;

class LuaRef {
 public:
  LuaRef() = default;
  // Pins the value at stack index `index` of `L` (any thread of a state this layer created).
  LuaRef(lua_State* L, int index);

  bool IsValid() const;
  explicit operator bool() const { return IsValid(); }
  // Generation of the owning state (0 for an empty reference).
  std::uint64_t generation() const;
  // Pushes the value onto the owning state's main stack; returns that lua_State, or nullptr
  // (nothing pushed) when the reference is absent.
  lua_State* Push() const;
  // Pushes onto `L`, which must belong to the owning state; pushes nil when absent.
  void PushTo(lua_State* L) const;
  void Release() { slot_.reset(); }
  bool operator==(const LuaRef& o) const;

 private:
  struct Slot;
  std::shared_ptr<Slot> slot_;
};

class LuaFunction : public LuaRef {
 public:
  using LuaRef::LuaRef;
  // Calls the function in protected mode. A Lua error is rethrown as LuaError (message and
  // traceback); absent references return no results.
  std::vector<Value> Call(std::span<const Value> args) const;
  template <typename... Args>
  std::vector<Value> operator()(const Args&... args) const;
  // First result, or nil.
  template <typename... Args>
  Value Invoke(const Args&... args) const;
};

class LuaTable : public LuaRef {
 public:
  using LuaRef::LuaRef;
  // t[key], honouring metatables; nil when absent.
  Value Get(std::string_view key) const;
  Value Get(std::int64_t index) const;
  void Set(std::string_view key, const Value& v) const;
  void Set(std::int64_t index, const Value& v) const;
  // The field as a function reference; absent when it is not a function.
  LuaFunction GetFunction(std::string_view key) const;
  // #t
  std::size_t Length() const;
};

}  // namespace vorta::lua
