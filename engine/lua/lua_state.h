// LuaState: one LuaJIT state with its libraries, module searcher and host calls.
//
// Libraries: base, package, table, string, math, io, os, debug, bit and jit. `ffi` is not
// opened and cannot be required. `package.path` and `package.cpath` are empty, and the
// searchers that load from the machine (the C and all-in-one searchers) and
// `package.loadlib` are removed, so nothing is loaded from the machine by accident, even
// when a script sets a path. `require` looks in `package.preload` (lpeg, cjson,
// "cjson.safe", pb, struct), then asks the current script reader (LuaFileUtils) for the module
// with this state's search folders.
//
// Errors: a Lua error inside DoFile, DoString, Require or a call comes back as LuaError with
// the Lua message and the traceback; the state stays usable.
//
// LuaJIT runs under AddressSanitizer as it is (no build or run-time setting needed); its error
// unwinding passes through this layer's C++ frames only where they hold nothing to destroy.
//
// Several states may live at once. Each has a generation number, unique in the process;
// references (ref.h) record it and read as absent once their state is disposed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lua/value.h"
#include "engine/types/errors.h"

struct lua_State;

namespace vorta::lua {

class BindingRegistry;

// The script reader. `ReadFile` returns a module's bytes, or nullopt when it is not found.
// A subclass replaces `ReadFile` (to decipher, say); constructing any LuaFileUtils makes it the
// current reader, and destroying the current one restores the built-in reader.
class LuaFileUtils {
 public:
  LuaFileUtils();
  virtual ~LuaFileUtils();
  LuaFileUtils(const LuaFileUtils&) = delete;
  LuaFileUtils& operator=(const LuaFileUtils&) = delete;

  static LuaFileUtils& Current();

  // fileName is a module's relative path with ".lua" ("Logic/LuaArtifact.lua").
  virtual std::optional<std::string> ReadFile(const std::string& fileName);

  // The first search folder that holds fileName, as a path; "" when none does. fileName must
  // be a safe relative name (no "..", no absolute path, no '\\' or NUL).
  std::string FindFile(const std::string& fileName) const;
  // The paths FindFile tries, in order.
  std::vector<std::string> CandidatePaths(const std::string& fileName) const;

  // Search folder patterns ("<folder>/?.lua") of the state being served; set by the searcher
  // before each ReadFile.
  const std::vector<std::string>& searchPaths() const { return searchPaths_; }
  void SetSearchPaths(std::vector<std::string> patterns) { searchPaths_ = std::move(patterns); }

 private:
  struct Builtin;
  std::vector<std::string> searchPaths_;
};

// A module or file name that may become a path: relative, no "..", no '\\', no NUL, no
// empty segment.
bool IsSafeModuleName(std::string_view name);

struct StateCore;

class LuaState {
 public:
  LuaState();
  ~LuaState();
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  bool IsAlive() const;
  std::uint64_t generation() const;
  lua_State* L() const;

  // Closes the Lua state. References into it read absent afterwards; safe to call twice.
  void Dispose();

  // Runs every function of the registry on this state (the host bindings).
  void Bind(const BindingRegistry& registry);
  // Runs the layer's own Lua support code (frame pump events, waits). Call once, after Bind
  // and before any script.
  void Start();

  // Adds "<folder>/?.lua" to this state's search folders (a trailing '/' is dropped; a folder
  // already given as a pattern ending in "?.lua" is kept as it is).
  void AddSearchPath(std::string folder);
  const std::vector<std::string>& searchPaths() const;

  // Runs a module file found through the reader ("Logic/LuaArtifact"; ".lua" optional) and
  // returns its results. Throws LuaError when the file is missing or fails.
  std::vector<Value> DoFile(std::string_view name);
  // Runs a chunk of text under the given chunk name and returns its results.
  std::vector<Value> DoString(std::string_view chunk, std::string_view chunkName = "LuaState");
  // require(name): the module's value.
  Value Require(std::string_view name);
  // Opens a native module of package.preload ("pb", "struct", "lpeg", "cjson", "cjson.safe")
  // now, as require does: it is stored in package.loaded (the registry's _LOADED table) under
  // that name. Throws LuaError for a name that is not preloaded.
  Value OpenLibrary(std::string_view name);

  // Value at a dotted global path ("LuaArtifact.Update"); nil when any step is missing or
  // not indexable. Silent.
  Value Get(std::string_view dottedName);
  // The function at a dotted path; absent when missing or not a function. Silent.
  LuaFunction GetFunction(std::string_view dottedName);
  // The table at a dotted path. When missing, logs at error level
  // "Lua table not found: <name>" and returns an absent reference.
  LuaTable GetTable(std::string_view dottedName);
  // Calls the function at a dotted path; returns no results and does nothing when it is
  // missing (silent). Throws LuaError when the call fails.
  std::vector<Value> CallFunction(std::string_view dottedName, std::span<const Value> args = {});
  // Same, discarding results, without building result values: the per-frame path.
  void CallFunctionNoResults(std::string_view dottedName, std::span<const Value> args = {});

  // Assigns at a dotted path: "UI_Bag(Clone).transform" = value sets field "transform" of the
  // global table "UI_Bag(Clone)". Every missing or non-table step before the last is replaced
  // by a new empty table, so the assignment always lands. A name without a dot sets a global.
  void Set(std::string_view dottedName, const Value& value);

  // Full garbage collection.
  void Collect();
  // Lua heap in use, in bytes.
  std::size_t MemoryInUse() const;
  // debug.traceback() text at the current point.
  std::string Traceback();
  // Empties the data the runtime profiler collected (see support code: `vorta.profiler`).
  void ClearProfilerData();
  // lua_settop(L, 0).
  void ResetTop();

  // Resolves the state that owns a lua_State (any of its threads); nullptr when none.
  static LuaState* From(lua_State* L);
  StateCore& core() const { return *core_; }

 private:
  // Calls the function at a dotted path, leaving its results above the returned stack top.
  int CallDotted(std::string_view dottedName, std::span<const Value> args, int nresults);
  std::shared_ptr<StateCore> core_;
};

}  // namespace vorta::lua
