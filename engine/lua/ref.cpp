/*
 * Keeps Lua values alive from C++ by storing them in the registry of their state, and offers calls
 * and table access on them. A reference owns a shared Slot, which releases the registry entry when
 * its last owner goes. Operations push the value, work above it and restore the stack; once the
 * state is gone they give empty results or do nothing. Calls and keyed access run protected, as
 * they can execute script code.
 */
#include "engine/lua/ref.h"

#include <lua.hpp>

#include "engine/lua/lua_private.h"
#include "engine/lua/value.h"

namespace vorta::lua {

struct LuaRef::Slot {
  Slot(std::shared_ptr<StateCore> c, int r)
      : core(std::move(c)), generation(core->generation), ref(r) {}
  ~Slot() {
    // After the state is closed its registry no longer exists, so there is nothing to release.
    if (Alive()) luaL_unref(core->L, LUA_REGISTRYINDEX, ref);
  }
  bool Alive() const {
    return core->L != nullptr && !core->closing && core->generation == generation;
  }
  // Shared ownership keeps the core readable after disposal, which Alive depends on. It must be
  // declared before `generation`, whose initializer reads through it.
  std::shared_ptr<StateCore> core;
  std::uint64_t generation;
  int ref;
};

LuaRef::LuaRef(lua_State* L, int index) {
  if (lua_isnil(L, index)) return;
  std::shared_ptr<StateCore> core = SharedCoreOf(L);
  if (!core) return;
  lua_pushvalue(L, index);
  // The value may sit on a coroutine's stack. The copy moves to the core's own lua_State, where
  // luaL_ref pops it, so the caller's stack is unchanged.
  if (L != core->L) lua_xmove(L, core->L, 1);
  int ref = luaL_ref(core->L, LUA_REGISTRYINDEX);
  slot_ = std::make_shared<Slot>(std::move(core), ref);
}

bool LuaRef::IsValid() const { return slot_ && slot_->Alive(); }

std::uint64_t LuaRef::generation() const { return slot_ ? slot_->generation : 0; }

// Leaves one value for the caller to pop, or returns nullptr with nothing pushed.
lua_State* LuaRef::Push() const {
  if (!IsValid()) return nullptr;
  lua_State* L = slot_->core->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  return L;
}

// Pushes exactly one value in either case. A registry index from another state would name an
// unrelated value there, so that case yields nil.
void LuaRef::PushTo(lua_State* L) const {
  if (IsValid() && CoreOf(L) == slot_->core.get()) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  } else {
    lua_pushnil(L);
  }
}

bool LuaRef::operator==(const LuaRef& o) const {
  bool a = IsValid(), b = o.IsValid();
  // Two absent references are equal; an absent one differs from any live one.
  if (!a || !b) return a == b;
  if (slot_ == o.slot_) return true;
  if (slot_->core != o.slot_->core) return false;
  lua_State* L = slot_->core->L;
  lua_rawgeti(L, LUA_REGISTRYINDEX, slot_->ref);
  lua_rawgeti(L, LUA_REGISTRYINDEX, o.slot_->ref);
  // Separate references to the same table hold different registry indexes, so the values
  // themselves are compared, without running __eq.
  bool eq = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return eq;
}

std::vector<Value> LuaFunction::Call(std::span<const Value> args) const {
  lua_State* L = Push();
  if (L == nullptr) return {};
  // Records the top below the function just pushed. With three values on the stack beforehand it
  // is 3, and the results start at slot 4.
  StackGuard guard(L, lua_gettop(L) - 1);
  luaL_checkstack(L, static_cast<int>(args.size()) + 8, "too many arguments");
  for (const Value& a : args) PushValue(L, a);
  ProtectedCall(L, static_cast<int>(args.size()), LUA_MULTRET);
  return PopResults(L, guard.top());
}

namespace {

// t[key] and t[key] = v with metamethods, run protected: a failing __index or __newindex
// comes back as LuaError instead of unwinding the host.
template <typename PushKey>
Value TableGet(const LuaRef& t, PushKey pushKey) {
  lua_State* L = t.Push();
  if (L == nullptr) return Value();
  StackGuard guard(L, lua_gettop(L) - 1);
  auto get = [&pushKey](lua_State* S) {
    // The key is pushed inside the protected call because creating a Lua string can itself raise a
    // memory error. The table is at index 1 of that call's own stack.
    pushKey(S);
    lua_gettable(S, 1);
    return 1;
  };
  RunProtected(L, get, 1, 1);
  return ToValue(L, -1);
}

template <typename PushKey>
void TableSet(const LuaRef& t, PushKey pushKey, const Value& v) {
  lua_State* L = t.Push();
  if (L == nullptr) return;
  StackGuard guard(L, lua_gettop(L) - 1);
  auto set = [&pushKey, &v](lua_State* S) {
    pushKey(S);
    PushValue(S, v);
    lua_settable(S, 1);
    return 0;
  };
  RunProtected(L, set, 1, 0);
}

}  // namespace

Value LuaTable::Get(std::string_view key) const {
  return TableGet(*this, [key](lua_State* S) { lua_pushlstring(S, key.data(), key.size()); });
}

Value LuaTable::Get(std::int64_t index) const {
  return TableGet(*this,
                  [index](lua_State* S) { lua_pushnumber(S, static_cast<lua_Number>(index)); });
}

void LuaTable::Set(std::string_view key, const Value& v) const {
  TableSet(
      *this, [key](lua_State* S) { lua_pushlstring(S, key.data(), key.size()); }, v);
}

void LuaTable::Set(std::int64_t index, const Value& v) const {
  TableSet(
      *this, [index](lua_State* S) { lua_pushnumber(S, static_cast<lua_Number>(index)); }, v);
}

LuaFunction LuaTable::GetFunction(std::string_view key) const {
  Value v = Get(key);
  return v.AsFunction();
}

// Raw length: lua_objlen ignores __len, so no script code runs and no protected call is needed.
std::size_t LuaTable::Length() const {
  lua_State* L = Push();
  if (L == nullptr) return 0;
  std::size_t n = lua_objlen(L, -1);
  lua_pop(L, 1);
  return n;
}

}  // namespace vorta::lua
