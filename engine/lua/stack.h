// Stack-level conversions and the userdata boxes this layer puts into Lua. Used by the binder
// and the layer itself; scripts-facing code normally uses Value, LuaState and the binder.
//
// Every box is a C++ object placed in a full userdata whose environment table is the state's
// box marker, so a foreign userdata (lpeg's, say) is never mistaken for one of ours.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include <lua.hpp>

#include "engine/lua/value.h"

namespace vorta::lua {

enum class BoxKind : std::uint8_t {
  Int64,
  UInt64,
  Object,
  Instance,
  Array,
  List,
  Type,
  Math,
  Callable
};

struct Box {
  explicit Box(BoxKind k) : kind(k) {}
  virtual ~Box() = default;
  BoxKind kind;
};

struct Int64Box : Box {
  explicit Int64Box(std::int64_t v) : Box(BoxKind::Int64), value(v) {}
  std::int64_t value;
};
struct UInt64Box : Box {
  explicit UInt64Box(std::uint64_t v) : Box(BoxKind::UInt64), value(v) {}
  std::uint64_t value;
};
struct ObjectBox : Box {
  explicit ObjectBox(Ref<Object> r) : Box(BoxKind::Object), ref(std::move(r)) {}
  ObjectBox(Ref<Object> r, std::shared_ptr<Object> k)
      : Box(BoxKind::Object), ref(std::move(r)), keep(std::move(k)) {}
  Ref<Object> ref;
  // Set for shared engine objects (operations, web requests) handed to Lua as shared_ptr: Lua
  // then co-owns them, so a request a script started lives while the script holds it.
  std::shared_ptr<Object> keep;
};
struct InstanceBox : Box {
  explicit InstanceBox(InstanceHandle h) : Box(BoxKind::Instance), handle(std::move(h)) {}
  InstanceHandle handle;
};
struct ArrayBox : Box {
  ArrayBox(BoxKind k, HostArrayPtr a) : Box(k), array(std::move(a)) {}
  HostArrayPtr array;
};
struct TypeBox : Box {
  explicit TypeBox(TypeHandle t) : Box(BoxKind::Type), type(t) {}
  TypeHandle type;
};
struct MathBox : Box {
  MathBox(Value::Kind k, Value::Floats f) : Box(BoxKind::Math), mathKind(k), v(f) {}
  Value::Kind mathKind;
  Value::Floats v;
};

// Registry references of a bound class's tables in one state.
struct ClassTables {
  int metatable = LUA_NOREF;   // instances' metatable
  int methods = LUA_NOREF;     // name -> function
  int getters = LUA_NOREF;     // name -> function(self)
  int setters = LUA_NOREF;     // name -> function(self, value)
  int classTable = LUA_NOREF;  // the global class table (statics)
  int staticGetters = LUA_NOREF;
  int staticSetters = LUA_NOREF;
  std::string name;
};

// Per-state data shared by the state and every reference into it.
struct StateCore {
  lua_State* L = nullptr;
  std::uint64_t generation = 0;
  bool closing = false;
  class LuaState* owner = nullptr;
  std::weak_ptr<StateCore> self;
  std::vector<std::string> searchPaths;
  std::string lastTraceback;
  int errorHandlerRef = LUA_NOREF;  // ErrorHandler, kept so calls need not create a closure
  // Bound classes, by C++ type.
  std::unordered_map<std::type_index, ClassTables> classes;
  // The class last found by ClassMetatable: values of one type are pushed in runs. Entries of
  // `classes` never change once made, so only clearing them resets it.
  std::type_index lastClassType = typeid(void);
  int lastClassMetatable = LUA_NOREF;
};

// The instances' metatable of the class bound for `type`, or LUA_NOREF.
int ClassMetatable(StateCore& core, std::type_index type);

// Places a new box of type B on top of the stack, with metatable `metatableRef` (a registry
// reference) or the kind's default metatable when it is LUA_NOREF.
template <typename B, typename... Args>
B* NewBox(lua_State* L, int metatableRef, Args&&... args);
void* NewBoxMemory(lua_State* L, std::size_t size);
void FinishBox(lua_State* L, Box* box, int metatableRef);
// Our box at index, or nullptr for anything else.
Box* ToBox(lua_State* L, int index);

template <typename B, typename... Args>
B* NewBox(lua_State* L, int metatableRef, Args&&... args) {
  void* mem = NewBoxMemory(L, sizeof(B));
  B* box = new (mem) B(std::forward<Args>(args)...);
  FinishBox(L, box, metatableRef);
  return box;
}

// Value <-> stack.
void PushValue(lua_State* L, const Value& v);
Value ToValue(lua_State* L, int index);
void PushInt64(lua_State* L, std::int64_t v);
void PushUInt64(lua_State* L, std::uint64_t v);
// Pushes an engine object with the metatable of its most derived bound class (nil when dead).
void PushObject(lua_State* L, const Ref<Object>& ref, std::type_index staticType);
// The same for a shared engine object, which the box then co-owns.
void PushSharedObject(lua_State* L, std::shared_ptr<Object> object, std::type_index staticType);
void PushInstance(lua_State* L, InstanceHandle h);
void PushArray(lua_State* L, HostArrayPtr array, bool list);

// Message handler for lua_pcall: keeps the traceback in the core, returns the message.
int ErrorHandler(lua_State* L);
// lua_pcall with ErrorHandler; throws LuaError on failure. Leaves nresults (or all, for
// LUA_MULTRET) results on the stack.
void ProtectedCall(lua_State* L, int nargs, int nresults);
void ProtectedCall(StateCore& core, lua_State* L, int nargs, int nresults);
// The same in two steps, for callers that place the handler themselves: push it, then later
// lua_pcall with it at handlerIndex (it stays on the stack).
void PushErrorHandler(StateCore& core, lua_State* L);
void CallWithHandler(StateCore& core, lua_State* L, int nargs, int nresults, int handlerIndex);
// Runs f(S) (returning its number of results, like a lua_CFunction) under ProtectedCall, so
// metamethods it triggers may fail without unwinding the host. The nargs values on top of the
// stack are f's arguments (S's indices 1..nargs); results stay on the stack.
template <typename F>
void RunProtected(lua_State* L, F& f, int nargs, int nresults) {
  lua_pushcfunction(L, [](lua_State* S) -> int {
    F* fn = static_cast<F*>(lua_touserdata(S, 1));
    lua_remove(S, 1);
    return (*fn)(S);
  });
  lua_insert(L, -nargs - 1);
  lua_pushlightuserdata(L, &f);
  lua_insert(L, -nargs - 1);
  ProtectedCall(L, nargs + 1, nresults);
}

// Puts the stack top back where it was when the guard was made, on every way out of a scope.
class StackGuard {
 public:
  explicit StackGuard(lua_State* L) : L_(L), top_(lua_gettop(L)) {}
  StackGuard(lua_State* L, int top) : L_(L), top_(top) {}
  ~StackGuard() { lua_settop(L_, top_); }
  StackGuard(const StackGuard&) = delete;
  StackGuard& operator=(const StackGuard&) = delete;
  int top() const { return top_; }

 private:
  lua_State* L_;
  int top_;
};

// Pops everything above `base` into values.
std::vector<Value> PopResults(lua_State* L, int base);

// Pushes an exception's text (a LuaError's message without its traceback).
void PushExceptionText(lua_State* L, const std::exception& e);

// A lua_CFunction that runs F and turns a C++ exception into a Lua error, raised after the
// exception is gone, from a frame holding no C++ objects. F reports errors by throwing
// (std::runtime_error and kin); Lua errors pass through untouched.
template <lua_CFunction F>
int Guarded(lua_State* L) {
  try {
    return F(L);
  } catch (const std::exception& e) {
    PushExceptionText(L, e);
  }
  return lua_error(L);
}

}  // namespace vorta::lua
