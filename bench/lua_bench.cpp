// The Lua host's hot paths against the raw Lua C API doing the same work:
// - the per-frame call of the main module's "Update" by dotted name;
// - a bound host function called from a Lua loop.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include "engine/lua/binder.h"
#include "engine/lua/lua_state.h"

namespace {

using vorta::lua::LuaState;

constexpr const char* kMainModule = R"(
  LuaArtifact = { frames = 0 }
  function LuaArtifact.Update() LuaArtifact.frames = LuaArtifact.frames + 1 end
)";

void BM_DottedNameCall(benchmark::State& st) {
  LuaState s;
  s.DoString(kMainModule);
  for (auto _ : st) s.CallFunctionNoResults("LuaArtifact.Update");
}
BENCHMARK(BM_DottedNameCall);

void BM_RawDottedCall(benchmark::State& st) {
  LuaState s;
  s.DoString(kMainModule);
  lua_State* L = s.L();
  for (auto _ : st) {
    lua_getglobal(L, "LuaArtifact");
    lua_getfield(L, -1, "Update");
    if (lua_pcall(L, 0, 0, 0) != 0) lua_pop(L, 1);
    lua_pop(L, 1);
  }
}
BENCHMARK(BM_RawDottedCall);

constexpr const char* kLoop = R"(
  function Loop(f, n) local x = 0 for i = 1, n do x = f(x, i) end return x end
)";
constexpr int kCallsPerLoop = 1000;

int RawAdd(lua_State* L) {
  lua_pushnumber(L, lua_tonumber(L, 1) + lua_tonumber(L, 2));
  return 1;
}

void RunLoop(benchmark::State& st, LuaState& s) {
  lua_State* L = s.L();
  for (auto _ : st) {
    lua_getglobal(L, "Loop");
    lua_getglobal(L, "Add");
    lua_pushnumber(L, kCallsPerLoop);
    if (lua_pcall(L, 2, 1, 0) != 0) st.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
  }
  st.SetItemsProcessed(st.iterations() * kCallsPerLoop);
}

void BM_BoundHostCall(benchmark::State& st) {
  LuaState s;
  s.DoString(kLoop);
  vorta::lua::BindFunction(s, "Add", [](double a, double b) { return a + b; });
  RunLoop(st, s);
}
BENCHMARK(BM_BoundHostCall);

void BM_RawCFunctionCall(benchmark::State& st) {
  LuaState s;
  s.DoString(kLoop);
  lua_register(s.L(), "Add", RawAdd);
  RunLoop(st, s);
}
BENCHMARK(BM_RawCFunctionCall);

}  // namespace

BENCHMARK_MAIN();
