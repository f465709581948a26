/*
 * Converts values between C++ and a Lua stack and runs Lua calls whose errors must surface as C++
 * exceptions. InstallCore must come first, as it fills the registry slots the rest reads;
 * SetKindMetatable then replaces its placeholder tables. Outbound values go from PushValue through
 * the typed push functions to NewBox, and FinishBox marks the new userdata; ToValue recognises
 * that mark through ToBox on the way back. When a protected call fails, ErrorHandler leaves the
 * traceback in the StateCore and CallWithHandler throws it with the message.
 */
#include "engine/lua/stack.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "engine/lua/lua_private.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/type_hook.h"

namespace vorta::lua {
namespace {

// Fixed registry slots, taken by InstallCore in a new state before anything can call luaL_ref
// (which then hands out the slots after them): every box push and check reads them, and an
// array read is cheaper than a hashed one.
enum : int { kCoreSlot = 1, kMarkerSlot = 2, kKindMetatableSlot = 3 };
// Kinds take consecutive slots: Int64, the first, gets slot 3 and Callable, the last, 3 + 8 = 11.
// A kind added after Callable must be named here to have its slot reserved.
constexpr int kLastSlot = kKindMetatableSlot + static_cast<int>(BoxKind::Callable);

int KindSlot(BoxKind kind) { return kKindMetatableSlot + static_cast<int>(kind); }

// __gc of every box, with the box marker as its upvalue: the same check as ToBox in fewer
// calls, as it runs once for every box.
int BoxGc(lua_State* L) {
  if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
  lua_getfenv(L, 1);
  // The destructor call is virtual, so it may run only on memory that holds a Box; a userdata with
  // another environment is left alone.
  if (lua_rawequal(L, -1, lua_upvalueindex(1))) static_cast<Box*>(lua_touserdata(L, 1))->~Box();
  return 0;
}

}  // namespace

StateCore* CoreOf(lua_State* L) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, kCoreSlot);
  auto* core = static_cast<StateCore*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  return core;
}

// Needs a registry of length 0. luaL_ref derives a fresh reference from the table's length, so
// with slots 1 to 11 filled the first one it hands out is 12.
void InstallCore(lua_State* L, StateCore* core) {
  if (lua_objlen(L, LUA_REGISTRYINDEX) != 0) {
    throw std::logic_error("InstallCore: the registry's first slots are taken");
  }
  lua_pushlightuserdata(L, core);
  lua_rawseti(L, LUA_REGISTRYINDEX, kCoreSlot);
  lua_newtable(L);
  lua_rawseti(L, LUA_REGISTRYINDEX, kMarkerSlot);
  // Placeholders leave no nil gap that would make the registry's length ambiguous. They have no
  // __gc, so a kind needs SetKindMetatable before its boxes are made, or their destructors would
  // not run.
  for (int slot = kKindMetatableSlot; slot <= kLastSlot; ++slot) {
    lua_newtable(L);  // until SetKindMetatable
    lua_rawseti(L, LUA_REGISTRYINDEX, slot);
  }
}

void SetKindMetatable(lua_State* L, BoxKind kind) {
  // Takes the table on top of the stack; adds __gc.
  lua_rawgeti(L, LUA_REGISTRYINDEX, kMarkerSlot);
  lua_pushcclosure(L, BoxGc, 1);
  lua_setfield(L, -2, "__gc");
  lua_rawseti(L, LUA_REGISTRYINDEX, KindSlot(kind));
}

void PushKindMetatable(lua_State* L, BoxKind kind) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, KindSlot(kind));
}

void* NewBoxMemory(lua_State* L, std::size_t size) { return lua_newuserdata(L, size); }

// Runs after the box is constructed: without a metatable the userdata has no __gc, so a
// constructor that throws leaves plain memory to collect. The marker is set before the metatable,
// so BoxGc recognises the box from its first possible call.
void FinishBox(lua_State* L, Box* box, int metatableRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, kMarkerSlot);
  lua_setfenv(L, -2);
  if (metatableRef != LUA_NOREF) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, metatableRef);
  } else {
    PushKindMetatable(L, box->kind);
  }
  lua_setmetatable(L, -2);
}

// Both pushed tables are popped before `index` is used again, so a negative index still names the
// same value. The cast relies on Box sitting at the very start of the userdata.
Box* ToBox(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
  lua_getfenv(L, index);
  lua_rawgeti(L, LUA_REGISTRYINDEX, kMarkerSlot);
  bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return ours ? static_cast<Box*>(lua_touserdata(L, index)) : nullptr;
}

void PushInt64(lua_State* L, std::int64_t v) { NewBox<Int64Box>(L, LUA_NOREF, v); }
void PushUInt64(lua_State* L, std::uint64_t v) { NewBox<UInt64Box>(L, LUA_NOREF, v); }

int ClassMetatable(StateCore& core, std::type_index type) {
  if (type == core.lastClassType) return core.lastClassMetatable;
  auto it = core.classes.find(type);
  // A miss is not remembered, so a class bound later is found at its next push.
  if (it == core.classes.end()) return LUA_NOREF;
  core.lastClassType = type;
  core.lastClassMetatable = it->second.metatable;
  return core.lastClassMetatable;
}

namespace {
// Tries the object's exact dynamic type, then the caller's static type; classes between them are
// not searched. If neither is bound, LUA_NOREF makes FinishBox fall back to the Object kind's
// metatable.
int ObjectMetatable(lua_State* L, Object& obj, std::type_index staticType) {
  StateCore& core = *CoreOf(L);
  int mt = ClassMetatable(core, std::type_index(typeid(obj)));
  return mt != LUA_NOREF ? mt : ClassMetatable(core, staticType);
}
}  // namespace

void PushObject(lua_State* L, const Ref<Object>& ref, std::type_index staticType) {
  Object* obj = ref.GetOrNull();
  if (obj == nullptr) {
    lua_pushnil(L);
    return;
  }
  NewBox<ObjectBox>(L, ObjectMetatable(L, *obj, staticType), ref);
}

void PushSharedObject(lua_State* L, std::shared_ptr<Object> object, std::type_index staticType) {
  if (!object || object->IsDestroyed()) {
    lua_pushnil(L);
    return;
  }
  // The metatable and `ref` are both taken from `object` before it is moved into the box as
  // `keep`.
  int mt = ObjectMetatable(L, *object, staticType);
  Ref<Object> ref(object.get());
  NewBox<ObjectBox>(L, mt, std::move(ref), std::move(object));
}

void PushInstance(lua_State* L, InstanceHandle h) {
  if (!h.ptr) {
    lua_pushnil(L);
    return;
  }
  const int mt = ClassMetatable(*CoreOf(L), h.type);
  NewBox<InstanceBox>(L, mt, std::move(h));
}

void PushArray(lua_State* L, HostArrayPtr array, bool list) {
  if (!array) {
    lua_pushnil(L);
    return;
  }
  NewBox<ArrayBox>(L, LUA_NOREF, list ? BoxKind::List : BoxKind::Array, std::move(array));
}

void PushValue(lua_State* L, const Value& v) {
  using K = Value::Kind;
  switch (v.kind()) {
    case K::Nil: lua_pushnil(L); break;
    case K::Boolean: lua_pushboolean(L, v.AsBool()); break;
    case K::Integer: lua_pushnumber(L, static_cast<lua_Number>(v.AsInteger())); break;
    case K::Int64: PushInt64(L, v.AsInteger()); break;
    case K::UInt64: PushUInt64(L, v.AsUInteger()); break;
    case K::Number: lua_pushnumber(L, v.AsNumber()); break;
    case K::Text:
    case K::Bytes: lua_pushlstring(L, v.AsText().data(), v.AsText().size()); break;
    case K::Object: PushObject(L, v.AsObject(), typeid(Object)); break;
    case K::Instance: PushInstance(L, v.AsInstance()); break;
    case K::Function: v.AsFunction().PushTo(L); break;
    case K::Table: v.AsTable().PushTo(L); break;
    case K::Array: PushArray(L, v.AsArray(), false); break;
    case K::List: PushArray(L, v.AsArray(), true); break;
    case K::Type:
      if (v.AsType() == nullptr) {
        lua_pushnil(L);
      } else {
        NewBox<TypeBox>(L, LUA_NOREF, v.AsType());
      }
      break;
    default: NewBox<MathBox>(L, LUA_NOREF, v.kind(), v.AsFloats()); break;
  }
}

Value ToValue(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return Value(lua_toboolean(L, index) != 0);
    case LUA_TNUMBER: return Value(static_cast<double>(lua_tonumber(L, index)));
    case LUA_TSTRING: {
      std::size_t n = 0;
      const char* s = lua_tolstring(L, index, &n);
      return Value(std::string(s, n));
    }
    case LUA_TTABLE: return Value(LuaTable(L, index));
    case LUA_TFUNCTION: return Value(LuaFunction(L, index));
    case LUA_TUSERDATA: {
      Box* box = ToBox(L, index);
      if (box == nullptr) return Value();
      switch (box->kind) {
        case BoxKind::Int64: return Value::Int64(static_cast<Int64Box*>(box)->value);
        case BoxKind::UInt64: return Value::UInt64(static_cast<UInt64Box*>(box)->value);
        case BoxKind::Object: {
          const Ref<Object>& ref = static_cast<ObjectBox*>(box)->ref;
          return ref ? Value(ref) : Value();
        }
        case BoxKind::Instance: return Value(static_cast<InstanceBox*>(box)->handle);
        case BoxKind::Array: return Value::Array(static_cast<ArrayBox*>(box)->array);
        case BoxKind::List: return Value::List(static_cast<ArrayBox*>(box)->array);
        case BoxKind::Type: return Value::Type(static_cast<TypeBox*>(box)->type);
        case BoxKind::Math: {
          auto* m = static_cast<MathBox*>(box);
          return Value::Math(m->mathKind, m->v);
        }
        case BoxKind::Callable: return Value();
      }
      return Value();
    }
    default: return Value();
  }
}

int ErrorHandler(lua_State* L) {
  if (!lua_isstring(L, 1)) {
    // Non-text error values: describe them the way tostring does.
    lua_getglobal(L, "tostring");
    lua_pushvalue(L, 1);
    // A __tostring metamethod may itself raise, hence the inner protected call; its error text
    // then serves as the message. The fixed text covers a result that is not text.
    lua_pcall(L, 1, 1, 0);
    if (!lua_isstring(L, -1)) {
      lua_pop(L, 1);
      lua_pushliteral(L, "(error object is not a string)");
    }
    lua_replace(L, 1);
  }
  // Level 1 leaves this handler out of the trace. The traceback travels through the core because
  // lua_pcall passes on a single value from the handler, here the message.
  luaL_traceback(L, L, nullptr, 1);
  if (StateCore* core = CoreOf(L)) core->lastTraceback = lua_tostring(L, -1);
  lua_pop(L, 1);
  lua_settop(L, 1);
  return 1;
}

void ProtectedCall(lua_State* L, int nargs, int nresults) {
  ProtectedCall(*CoreOf(L), L, nargs, nresults);
}

void PushErrorHandler(StateCore& core, lua_State* L) {
  if (core.errorHandlerRef == LUA_NOREF) {
    lua_pushcfunction(L, ErrorHandler);
    core.errorHandlerRef = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, core.errorHandlerRef);
}

void CallWithHandler(StateCore& core, lua_State* L, int nargs, int nresults, int handlerIndex) {
  int status = lua_pcall(L, nargs, nresults, handlerIndex);
  if (status == 0) return;
  std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object)";
  lua_pop(L, 1);
  if (status == LUA_ERRMEM) message = "not enough memory";
  std::string traceback = std::move(core.lastTraceback);
  // A moved-from string has unspecified content. Clearing it keeps this traceback from being
  // attached to a later failure that skips the handler, as running out of memory does.
  core.lastTraceback.clear();
  throw LuaError(std::move(message), std::move(traceback));
}

void ProtectedCall(StateCore& core, lua_State* L, int nargs, int nresults) {
  // With 5 values on the stack and nargs 2, the function is at 3. The handler is inserted there
  // and the function moves to 4, so results start at 4 and drop to 3 once the handler is removed.
  int fnIndex = lua_gettop(L) - nargs;
  PushErrorHandler(core, L);
  lua_insert(L, fnIndex);
  try {
    CallWithHandler(core, L, nargs, nresults, fnIndex);
  } catch (...) {
    lua_remove(L, fnIndex);
    throw;
  }
  lua_remove(L, fnIndex);
}

// With base 2 and top 5, indices 3 to 5 become three values in stack order; with nothing above
// `base` the vector is empty.
std::vector<Value> PopResults(lua_State* L, int base) {
  int top = lua_gettop(L);
  std::vector<Value> out;
  if (top > base) {
    out.reserve(static_cast<std::size_t>(top - base));
    for (int i = base + 1; i <= top; ++i) out.push_back(ToValue(L, i));
  }
  lua_settop(L, base);
  return out;
}

void PushExceptionText(lua_State* L, const std::exception& e) {
  if (auto* le = dynamic_cast<const LuaError*>(&e)) {
    lua_pushlstring(L, le->message().data(), le->message().size());
  } else {
    lua_pushstring(L, e.what());
  }
}

}  // namespace vorta::lua
