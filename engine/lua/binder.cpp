/*
 * Builds the Lua closures and tables through which scripts reach host functions and classes, and
 * resolves the calls made on them. OpenClass creates a class's tables once per state and keeps
 * them as registry references; its metamethod closures hold the same tables as upvalues, so
 * members that AddMember adds later are found at once. A call enters through the closure made by
 * PushCallable, which picks a candidate, runs it and rethrows failures with the function's name.
 * InheritClass copies what the base holds at that moment, so the base must be bound and filled
 * first.
 */
#include "engine/lua/binder.h"

#include <fmt/format.h>

#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_private.h"

namespace vorta::lua {

// ---- conversions shared by every Convert<T> ----

namespace {
const char* BoxName(Box* b) {
  switch (b->kind) {
    case BoxKind::Int64: return "Int64";
    case BoxKind::UInt64: return "UInt64";
    case BoxKind::Object: return "engine object";
    case BoxKind::Instance: return "instance";
    case BoxKind::Array: return "host array";
    case BoxKind::List: return "host list";
    case BoxKind::Type: return "type";
    case BoxKind::Math: return Value::KindName(static_cast<MathBox*>(b)->mathKind);
    case BoxKind::Callable: return "function";
  }
  return "userdata";
}
}  // namespace

// Lua sees a box only as userdata, so the box kind is named instead: an Int64 box passed for an
// array gives "array expected, got Int64".
std::string TypeMismatch(lua_State* L, int index, std::string_view expected) {
  Box* b = ToBox(L, index);
  return fmt::format("{} expected, got {}", expected,
                     b != nullptr ? BoxName(b) : luaL_typename(L, index));
}

Box* BoxOfKind(lua_State* L, int index, BoxKind kind) {
  Box* b = ToBox(L, index);
  return b != nullptr && b->kind == kind ? b : nullptr;
}

// Tests the exact type, so a numeric string such as "12" is refused. Boxed 64-bit integers above
// 2^53 may be rounded: 9007199254740993 becomes 9007199254740992. On false, out is left untouched.
bool NumberOf(lua_State* L, int i, double& out) {
  if (lua_type(L, i) == LUA_TNUMBER) {
    out = lua_tonumber(L, i);
    return true;
  }
  if (Box* b = ToBox(L, i)) {
    if (b->kind == BoxKind::Int64) {
      out = static_cast<double>(static_cast<Int64Box*>(b)->value);
      return true;
    }
    if (b->kind == BoxKind::UInt64) {
      out = static_cast<double>(static_cast<UInt64Box*>(b)->value);
      return true;
    }
  }
  return false;
}

namespace {
ArrayBox* ArrayLike(lua_State* L, int i) {
  Box* b = ToBox(L, i);
  return b != nullptr && (b->kind == BoxKind::Array || b->kind == BoxKind::List)
             ? static_cast<ArrayBox*>(b)
             : nullptr;
}

// Copies elements 1 to n with raw reads, so metamethods are not consulted and other keys are
// ignored. In a table with holes, lua_objlen may stop at any border.
HostArray Sequence(lua_State* L, int i) {
  HostArray out;
  auto n = static_cast<int>(lua_objlen(L, i));
  out.reserve(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    lua_rawgeti(L, i, k);
    out.push_back(ToValue(L, -1));
    lua_pop(L, 1);
  }
  return out;
}
}  // namespace

// LUA_TNONE is -1 and LUA_TNIL is 0, so t <= LUA_TNIL covers both a missing argument and nil. A
// score of 0 makes the candidate unfit.
int Convert<HostArray>::Score(lua_State* L, int i) {
  if (ArrayLike(L, i)) return 2;
  int t = lua_type(L, i);
  return t == LUA_TTABLE || t <= LUA_TNIL ? 1 : 0;
}

HostArray Convert<HostArray>::Get(lua_State* L, int i) {
  // Copies the elements, so changes to the result do not reach the script's array; the
  // HostArrayPtr conversion shares the array instead.
  if (ArrayBox* a = ArrayLike(L, i)) return *a->array;
  int t = lua_type(L, i);
  if (t <= LUA_TNIL) return {};
  if (t != LUA_TTABLE) throw std::runtime_error(TypeMismatch(L, i, "array"));
  // Turns a relative index into an absolute one: with three values on the stack, -1 becomes 3 - 1
  // + 1 = 3. Pseudo-indexes lie at or below LUA_REGISTRYINDEX and pass unchanged.
  return Sequence(L, i < 0 && i > LUA_REGISTRYINDEX ? lua_gettop(L) + i + 1 : i);
}

HostArrayPtr Convert<HostArrayPtr>::Get(lua_State* L, int i) {
  if (ArrayBox* a = ArrayLike(L, i)) return a->array;
  int t = lua_type(L, i);
  // Nil becomes a null pointer here, not an empty array as in the by-value conversion, so callers
  // can tell the two apart.
  if (t <= LUA_TNIL) return nullptr;
  if (t != LUA_TTABLE) throw std::runtime_error(TypeMismatch(L, i, "array"));
  return std::make_shared<HostArray>(
      Sequence(L, i < 0 && i > LUA_REGISTRYINDEX ? lua_gettop(L) + i + 1 : i));
}

// A plain Lua table is refused, because the result wraps the box's own array and a table has none
// to share.
HostList Convert<HostList>::Get(lua_State* L, int i) {
  if (auto* a = static_cast<ArrayBox*>(BoxOfKind(L, i, BoxKind::List))) return HostList(a->array);
  if (lua_isnoneornil(L, i)) return HostList(nullptr);
  throw std::runtime_error(TypeMismatch(L, i, "host list"));
}

// ---- overload sets ----

namespace {

std::string ArgumentTypes(lua_State* L, int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    if (i > 1) s += ", ";
    Box* b = ToBox(L, i);
    s += b != nullptr ? BoxName(b) : luaL_typename(L, i);
  }
  return s;
}

int CallOverloads(lua_State* L) {
  auto* box = static_cast<CallableBox*>(static_cast<Box*>(lua_touserdata(L, lua_upvalueindex(1))));
  int n = lua_gettop(L);
  try {
    const Candidate* chosen = nullptr;
    // A lone candidate is not scored, so its Invoke can report which argument was wrong instead of
    // a bare mismatch.
    if (box->candidates.size() == 1) {
      chosen = box->candidates.front().get();
    } else {
      int best = -1;
      for (const auto& c : box->candidates) {
        int s = c->Score(L, 1, n);
        // The strict comparison keeps the earliest candidate on a tie, and starting at -1 shuts
        // out those that do not fit. For one Lua number, a double overload scores 1 + 2 = 3 and
        // beats an integer one at 1 + 1 = 2.
        if (s > best) {
          best = s;
          chosen = c.get();
        }
      }
      if (chosen == nullptr) throw ArgumentMismatch("");
    }
    return chosen->Invoke(L, 1, n);
  } catch (const ArgumentMismatch& e) {
    // ArgumentMismatch is itself a std::exception, so this handler has to stand before the general
    // one.
    throw std::runtime_error(InvalidArguments(L, box->name, n, e.what()));
  } catch (const std::exception& e) {
    throw std::runtime_error(CallError(box->name, e));
  }
}

}  // namespace

std::string InvalidArguments(lua_State* L, const std::string& name, int n,
                             std::string_view detail) {
  std::string text = "invalid arguments to method: " + name + "\n(" + ArgumentTypes(L, n) + ")";
  if (!detail.empty()) text += fmt::format(": {}", detail);
  return text;
}

std::string CallError(const std::string& name, const std::exception& e) {
  auto* le = dynamic_cast<const LuaError*>(&e);
  return name + ": " + (le != nullptr ? le->message() : std::string(e.what()));
}

// The box becomes the closure's single upvalue, which keeps the candidates alive as long as the
// closure. A non-null call must suit them: CallSingle casts the first one to its concrete type
// without a check.
void PushCallable(lua_State* L, std::string name,
                  std::vector<std::unique_ptr<Candidate>> candidates, lua_CFunction call) {
  auto* box = NewBox<CallableBox>(L, LUA_NOREF);
  box->name = std::move(name);
  box->candidates = std::move(candidates);
  lua_pushcclosure(L, call != nullptr ? call : Guarded<CallOverloads>, 1);
}

void PushNamespace(lua_State* L, std::string_view dottedName) {
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::size_t start = 0;
  while (start <= dottedName.size()) {
    std::size_t dot = dottedName.find('.', start);
    std::string seg(dottedName.substr(start, dot == std::string_view::npos ? dot : dot - start));
    lua_getfield(L, -1, seg.c_str());
    // Any value on the path that is not a table is replaced by a new one.
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_pushvalue(L, -1);
      lua_setfield(L, -3, seg.c_str());
    }
    // Drops the parent, so just one table stays on the stack: for "Game.Fixture" it is the
    // globals, then Game, then Fixture.
    lua_remove(L, -2);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
}

void BindEnum(LuaState& state, std::string_view dottedName,
              std::initializer_list<std::pair<std::string_view, double>> values) {
  lua_State* L = state.L();
  PushNamespace(L, dottedName);
  for (const auto& [name, value] : values) {
    lua_pushlstring(L, name.data(), name.size());
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
  }
  lua_pop(L, 1);
}

// ---- classes ----

namespace {

// luaL_ref pops the value it stores, so the caller's stack shrinks by one.
int NewRef(lua_State* L) { return luaL_ref(L, LUA_REGISTRYINDEX); }

// Lets everything but engine object boxes pass. The type name comes from the life block, since the
// object itself is gone.
void ThrowIfDead(lua_State* L, int index) {
  Box* b = ToBox(L, index);
  if (b != nullptr && b->kind == BoxKind::Object) {
    auto& ref = static_cast<ObjectBox*>(b)->ref;
    if (!ref) {
      throw std::runtime_error(
          "attempt to use a destroyed " +
          std::string(ref.LifeBlock() ? ref.LifeBlock()->type_name : "object"));
    }
  }
}

// upvalues: methods, getters, class name
int InstanceIndex(lua_State* L) {
  // Checked before the lookup, so even reading a method from a destroyed object raises the error.
  // Methods are searched before getters and win when both have the name.
  ThrowIfDead(L, 1);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (!lua_isnil(L, -1)) return 1;
  lua_pop(L, 1);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(2));
  if (!lua_isnil(L, -1)) {
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
  }
  // lua_isstring also accepts numbers; other keys, such as a table or boolean, are shown as "?".
  const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "?";
  throw std::runtime_error(
      fmt::format("{} has no member '{}'", lua_tostring(L, lua_upvalueindex(3)), key));
}

// Whether `key` (at index 2) is in the table at `tableIndex`.
bool HasKey(lua_State* L, int tableIndex) {
  // Pushing the key shifts relative indexes, so tableIndex must be absolute or a pseudo-index; the
  // callers pass upvalue indexes.
  lua_pushvalue(L, 2);
  lua_rawget(L, tableIndex);
  const bool found = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return found;
}

[[noreturn]] void ThrowReadOnly(lua_State* L, int nameIndex) {
  throw std::runtime_error(
      fmt::format("{}.{} is read-only", lua_tostring(L, nameIndex), lua_tostring(L, 2)));
}

// upvalues: setters, class name, getters
int InstanceNewIndex(lua_State* L) {
  ThrowIfDead(L, 1);
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isnil(L, -1)) {
    // A getter without a setter means the property exists but is read-only; a name in neither
    // table gets the other message.
    if (HasKey(L, lua_upvalueindex(3))) ThrowReadOnly(L, lua_upvalueindex(2));
    const char* key = lua_isstring(L, 2) ? lua_tostring(L, 2) : "?";
    throw std::runtime_error(
        fmt::format("cannot set {}.{}", lua_tostring(L, lua_upvalueindex(2)), key));
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 3);
  lua_call(L, 2, 0);
  return 0;
}

// upvalue: static getters
int StaticIndex(lua_State* L) {
  // Lua calls __index only for keys absent from the class table, so static functions stored there
  // never get here. An unknown name yields nil, not an error as on instances.
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isnil(L, -1)) return 1;
  lua_call(L, 0, 1);
  return 1;
}

// upvalues: static setters, static getters, class name. A property without a setter is
// read-only; any other key is stored in the class table.
int StaticNewIndex(lua_State* L) {
  lua_pushvalue(L, 2);
  lua_rawget(L, lua_upvalueindex(1));
  if (lua_isnil(L, -1)) {
    if (HasKey(L, lua_upvalueindex(2))) ThrowReadOnly(L, lua_upvalueindex(3));
    lua_pop(L, 1);
    // With the nil popped, the stack is table, key, value, as lua_rawset needs. The raw write
    // avoids re-entering this function, and later assignments to the key go straight to the table.
    lua_rawset(L, 1);
    return 0;
  }
  lua_pushvalue(L, 3);
  lua_call(L, 1, 0);
  return 0;
}

int StaticCall(lua_State* L) {
  lua_getfield(L, 1, "New");
  if (lua_isnil(L, -1)) throw std::runtime_error("class has no constructor");
  // New takes the place of the class table, right below the arguments: for Fixture(3) the stack
  // goes from class, 3, New to New, 3, and one argument is passed.
  lua_replace(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

int InstanceToString(lua_State* L) {
  // The pointer is that of the Lua userdata, not of the host object it holds.
  lua_pushfstring(L, "%s: %p", lua_tostring(L, lua_upvalueindex(1)), lua_topointer(L, 1));
  return 1;
}

// Names already present in the target are kept, which is how a derived class overrides its base.
// Inside the loop the stack is target, source, key, value.
void CopyMissing(lua_State* L, int fromRef, int toRef) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, toRef);
  lua_rawgeti(L, LUA_REGISTRYINDEX, fromRef);
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    lua_pushvalue(L, -2);
    lua_rawget(L, -5);
    bool missing = lua_isnil(L, -1);
    lua_pop(L, 1);
    if (missing) {
      lua_pushvalue(L, -2);
      // Moves the copied key below the value, so lua_rawset consumes that pair and the original
      // key stays on top for lua_next.
      lua_insert(L, -2);
      lua_rawset(L, -5);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 2);
}

}  // namespace

ClassTables& OpenClass(LuaState& state, std::type_index type, std::string_view dottedName,
                       bool engineObject) {
  StateCore& core = state.core();
  auto found = core.classes.find(type);
  // Opening a type again returns its existing tables; the new name and engineObject are then
  // ignored.
  if (found != core.classes.end()) return found->second;
  lua_State* L = state.L();
  ClassTables t;
  t.name = std::string(dottedName);
  lua_newtable(L);
  t.methods = NewRef(L);
  lua_newtable(L);
  t.getters = NewRef(L);
  lua_newtable(L);
  t.setters = NewRef(L);
  lua_newtable(L);
  t.staticGetters = NewRef(L);
  lua_newtable(L);
  t.staticSetters = NewRef(L);

  // Instances' metatable; __gc, __eq and __tostring are shared with the kind's default.
  lua_newtable(L);
  PushKindMetatable(L, engineObject ? BoxKind::Object : BoxKind::Instance);
  // Lua 5.1 runs __eq only when both operands have the same metamethod, so sharing it lets boxes
  // with the default metatable be compared with boxes of this class.
  for (const char* k : {"__gc", "__eq"}) {
    lua_getfield(L, -1, k);
    lua_setfield(L, -3, k);
  }
  if (engineObject) {
    lua_getfield(L, -1, "__tostring");
  } else {
    lua_pushlstring(L, t.name.data(), t.name.size());
    lua_pushcclosure(L, InstanceToString, 1);
  }
  lua_setfield(L, -3, "__tostring");
  lua_pop(L, 1);
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.methods);
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.getters);
  lua_pushlstring(L, t.name.data(), t.name.size());
  // Upvalues are numbered in push order, so the pushes above must match what InstanceIndex reads:
  // methods, getters, name. InstanceNewIndex below expects setters, name, getters.
  lua_pushcclosure(L, Guarded<InstanceIndex>, 3);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.setters);
  lua_pushlstring(L, t.name.data(), t.name.size());
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.getters);
  lua_pushcclosure(L, Guarded<InstanceNewIndex>, 3);
  lua_setfield(L, -2, "__newindex");
  t.metatable = NewRef(L);

  // The class table with its statics.
  PushNamespace(L, dottedName);
  // NewRef pops its value, so a copy is stored and the class table stays for lua_setmetatable.
  lua_pushvalue(L, -1);
  t.classTable = NewRef(L);
  lua_newtable(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.staticGetters);
  lua_pushcclosure(L, Guarded<StaticIndex>, 1);
  lua_setfield(L, -2, "__index");
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.staticSetters);
  lua_rawgeti(L, LUA_REGISTRYINDEX, t.staticGetters);
  lua_pushlstring(L, t.name.data(), t.name.size());
  lua_pushcclosure(L, Guarded<StaticNewIndex>, 3);
  lua_setfield(L, -2, "__newindex");
  lua_pushcfunction(L, Guarded<StaticCall>);
  lua_setfield(L, -2, "__call");
  lua_setmetatable(L, -2);
  lua_pop(L, 1);
  return core.classes.emplace(type, std::move(t)).first->second;
}

void InheritClass(LuaState& state, std::type_index derived, std::type_index base) {
  StateCore& core = state.core();
  auto d = core.classes.find(derived);
  auto b = core.classes.find(base);
  if (d == core.classes.end() || b == core.classes.end()) {
    throw std::logic_error("InheritClass: bind the base class first");
  }
  lua_State* L = state.L();
  // Statics are not copied. Members the derived class adds afterwards still replace the copied
  // ones, because AddMember overwrites.
  CopyMissing(L, b->second.methods, d->second.methods);
  CopyMissing(L, b->second.getters, d->second.getters);
  CopyMissing(L, b->second.setters, d->second.setters);
}

void AddMember(LuaState& state, int tableRef, std::string_view className, std::string_view name,
               Overloads overloads) {
  lua_State* L = state.L();
  lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef);
  lua_pushlstring(L, name.data(), name.size());
  PushCallable(L, fmt::format("{}.{}", className, name), std::move(overloads.candidates),
               overloads.call);
  // The raw write bypasses the class table's __newindex and replaces any earlier member of that
  // name, overloads included.
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

// ---- registry ----

void BindingRegistry::Add(std::string name, BindFunction bind) {
  entries_.emplace_back(std::move(name), std::move(bind));
}

// Runs the bindings in the order they were added, which matters where one inherits from another.
// The first failure ends the run, and what earlier entries bound stays in the state.
void BindingRegistry::Apply(LuaState& state) const {
  for (const Entry& e : entries_) {
    try {
      e.bind(state);
    } catch (const std::exception& ex) {
      throw std::runtime_error("binding " + e.name + " failed: " + ex.what());
    }
  }
}

}  // namespace vorta::lua
