// Raising an event to one Lua listener through LuaEventListener::OnLuaEvent against calling the
// same Lua function with the same two arguments (self and the argument array) through a
// LuaFunction directly; 100,000 calls per iteration on each side.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/lua_events/lua_bind_lua_events.h"
#include "app/lua_events/lua_event_listener.h"
#include "bench/ratio_reporter.h"
#include "engine/core/scene_object.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "testing/frame_stepper.h"

namespace {

using vorta::lua::HostArray;
using vorta::lua::Value;

// Calls are batched inside an iteration and reported as items, which gives a rate per call.
constexpr int kCalls = 100000;

class Fixture {
 public:
  // The bindings go in before the state starts and the script runs, and OnHit has to exist before
  // GetFunction looks it up.
  Fixture() {
    RegisterLuaEventsBindings(bindings);
    lua.Bind(bindings);
    lua.Start();
    lua.DoString(R"(
      hits = 0
      owner = {}
      function OnHit(self, args) hits = hits + 1 end
    )");
    stepper.Start();
    listener = vorta::SceneObject::Create("Hero")->CreateComponent<LuaEventListener>();
    function = lua.GetFunction("OnHit");
    listener->self = lua.Get("owner");
    listener->AddListener("Hit", function);
    // A second event name makes OnLuaEvent choose the listener by name instead of finding just one
    // entry.
    listener->AddListener("Other", function);
    // Built once and shared by all calls, so neither side's time includes creating the array.
    args = std::make_shared<HostArray>(HostArray{1, 2.5});
  }

  // Members are destroyed in reverse order, so the function handle and the arguments go before the
  // Lua state they were used with.
  testing_support::FrameStepper stepper;
  vorta::lua::BindingRegistry bindings;
  vorta::lua::LuaState lua;
  LuaEventListener* listener = nullptr;
  vorta::lua::LuaFunction function;
  vorta::lua::HostArrayPtr args;
};

void BM_OnLuaEvent(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    for (int i = 0; i < kCalls; ++i) f.listener->OnLuaEvent("Hit", f.args);
  }
  st.SetItemsProcessed(st.iterations() * kCalls);
}
BENCHMARK(BM_OnLuaEvent)->Unit(benchmark::kMillisecond);

void BM_LuaFunctionCall(benchmark::State& st) {
  Fixture f;
  for (auto _ : st) {
    for (int i = 0; i < kCalls; ++i) {
      // Passes what the listener passes, self and then the array. Wrapping them is part of the
      // measured cost of a direct call.
      const Value call_args[] = {f.listener->self, Value::Array(f.args)};
      f.function.Call(call_args);
    }
  }
  st.SetItemsProcessed(st.iterations() * kCalls);
}
BENCHMARK(BM_LuaFunctionCall)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Both names must equal the registered function names for the ratio to be found.
  bench_support::RatioReporter reporter(
      {{"BM_OnLuaEvent", "BM_LuaFunctionCall", "OnLuaEvent / direct LuaFunction call"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
