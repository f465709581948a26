/*
 * Owns a Lua state from creation to close and gives the host ways to run chunks, load modules and
 * reach globals by dotted name. Construction opens the libraries and swaps the package loaders, so
 * require and DoFile both read scripts through the current LuaFileUtils, using this state's search
 * paths. Chunks and dotted lookups run under protected calls, and the stack is put back to its
 * earlier level around them. The StateCore carries what the parts share: the lua_State pointer,
 * the search paths and the class cache, and a null pointer there marks a disposed state.
 */
#include "engine/lua/lua_state.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <lua.hpp>

#include "engine/core/main_thread.h"
#include "engine/log/engine_log.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_private.h"
#include "engine/lua/modules.h"
#include "engine/lua/stack.h"
#include "engine/lua/support.h"

namespace vorta::lua {

// ---- script reader ----

namespace {
// The reader constructed last, not owned here. While it is null, Current() uses the builtin one.
LuaFileUtils* g_current = nullptr;
}

struct LuaFileUtils::Builtin {
  static LuaFileUtils& Instance() {
    static LuaFileUtils* builtin = [] {
      // Constructing any reader makes it current, so the earlier pointer is put back; the fallback
      // must not take the place of a reader the host installs.
      LuaFileUtils* saved = g_current;
      auto* b = new LuaFileUtils();  // lives for the process
      g_current = saved;
      return b;
    }();
    return *builtin;
  }
};

LuaFileUtils::LuaFileUtils() { g_current = this; }

LuaFileUtils::~LuaFileUtils() {
  // Destroying an older reader leaves a newer one current. After A and then B, destroying B
  // selects the builtin reader, even if A still exists.
  if (g_current == this) g_current = nullptr;
}

LuaFileUtils& LuaFileUtils::Current() {
  return g_current != nullptr ? *g_current : Builtin::Instance();
}

// Accepts relative names split by '/': "ui/menu.lua" passes, while "/ui", "a//b" and "../x" fail.
bool IsSafeModuleName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  // The bound includes name.size() so that a trailing slash is caught: for "a/" the second pass
  // starts at 2 and finds an empty segment.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view seg = name.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg) {
      if (c == '\\' || c == '\0' || c == ':') return false;
    }
    start = end + 1;
  }
  return true;
}

// Patterns bring their own extension, so ".lua" is taken off first: "ui/menu.lua" with
// "scripts/?.lua" gives "scripts/ui/menu.lua". Just the first '?' is replaced, and a pattern
// without one is used as it stands.
std::vector<std::string> LuaFileUtils::CandidatePaths(const std::string& fileName) const {
  std::string stem = fileName;
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".lua") == 0)
    stem.resize(stem.size() - 4);
  std::vector<std::string> out;
  for (const std::string& pattern : searchPaths_) {
    std::string path = pattern;
    std::size_t q = path.find('?');
    if (q != std::string::npos) path.replace(q, 1, stem);
    out.push_back(std::move(path));
  }
  return out;
}

std::string LuaFileUtils::FindFile(const std::string& fileName) const {
  if (!IsSafeModuleName(fileName)) return {};
  std::error_code ec;
  for (const std::string& path : CandidatePaths(fileName)) {
    // The error_code overload makes an unreadable or missing path count as no match instead of
    // throwing. The first match in search path order wins.
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return {};
}

std::optional<std::string> LuaFileUtils::ReadFile(const std::string& fileName) {
  std::string path = FindFile(fileName);
  if (path.empty()) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  // Inserting an empty file sets the stream's failbit, but the result is still an empty string,
  // which callers can tell from nullopt.
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// ---- state ----

namespace {

// Incremented before use, so the first state gets 1.
std::atomic<std::uint64_t> g_generation{0};

// Module name as given to require or DoFile -> relative file name with ".lua".
std::string ModuleFileName(std::string_view name, bool dotsAreFolders) {
  std::string file(name);
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".lua") == 0)
    file.resize(file.size() - 4);
  // For require, "ui.menu" becomes "ui/menu.lua"; the extension is removed beforehand so that its
  // dot does not turn into a slash. DoFile passes false and keeps dots, giving "ui.menu.lua".
  if (dotsAreFolders) {
    for (char& c : file) {
      if (c == '.') c = '/';
    }
  }
  return file + ".lua";
}

// Each entry starts with a newline and a tab, the form in which Lua's require joins the messages
// of its loaders.
std::string NotFoundText(const LuaFileUtils& reader, const std::string& fileName) {
  std::string text;
  if (!IsSafeModuleName(fileName)) return "\n\tunsafe module name '" + fileName + "'";
  for (const std::string& p : reader.CandidatePaths(fileName)) text += "\n\tno file '" + p + "'";
  if (text.empty()) text = "\n\tno search folder";
  return text;
}

// Asks the current reader for a file of this state. nullopt when not found.
std::optional<std::string> ReadModule(StateCore& core, const std::string& fileName) {
  if (!IsSafeModuleName(fileName)) return std::nullopt;
  LuaFileUtils& reader = LuaFileUtils::Current();
  // The reader is shared by all states, so this state's paths are set before each read.
  // NotFoundText later lists candidates from these same paths.
  reader.SetSearchPaths(core.searchPaths);
  return reader.ReadFile(fileName);
}

// package.loaders entry: asks the script reader.
int Searcher(lua_State* L) {
  std::string fileName = ModuleFileName(luaL_checkstring(L, 1), true);
  StateCore& core = *CoreOf(L);
  std::optional<std::string> bytes = ReadModule(core, fileName);
  if (!bytes) {
    // Returning a string instead of raising tells require that this loader found nothing, and the
    // text ends up in its final error.
    std::string text = NotFoundText(LuaFileUtils::Current(), fileName);
    lua_pushlstring(L, text.data(), text.size());
    return 1;
  }
  std::string chunkName = "@" + fileName;
  // On success the compiled chunk stays on top of the stack and is returned as the module's
  // loader. A file that is found but does not compile ends the search with an error.
  if (luaL_loadbuffer(L, bytes->data(), bytes->size(), chunkName.c_str()) != 0) {
    throw std::runtime_error("error loading module '" + std::string(lua_tostring(L, 1)) + "':\n\t" +
                             lua_tostring(L, -1));
  }
  return 1;
}

// Lua 5.1 library openers must be called as Lua C functions, through lua_call, not directly from
// C++. The call is unprotected, so an error here reaches Lua's panic function.
void OpenStandardLibrary(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

void SetUpPackage(lua_State* L) {
  lua_getglobal(L, "package");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "path");
  lua_pushliteral(L, "");
  lua_setfield(L, -2, "cpath");
  lua_pushnil(L);
  lua_setfield(L, -2, "loadlib");
  // loaders = { preload searcher, script reader searcher }
  lua_getfield(L, -1, "loaders");
  // Slot 1 of the stock loaders is the preload searcher. It alone is carried over to the new
  // table, which drops Lua's own file and C library loaders.
  lua_rawgeti(L, -1, 1);
  lua_newtable(L);
  lua_insert(L, -2);
  lua_rawseti(L, -2, 1);
  lua_pushcfunction(L, Guarded<Searcher>);
  lua_rawseti(L, -2, 2);
  // The stack holds package, the old loaders and the new table, so -3 is package.
  lua_setfield(L, -3, "loaders");
  lua_pop(L, 1);
  // Runs with the package table on top of the stack.
  OpenPreloadModules(L);
  lua_pop(L, 1);
}

// vorta.LogError(text): the engine log at error level.
int LogErrorFromLua(lua_State* L) {
  // Lua's tostring honours __tostring and handles tables, for which lua_tolstring alone returns
  // null.
  lua_getglobal(L, "tostring");
  lua_pushvalue(L, 1);
  lua_call(L, 1, 1);
  std::size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  EngineLog::Error(std::string_view(s != nullptr ? s : "", n));
  return 0;
}

// Pushes the value at a dotted global path (nil when a step is missing or not a table).
// Raises through metamethods, so callers run it protected.
void PushDotted(lua_State* L, std::string_view name) {
  // Each pass replaces the parent with the child, so exactly one value is left whether the path
  // resolves or not.
  lua_pushvalue(L, LUA_GLOBALSINDEX);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    std::string_view seg = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Userdata may be indexed through its metatable, so it is let through along with tables.
    if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
      lua_pop(L, 1);
      lua_pushnil(L);
      return;
    }
    lua_pushlstring(L, seg.data(), seg.size());
    lua_gettable(L, -2);
    lua_remove(L, -2);
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

struct DottedCall {
  std::string_view name;
  std::span<const Value> args;
  bool found = false;
};

// Protected body of CallFunction: resolves and calls in one pcall.
int DottedCallBody(lua_State* L) {
  auto* call = static_cast<DottedCall*>(lua_touserdata(L, 1));
  // The pointer has been read, so the slot can go; with the stack empty, lua_gettop at the end
  // counts just the results.
  lua_settop(L, 0);
  PushDotted(L, call->name);
  if (!lua_isfunction(L, -1)) return 0;
  call->found = true;
  for (const Value& a : call->args) PushValue(L, a);
  // A plain lua_call is enough because CallDotted already runs this body under its error handler.
  lua_call(L, static_cast<int>(call->args.size()), LUA_MULTRET);
  return lua_gettop(L);
}

}  // namespace

std::shared_ptr<StateCore> SharedCoreOf(lua_State* L) {
  StateCore* core = CoreOf(L);
  return core == nullptr ? nullptr : core->self.lock();
}

LuaState::LuaState() : core_(std::make_shared<StateCore>()) {
  core_->generation = ++g_generation;
  core_->owner = this;
  core_->self = core_;
  lua_State* L = luaL_newstate();
  if (L == nullptr) throw std::runtime_error("cannot create a Lua state");
  core_->L = L;
  // Must precede the code below that finds the core from L, such as Searcher through CoreOf.
  InstallCore(L, core_.get());
  OpenStandardLibrary(L, luaopen_base, "");
  OpenStandardLibrary(L, luaopen_package, LUA_LOADLIBNAME);
  OpenStandardLibrary(L, luaopen_table, LUA_TABLIBNAME);
  OpenStandardLibrary(L, luaopen_string, LUA_STRLIBNAME);
  OpenStandardLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  OpenStandardLibrary(L, luaopen_io, LUA_IOLIBNAME);
  OpenStandardLibrary(L, luaopen_os, LUA_OSLIBNAME);
  OpenStandardLibrary(L, luaopen_debug, LUA_DBLIBNAME);
  OpenStandardLibrary(L, luaopen_bit, LUA_BITLIBNAME);
  OpenStandardLibrary(L, luaopen_jit, LUA_JITLIBNAME);
  SetUpPackage(L);
  OpenBuiltinTypes(L);
  // The vorta table has to exist by now, so this follows OpenBuiltinTypes.
  lua_getglobal(L, "vorta");
  lua_pushcfunction(L, Guarded<LogErrorFromLua>);
  lua_setfield(L, -2, "LogError");
  lua_settop(L, 0);
}

LuaState::~LuaState() { Dispose(); }

bool LuaState::IsAlive() const { return core_->L != nullptr; }
std::uint64_t LuaState::generation() const { return core_->generation; }
lua_State* LuaState::L() const { return core_->L; }

void LuaState::Dispose() {
  // Makes a second call harmless, as when the destructor follows an explicit Dispose. It comes
  // before the thread assertion, so a state already disposed is not checked again.
  if (core_->L == nullptr) return;
  VORTA_ASSERT_MAIN_THREAD("LuaState::Dispose");
  lua_State* L = core_->L;
  // References released while the state closes (from boxes' destructors) must not touch it.
  core_->closing = true;
  // Finalizers run inside lua_close, so L is cleared only after it returns; until then the closing
  // flag marks the state as going away.
  lua_close(L);
  core_->L = nullptr;
  core_->classes.clear();
  core_->lastClassType = typeid(void);
  // The cached metatable reference belonged to the closed registry and means nothing now.
  core_->lastClassMetatable = LUA_NOREF;
}

void LuaState::Bind(const BindingRegistry& registry) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::Bind");
  registry.Apply(*this);
}

namespace {
// Loads and runs a chunk; its results.
std::vector<Value> RunChunk(StateCore& core, std::string_view bytes, const std::string& chunkName) {
  lua_State* L = core.L;
  StackGuard guard(L);
  // This only compiles; a syntax error throws before any of the chunk runs.
  if (luaL_loadbuffer(L, bytes.data(), bytes.size(), chunkName.c_str()) != 0) {
    throw LuaError(lua_tostring(L, -1), "");
  }
  ProtectedCall(core, L, 0, LUA_MULTRET);
  // With LUA_MULTRET the result count is unknown beforehand, so everything above the level the
  // guard recorded is taken.
  return PopResults(L, guard.top());
}
}  // namespace

void LuaState::Start() {
  VORTA_ASSERT_MAIN_THREAD("LuaState::Start");
  // The leading '=' makes Lua show the chunk name as given in messages, while '@' in DoFile marks
  // a file name.
  RunChunk(*core_, SupportCode(), "=vorta");
}

// "scripts" and "scripts/" both become "scripts/?.lua", so the second is dropped as a duplicate. A
// folder already ending in "?.lua" is kept unchanged, and earlier entries are searched first.
void LuaState::AddSearchPath(std::string folder) {
  if (folder.size() < 5 || folder.compare(folder.size() - 5, 5, "?.lua") != 0) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    folder += "/?.lua";
  }
  for (const std::string& p : core_->searchPaths) {
    if (p == folder) return;
  }
  core_->searchPaths.push_back(std::move(folder));
}

const std::vector<std::string>& LuaState::searchPaths() const { return core_->searchPaths; }

std::vector<Value> LuaState::DoFile(std::string_view name) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::DoFile");
  std::string fileName = ModuleFileName(name, false);
  std::optional<std::string> bytes = ReadModule(*core_, fileName);
  if (!bytes) {
    throw LuaError("cannot open " + fileName + NotFoundText(LuaFileUtils::Current(), fileName), "");
  }
  return RunChunk(*core_, *bytes, "@" + fileName);
}

std::vector<Value> LuaState::DoString(std::string_view chunk, std::string_view chunkName) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::DoString");
  return RunChunk(*core_, chunk, std::string(chunkName));
}

Value LuaState::Require(std::string_view name) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::Require");
  lua_State* L = core_->L;
  StackGuard guard(L);
  lua_getglobal(L, "require");
  lua_pushlstring(L, name.data(), name.size());
  ProtectedCall(*core_, L, 1, 1);
  return ToValue(L, -1);
}

Value LuaState::OpenLibrary(std::string_view name) {
  // Checked first because require would otherwise go on to the script reader and could load a
  // script of the same name.
  if (Get("package.preload").AsTable().Get(name).kind() != Value::Kind::Function) {
    throw LuaError("no native module '" + std::string(name) + "'", "");
  }
  return Require(name);
}

namespace {
// Runs PushDotted protected and converts the result with `take`.
template <typename Take>
auto LookUp(lua_State* L, std::string_view name, Take take) {
  StackGuard guard(L);
  auto look = [name](lua_State* S) {
    PushDotted(S, name);
    return 1;
  };
  RunProtected(L, look, 0, 1);
  // Runs while the value is still on the stack, so `take` must return something that does not
  // depend on that slot.
  return take(L);
}
}  // namespace

Value LuaState::Get(std::string_view dottedName) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::Get");
  return LookUp(core_->L, dottedName, [](lua_State* L) { return ToValue(L, -1); });
}

LuaFunction LuaState::GetFunction(std::string_view dottedName) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::GetFunction");
  return LookUp(core_->L, dottedName, [](lua_State* L) {
    // A table with __call is not a function here and gives an empty reference, as a missing name
    // does; neither is logged.
    return lua_isfunction(L, -1) ? LuaFunction(L, -1) : LuaFunction();
  });
}

LuaTable LuaState::GetTable(std::string_view dottedName) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::GetTable");
  LuaTable t = LookUp(core_->L, dottedName, [](lua_State* L) {
    return lua_istable(L, -1) ? LuaTable(L, -1) : LuaTable();
  });
  if (!t) EngineLog::Error("Lua table not found: " + std::string(dottedName));
  return t;
}

namespace {

// Raw lookup of a dotted path, pushing one value above `top` (the current stack top): 1 when
// found (its Lua type in *type), 0 when missing, -1 when a step misses on a value with a metatable,
// so only the full lookup can tell (nothing left pushed for 0 and -1). This is the per-frame
// path, so it keeps Lua API calls to a minimum.
int RawDotted(lua_State* L, int top, std::string_view name, int* type) {
  std::size_t start = 0;
  int parent = LUA_GLOBALSINDEX;
  while (true) {
    std::size_t dot = name.find('.', start);
    std::string_view seg = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    lua_pushlstring(L, seg.data(), seg.size());
    lua_rawget(L, parent);
    int t = lua_type(L, -1);
    if (t == LUA_TNIL) {
      // The parent is at -2, under the nil, except on the first pass, where it is the globals
      // pseudo-index. With a metatable, __index might still supply the value, hence -1.
      int r = lua_getmetatable(L, parent == LUA_GLOBALSINDEX ? parent : -2) ? -1 : 0;
      lua_settop(L, top);
      return r;
    }
    if (parent != LUA_GLOBALSINDEX) lua_replace(L, -2);  // drop the parent, keep the value
    if (dot == std::string_view::npos) {
      *type = t;
      return 1;
    }
    if (t != LUA_TTABLE) {
      lua_settop(L, top);
      return t == LUA_TUSERDATA ? -1 : 0;
    }
    // For "game.update" the first pass leaves the game table on top. The next pushes its key above
    // it, putting the table at -2, and lua_replace then writes the function over the table.
    parent = -2;
    start = dot + 1;
  }
}

}  // namespace

// Calls the function at a dotted path and returns the stack level below its results. A missing
// name, or a value that is not a function, counts as a call without results and raises no error.
int LuaState::CallDotted(std::string_view dottedName, std::span<const Value> args, int nresults) {
  lua_State* L = core_->L;
  int base = lua_gettop(L);
  PushErrorHandler(*core_, L);  // at base + 1, below the function
  try {
    int type = LUA_TNIL;
    int found = RawDotted(L, base + 1, dottedName, &type);
    if (found > 0 && type != LUA_TFUNCTION) {
      found = 0;
      lua_pop(L, 1);
    }
    if (found == 0) {
      lua_settop(L, base);
      return base;
    }
    if (found > 0) {
      for (const Value& a : args) PushValue(L, a);
      CallWithHandler(*core_, L, static_cast<int>(args.size()), nresults, base + 1);
    } else {
      // Metatables on the path: resolve and call inside one protected call.
      DottedCall call{dottedName, args};
      // Metamethods can raise during the lookup, so it has to happen inside the protected call.
      // `call` lives in this frame, which outlasts the call.
      lua_pushcfunction(L, DottedCallBody);
      lua_pushlightuserdata(L, &call);
      CallWithHandler(*core_, L, 1, nresults, base + 1);
    }
  } catch (...) {
    lua_settop(L, base);
    throw;
  }
  if (nresults == 0) {
    lua_settop(L, base);
  } else {
    // Taking the handler out shifts the results down to start at base + 1, where the caller
    // expects them.
    lua_remove(L, base + 1);
  }
  return base;
}

std::vector<Value> LuaState::CallFunction(std::string_view dottedName,
                                          std::span<const Value> args) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::CallFunction");
  int base = CallDotted(dottedName, args, LUA_MULTRET);
  return PopResults(core_->L, base);
}

void LuaState::CallFunctionNoResults(std::string_view dottedName, std::span<const Value> args) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::CallFunctionNoResults");
  int base = CallDotted(dottedName, args, 0);
  lua_settop(core_->L, base);
}

void LuaState::Set(std::string_view dottedName, const Value& value) {
  VORTA_ASSERT_MAIN_THREAD("LuaState::Set");
  lua_State* L = core_->L;
  StackGuard guard(L);
  // Protected because lua_gettable and lua_settable can run metamethods that raise.
  auto set = [dottedName, &value](lua_State* S) {
    lua_pushvalue(S, LUA_GLOBALSINDEX);
    std::size_t start = 0;
    while (true) {
      std::size_t dot = dottedName.find('.', start);
      std::string_view seg =
          dottedName.substr(start, dot == std::string_view::npos ? dot : dot - start);
      lua_pushlstring(S, seg.data(), seg.size());
      if (dot == std::string_view::npos) {
        PushValue(S, value);
        lua_settable(S, -3);
        return 0;
      }
      lua_pushvalue(S, -1);
      lua_gettable(S, -3);
      // A step that is missing or not a table is overwritten with a new table: setting "a.b" while
      // a is 5 leaves a as { b = value }.
      if (!lua_istable(S, -1)) {
        lua_pop(S, 1);
        lua_newtable(S);
        lua_pushvalue(S, -2);  // key
        lua_pushvalue(S, -2);  // new table
        // The stack is parent, key, new table, key, new table, so -5 is the parent. One copy of
        // the new table remains as the next parent.
        lua_settable(S, -5);
      }
      lua_remove(S, -2);  // key
      lua_remove(S, -2);  // parent
      start = dot + 1;
    }
  };
  RunProtected(L, set, 0, 0);
}

void LuaState::Collect() {
  VORTA_ASSERT_MAIN_THREAD("LuaState::Collect");
  lua_gc(core_->L, LUA_GCCOLLECT, 0);
}

std::size_t LuaState::MemoryInUse() const {
  VORTA_ASSERT_MAIN_THREAD("LuaState::MemoryInUse");
  // Lua reports whole kilobytes and the remaining bytes separately: 300 and 512 give 307712.
  return static_cast<std::size_t>(lua_gc(core_->L, LUA_GCCOUNT, 0)) * 1024u +
         static_cast<std::size_t>(lua_gc(core_->L, LUA_GCCOUNTB, 0));
}

std::string LuaState::Traceback() {
  VORTA_ASSERT_MAIN_THREAD("LuaState::Traceback");
  lua_State* L = core_->L;
  luaL_traceback(L, L, nullptr, 0);
  // Copied before the pop, since Lua may free the string once it is off the stack.
  std::string text = lua_tostring(L, -1);
  lua_pop(L, 1);
  return text;
}

void LuaState::ClearProfilerData() {
  // Does nothing when the support code defines no such function.
  if (LuaFunction clear = GetFunction("vorta.profiler.Clear")) clear();
}

void LuaState::ResetTop() {
  VORTA_ASSERT_MAIN_THREAD("LuaState::ResetTop");
  // Empties the whole stack, so no caller may be relying on a slot or a saved level at that
  // moment.
  lua_settop(core_->L, 0);
}

LuaState* LuaState::From(lua_State* L) {
  StateCore* core = CoreOf(L);
  // The owner is set to the LuaState itself at construction and is not kept alive by this pointer.
  return core == nullptr ? nullptr : core->owner;
}

}  // namespace vorta::lua
