#include "engine/core/main_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "engine/core/player.h"
#include "engine/lua/lua_state.h"

namespace {

#ifndef NDEBUG
// Runs `call` on a thread of its own, as a worker would.
void FromWorker(const std::function<void()>& call) {
  std::thread worker(call);
  worker.join();
}
#endif

TEST(MainThreadDeathTest, MainThreadEntryPointsAbortOffTheMainThread) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled out under NDEBUG";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        vorta::Player player;
        FromWorker([&] { player.RunFrame(0.1); });
      },
      "Player::RunFrame called off the main thread");
  EXPECT_DEATH(
      {
        vorta::lua::LuaState state;
        FromWorker([&] { state.DoString("x = 1"); });
      },
      "LuaState::DoString called off the main thread");
  // The same calls on the main thread pass.
  vorta::Player player;
  player.RunFrame(0.1);
  vorta::lua::LuaState state;
  state.DoString("x = 1");
#endif
}

}  // namespace
