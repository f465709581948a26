// LuaHelper's text functions over a 1 MiB text: called from Lua through the bindings against
// the same C++ functions called directly.
#include <benchmark/benchmark.h>

#include <string>

#include "app/lua_bindings.h"
#include "app/lua_helper/lua_helper.h"
#include "bench/ratio_reporter.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"

namespace {

// 1 MiB of mixed text: ASCII words, marks that escape, and two- to four-byte characters.
const std::string& Text() {
  // One piece is 35 bytes and 29 characters. 29,959 copies make 1,048,565 bytes, because one more
  // would pass 1 MiB. Only whole pieces are added, so no multi-byte character is cut.
  static const std::string text = [] {
    const std::string piece = "name=a b&c+d/\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80 plain words ";
    std::string t;
    while (t.size() + piece.size() <= (1u << 20)) t += piece;
    return t;
  }();
  return text;
}

vorta::lua::LuaState& State() {
  static vorta::lua::LuaState state;
  // The static initializer runs the setup exactly once, and state is declared above it so that it
  // already exists by then.
  static const bool bound = [] {
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    state.Bind(registry);
    // Stored once as a Lua global, so the timed calls do not hand the text over from C++ again.
    state.Set("text", vorta::lua::Value(Text()));
    state.DoString(
        "local H = LuaHelper "
        "function Escape() return H.EscapeURL(text) end "
        "function Sub() return H.GetUnicodeSubstring(text, 1000, 400000) end");
    return true;
  }();
  (void)bound;
  return state;
}

void BM_EscapeURL_Lua(benchmark::State& st) {
  // Fetched before the loop to keep the binding setup out of the timing.
  auto& lua = State();
  for (auto _ : st) lua.CallFunctionNoResults("Escape");
}
void BM_EscapeURL_Direct(benchmark::State& st) {
  for (auto _ : st) benchmark::DoNotOptimize(LuaHelper::EscapeURL(Text()));
}
void BM_Substring_Lua(benchmark::State& st) {
  auto& lua = State();
  for (auto _ : st) lua.CallFunctionNoResults("Sub");
}
void BM_Substring_Direct(benchmark::State& st) {
  // Uses the same numbers as Sub() in the Lua script; both must change together for the ratio to
  // mean anything.
  for (auto _ : st) benchmark::DoNotOptimize(LuaHelper::GetUnicodeSubstring(Text(), 1000, 400000));
}

BENCHMARK(BM_EscapeURL_Lua);
BENCHMARK(BM_EscapeURL_Direct);
BENCHMARK(BM_Substring_Lua);
BENCHMARK(BM_Substring_Direct);

}  // namespace

int main(int argc, char** argv) {
  return bench_support::RunWithRatios(
      argc, argv,
      {
          {"BM_EscapeURL_Lua", "BM_EscapeURL_Direct", "EscapeURL from Lua / direct"},
          {"BM_Substring_Lua", "BM_Substring_Direct", "GetUnicodeSubstring from Lua / direct"},
      });
}
