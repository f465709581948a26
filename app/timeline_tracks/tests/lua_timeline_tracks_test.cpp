// The Lua-calling timeline tracks: call clips firing once by weight and play state, update
// clips' invoke kinds and argument rules, loading from a bundle, player mode, and failures.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/app_components.h"
#include "app/lua_host/lua.h"
#include "app/timeline_tracks/call_lua_function_track.h"
#include "app/timeline_tracks/update_lua_function_track.h"
#include "engine/anim/timeline_director.h"
#include "engine/assets/asset.h"
#include "engine/assets/bundle.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/component_registry.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/lua/lua_state.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace app_test {
namespace {

using vorta::LogLevel;
using vorta::PlayState;
using vorta::SceneObject;
using vorta::TimelineDirector;
using vorta::TimelineGraph;
using vorta::TimelineNode;
using vorta::lua::Value;
using Kind = UpdateLuaFunctionClip::InvokeKinds;
using Strings = std::vector<std::string>;

// `Record(...)` appends its arguments, described, to the list read by Calls(); `lamp` is the
// scene object the update tracks are bound to.
constexpr const char* kRecorder = R"lua(
calls = {}
function Describe(v)
  if v == nil then return "nil" end
  if v == lamp then return "lamp" end
  return tostring(v)
end
function Record(tag, ...)
  local parts = {tag}
  for i = 1, select('#', ...) do parts[#parts + 1] = Describe((select(i, ...))) end
  calls[#calls + 1] = table.concat(parts, " ")
end
)lua";

// Gives each test a player stepped by 0.25, a started Lua state with the recorder loaded, and a
// director playing an empty timeline asset. Tests add tracks and clips to that asset, evaluate
// through the director or the stepper, and compare what Calls() returns.
class LuaTimelineTracksTest : public ::testing::Test {
 protected:
  LuaTimelineTracksTest() : stepper(0.25) {
    RegisterAppComponents(vorta::ComponentRegistry::Global());
    stepper.Start();
    Lua::luaState = std::make_unique<vorta::lua::LuaState>();
    Lua::luaState->Start();
    Lua::initialized = true;
    lamp = SceneObject::Create("Lamp");
    // Describe compares against this global, so a bound lamp prints as "lamp" rather than as an
    // address-like text.
    Lua::luaState->Set("lamp", Value(vorta::Ref<vorta::Object>(lamp)));
    Run(kRecorder);
    director = SceneObject::Create("Stage")->CreateComponent<TimelineDirector>();
    asset = vorta::TimelineAsset::Create("cut");
    director->SetAsset(asset);
    // Lets the destructor find out whether the director still exists before it uses the raw
    // pointer.
    director_ref = director;
  }
  ~LuaTimelineTracksTest() override {
    // The director stops and the assets go while the Lua state is still alive, because clips hold
    // references to functions of that state.
    if (director_ref) director->Stop();
    vorta::Bundle::CloseAll(true);
    vorta::AssetStore::DestroyAll();
    Lua::initialized = false;
    Lua::luaState->Dispose();
    Lua::luaState.reset();
  }

  void Run(std::string_view chunk) { Lua::luaState->DoString(chunk, "test"); }
  // The body becomes the chunk's return value: "function() end" runs as "return function() end",
  // and the first result is the function itself.
  vorta::lua::LuaFunction Function(std::string_view body) {
    return Lua::luaState->DoString(std::string("return ") + std::string(body)).front().AsFunction();
  }
  // What Record received since the last call, one entry per call.
  Strings Calls() {
    // The list crosses from Lua as one text joined by '|', so recorded words must not contain that
    // character. With nothing recorded the text is empty and the loop is not entered, which gives
    // an empty list.
    std::string all = Lua::luaState->DoString("return table.concat(calls, '|')").front().AsText();
    // Emptying the list makes each result cover just the calls since the previous one.
    Run("calls = {}");
    Strings out;
    // For "a|bc" the first pass finds the bar at 1, takes "a" and moves to 2; the second finds no
    // bar, takes "bc" to the end and leaves.
    for (size_t at = 0; !all.empty();) {
      const size_t bar = all.find('|', at);
      out.push_back(all.substr(at, bar == std::string::npos ? bar : bar - at));
      if (bar == std::string::npos) break;
      at = bar + 1;
    }
    return out;
  }

  template <class Track>
  Track* AddTrack(const std::string& name) {
    // The asset takes ownership and hands back a base pointer, which is cast to the type just
    // passed in.
    auto* t = static_cast<Track*>(asset->AddTrack(std::make_unique<Track>()));
    t->SetName(name);
    return t;
  }
  template <class Clip>
  Clip* AddClip(vorta::TimelineTrack* track, double start, double duration) {
    // The call depends on Clip, so `template` is needed for the compiler to read the following '<'
    // as the start of template arguments.
    return track->CreateClip(std::make_unique<Clip>(), start, duration).template AssetAs<Clip>();
  }

  // Declared before the stepper, so it is constructed first and destroyed last, and it is in place
  // for the whole life of the player.
  testing_support::LogCapture log;
  testing_support::FrameStepper stepper;
  SceneObject* lamp = nullptr;
  TimelineDirector* director = nullptr;
  vorta::TimelineAsset* asset = nullptr;
  vorta::Ref<TimelineDirector> director_ref;
};

TEST_F(LuaTimelineTracksTest, ACallClipFiresOnceAWeightAboveHalfMeetsAPlayingDirector) {
  // A graph built by hand, its input weight set frame by frame; the director only gives the
  // play state (an empty asset held at its end keeps it playing).
  director->extrapolationMode = vorta::DirectorWrapMode::Hold;
  CallLuaFunctionTrack track;
  CallLuaFunctionClip clip;
  clip.luaFunction = Function("function() Record('fired') end");
  auto build = [&](TimelineGraph& graph) -> TimelineNode& {
    TimelineNode& mixer = track.CreateTrackMixer(graph, director->Owner(), 1);
    mixer.ConnectInput(0, &clip.CreatePlayable(graph, director->Owner()));
    graph.AddOutput("calls", mixer);
    return mixer;
  };
  auto graph = std::make_unique<TimelineGraph>(vorta::Ref<vorta::Object>(director));
  TimelineNode* mixer = &build(*graph);
  struct Step {
    float weight;
    PlayState state;
    size_t fired;  // calls so far
  };
  const Step steps[] = {
      {0.5f, PlayState::Playing, 0}, {0.6f, PlayState::Paused, 0},  {0.6f, PlayState::Delayed, 0},
      {0.6f, PlayState::Playing, 1}, {1.0f, PlayState::Playing, 1}, {0.0f, PlayState::Playing, 1},
      {1.0f, PlayState::Playing, 1},  // back inside: once per graph
  };
  size_t fired = 0;
  int frame = 0;
  auto run = [&](const Step& s) {
    if (s.state == PlayState::Paused) director->Pause();
    // A delay of 10 leaves the director in the Delayed state, which the mixer must not take for
    // Playing.
    if (s.state == PlayState::Delayed) director->Play(10.0);
    if (s.state == PlayState::Playing) director->Play();
    // Inside a lambda a failed ASSERT leaves just this step; the loop goes on to the next.
    ASSERT_EQ(director->state(), s.state);
    mixer->SetInputWeight(0, s.weight);
    graph->Evaluate(vorta::TimelineFrame(++frame, 0.25f));
    // Calls() empties the list, so the running total is kept here and compared with the step's
    // expected total.
    fired += Calls().size();
    EXPECT_EQ(fired, s.fired) << "step " << frame;
  };
  for (const Step& s : steps) run(s);

  // Both graph and mixer are replaced, as the old mixer pointer belongs to the old graph. The clip
  // is the same one, but its new node starts with flag false, so the total rises from 1 to 2.
  graph = std::make_unique<TimelineGraph>(vorta::Ref<vorta::Object>(director));
  mixer = &build(*graph);
  run(Step{1.0f, PlayState::Playing, 2});
}

// Follows clips that cover 0.5 to 1.0 through play, pause, resume, scrubbing and a rebuild. Two
// frames stay short of 0.5, and the evaluation at 0.75 lies inside but meets a paused director, so
// the first call comes after Resume().
TEST_F(LuaTimelineTracksTest, ADirectorFiresCallClipsWhenPlayingInsideThem) {
  auto* track = AddTrack<CallLuaFunctionTrack>("Calls");
  auto* open = AddClip<CallLuaFunctionClip>(track, 0.5, 0.5);
  open->luaFunction = Function("function(...) Record('open', ...) end");
  AddClip<CallLuaFunctionClip>(track, 0.5, 0.5);  // no function
  director->Play();
  stepper.Frames(2);  // 0, 0.25
  director->Pause();
  director->time = 0.75;
  director->Evaluate();  // the playhead inside, but paused
  EXPECT_TRUE(Calls().empty());
  director->Resume();
  stepper.Frames(1);  // resumed inside the clip
  // The function forwards its arguments to Record, so an argument passed by the clip would show as
  // an extra word after "open".
  EXPECT_EQ(Calls(), Strings{"open"}) << "called with no arguments";

  // The clip without a function marked itself fired: a function set now is not called.
  auto* silent = director->Graph()->OutputRoot(0).Input(1)->BehaviourAs<CallLuaFunctionBehaviour>();
  // The mixer sets the flag without asking whether the clip has a function to call.
  EXPECT_TRUE(silent->flag);
  track->Clips()[1]->AssetAs<CallLuaFunctionClip>()->luaFunction =
      Function("function() Record('late') end");
  director->time = 0.5;
  stepper.Frames(1);
  EXPECT_TRUE(Calls().empty()) << "scrubbing back does not fire again";

  director->Stop();  // a rebuilt graph fires again
  director->Play();
  // Four quarter-second frames reach 0, 0.25, 0.5 and 0.75, so both clips are entered in the
  // third. The second clip now has its function, and its fresh node lets "late" through.
  stepper.Frames(4);
  EXPECT_EQ(Calls(), (Strings{"open", "late"}));
}

// Covers which second argument follows the clip's value. The binding wins when both switches are
// on, the index 7 is sent when only its switch is on, and a null binding, a bound object that is
// not a scene object, or no switch at all gives nil. Record counts arguments with select('#'),
// which includes a trailing nil, so "nil" in the text shows that an argument was really passed.
TEST_F(LuaTimelineTracksTest, UpdateClipsHandTheBindingTheIndexOrNothing) {
  struct Case {
    bool send_binding;
    bool send_index;
    vorta::Object* bound;
    const char* seen;
  };
  const Case cases[] = {
      {true, false, lamp, "tick 0.5 lamp"},   {true, true, lamp, "tick 0.5 lamp"},
      {true, false, nullptr, "tick 0.5 nil"}, {true, false, asset, "tick 0.5 nil"},
      {false, true, lamp, "tick 0.5 7"},      {false, false, lamp, "tick 0.5 nil"},
  };
  auto* track = AddTrack<UpdateLuaFunctionTrack>("Ticks");
  auto* clip = AddClip<UpdateLuaFunctionClip>(track, 0.0, 10.0);
  clip->luaFunction = Function("function(...) Record('tick', ...) end");
  clip->template_.Value = 0.5f;
  clip->Index = 7;
  for (const Case& c : cases) {
    clip->SendBindingAsParameter = c.send_binding;
    clip->SendIndex = c.send_index;
    director->SetGenericBinding(track, c.bound);
    // The binding changes from case to case, so each one is evaluated on a rebuilt graph.
    director->RebuildGraph();
    director->Evaluate();
    EXPECT_EQ(Calls(), Strings{c.seen}) << c.seen;
  }
}

// Covers lookup by name. A global function may be given as a dotted path and gets the value and
// the binding; a table function gets a third argument as well, false here. A missing function, an
// unset reference and a kind outside the enum, 7, result in no call and no error line.
TEST_F(LuaTimelineTracksTest, UpdateClipsCallGlobalAndTableFunctionsByName) {
  Run(R"(
    function OnTick(...) Record('global', ...) end
    UI = {Handlers = {Tick = function(...) Record('table', ...) end}}
  )");
  struct Case {
    Kind kind;
    const char* function;
    const char* table;
    Strings seen;
  };
  const Case cases[] = {
      {Kind::CallGlobalFunction, "OnTick", "", {"global 1 lamp"}},
      {Kind::CallGlobalFunction, "UI.Handlers.Tick", "", {"table 1 lamp"}},
      {Kind::CallGlobalFunction, "Missing", "", {}},
      {Kind::CallTableFunction, "Tick", "UI.Handlers", {"table 1 lamp false"}},
      {Kind::CallTableFunction, "Missing", "UI.Handlers", {}},
      {Kind::CallTableFunction, "Tick", "Nope", {}},
      {Kind::AssinedFunction, "OnTick", "", {}},  // no function reference set
      {static_cast<Kind>(7), "OnTick", "UI.Handlers", {}},
  };
  auto* track = AddTrack<UpdateLuaFunctionTrack>("Ticks");
  auto* clip = AddClip<UpdateLuaFunctionClip>(track, 0.0, 10.0);
  director->SetGenericBinding(track, lamp);
  // No function reference is set yet, so this evaluation must record nothing, or the first case
  // would see the extra entry. What it logs is dropped by the Clear() in the loop.
  director->Evaluate();
  for (const Case& c : cases) {
    log.Clear();
    // The clip is edited in place with no rebuild, so the running graph has to read these fields
    // from the clip at each evaluation.
    clip->InvokeKind = c.kind;
    clip->FunctionName = c.function;
    clip->TableName = c.table;
    director->Evaluate();
    EXPECT_EQ(Calls(), c.seen) << c.function << " in " << c.table;
    // Only a missing table is reported.
    const size_t reported = std::string(c.table) == "Nope" ? 1u : 0u;
    // The total count rules out other errors, and the second count ties the single one to the
    // missing table's name.
    EXPECT_EQ(log.Count(LogLevel::Error), reported);
    EXPECT_EQ(log.Count(LogLevel::Error, "Lua table not found: Nope"), reported);
  }
}

// Evaluates the same clip first without and then with a container clip, the second time with the
// platform not playing. The Lua call disappears, but the container's display name is still logged;
// it reads "Ticks" because a created clip takes its track's name.
TEST_F(LuaTimelineTracksTest, TheContainerClipIsLoggedAndOutsidePlayerModeNothingIsCalled) {
  auto* track = AddTrack<UpdateLuaFunctionTrack>("Ticks");
  auto* clip = AddClip<UpdateLuaFunctionClip>(track, 0.0, 10.0);
  clip->luaFunction = Function("function(...) Record('tick', ...) end");
  director->Evaluate();  // no container clip: no line, no failure
  EXPECT_EQ(Calls(), Strings{"tick 1 nil"});
  EXPECT_EQ(log.Count(LogLevel::Exception), 0u);

  clip->ContainerClip = track->Clips()[0];
  vorta::Platform::SetPlaying(false);
  log.Clear();
  director->Evaluate();
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(log.Count(LogLevel::Log, "Ticks"), 1u) << "step 1 still runs";
  // The playing flag is static platform state and would carry over into later tests. The checks
  // above are EXPECTs, which do not leave the test on failure, so this line is still reached.
  vorta::Platform::SetPlaying(true);
}

// Puts a failing clip ahead of a good one on both kinds of track. Each function records before it
// raises its error, so the list shows failed calls too. Over three frames the call clips run once,
// giving 2 entries, and the update clips run every frame, giving 6, which makes the 8 expected
// below.
TEST_F(LuaTimelineTracksTest, ALuaErrorFailsOnlyItsClipsEvaluation) {
  auto* calls = AddTrack<CallLuaFunctionTrack>("Calls");
  AddClip<CallLuaFunctionClip>(calls, 0.0, 10.0)->luaFunction =
      Function("function() Record('bad call'); error('call boom') end");
  AddClip<CallLuaFunctionClip>(calls, 0.0, 10.0)->luaFunction =
      Function("function() Record('good call') end");
  auto* ticks = AddTrack<UpdateLuaFunctionTrack>("Ticks");
  AddClip<UpdateLuaFunctionClip>(ticks, 0.0, 10.0)->luaFunction =
      Function("function() Record('bad tick'); error('tick boom') end");
  AddClip<UpdateLuaFunctionClip>(ticks, 0.0, 10.0)->luaFunction =
      Function("function() Record('good tick') end");
  director->Play();
  stepper.Frames(3);
  EXPECT_EQ(Calls(), (Strings{"bad call", "good call", "bad tick", "good tick", "bad tick",
                              "good tick", "bad tick", "good tick"}))
      << "a failed call clip is not called again";
  // One failed call gives one logged exception, while the update clip fails again in each of the
  // three frames.
  EXPECT_EQ(log.Count(LogLevel::Exception, "call boom"), 1u);
  EXPECT_EQ(log.Count(LogLevel::Exception, "tick boom"), 3u);
  EXPECT_EQ(director->state(), PlayState::Playing);
}

// Compares clips made in code with clips read from a bundle. A made clip is named after its type
// and takes the track's settings; a loaded one takes its function name from the display name and
// has its own settings replaced by the track's.
TEST_F(LuaTimelineTracksTest, UpdateClipsCreatedOrLoadedCallTheFunctionTheirDisplayNameNames) {
  auto* shake = AddTrack<UpdateLuaFunctionTrack>("Shake");
  // Set before the clip is added, since the clip is expected to carry the value as soon as it is
  // created.
  shake->SendIndex = true;
  auto* made = AddClip<UpdateLuaFunctionClip>(shake, 0.0, 1.0);
  EXPECT_EQ(made->FunctionName, "UpdateLuaFunctionClip");
  EXPECT_TRUE(made->SendIndex);
  EXPECT_EQ(shake->Clips()[0]->display_name, "Shake");

  // "Stale" and index 9 are values that must lose, to the display name "OnShake" and the track's
  // index 3. ContainerClip 0 is a position in the clip's own track and so names the clip itself.
  // The second clip leaves out the template, which keeps its value at the default.
  constexpr const char* kTimeline = R"({"tracks": [
    {"type": "UpdateLuaFunctionTrack", "name": "Camera",
     "fields": {"SendBindingAsParameter": false, "SendIndex": true, "Index": 3},
     "clips": [{"displayName": "OnShake", "start": 0, "duration": 1,
                "asset": {"type": "UpdateLuaFunctionClip",
                          "fields": {"InvokeKind": 1, "FunctionName": "Stale", "Index": 9,
                                     "ContainerClip": 0, "template": {"Value": 2}}}},
               {"displayName": "Tick", "start": 0, "duration": 1,
                "asset": {"type": "UpdateLuaFunctionClip",
                          "fields": {"InvokeKind": 2, "TableName": "Camera"}}}]},
    {"type": "CallLuaFunctionTrack", "name": "Calls",
     "clips": [{"displayName": "Go", "duration": 1, "asset": {"type": "CallLuaFunctionClip"}}]}]})";
  vorta::BundleWriter w;
  w.Add("assets/cut/shake.playable", vorta::AssetType::Timeline, kTimeline);
  // This track has a single clip, so position 0 is the one valid choice and ContainerClip 1 must
  // make the load fail.
  w.Add("assets/cut/bad.playable", vorta::AssetType::Timeline,
        R"({"tracks": [{"type": "UpdateLuaFunctionTrack", "clips": [{"asset":
            {"type": "UpdateLuaFunctionClip", "fields": {"ContainerClip": 1}}}]}]})");
  std::string error;
  vorta::Bundle* b = vorta::Bundle::OpenMemory(w.Build(&error), &error);
  ASSERT_NE(b, nullptr) << error;
  auto* loaded = b->Load<vorta::TimelineAsset>("assets/cut/shake.playable");
  ASSERT_NE(loaded, nullptr);
  auto* camera = static_cast<UpdateLuaFunctionTrack*>(loaded->Tracks()[0]);
  auto* first = camera->Clips()[0]->AssetAs<UpdateLuaFunctionClip>();
  EXPECT_EQ(first->FunctionName, "OnShake");
  EXPECT_EQ(first->Index, 3) << "the track's settings replace the clip's";
  EXPECT_FALSE(first->SendBindingAsParameter);
  EXPECT_EQ(first->ContainerClip.GetOrNull(), camera->Clips()[0]);
  EXPECT_EQ(camera->Clips()[1]->AssetAs<UpdateLuaFunctionClip>()->FunctionName, "Tick");

  Run(R"(
    function OnShake(...) Record('OnShake', ...) end
    Camera = {Tick = function(...) Record('Camera.Tick', ...) end}
  )");
  director->SetAsset(loaded);
  director->Play();
  stepper.Frames(1);
  // The first clip sends its value 2 and the track's index 3. The second sends the default 1, the
  // same index and the extra false of a table call. The index appears because the track turns the
  // binding off and the index on.
  EXPECT_EQ(Calls(), (Strings{"OnShake 2 3", "Camera.Tick 1 3 false"}));
  // Only the first clip names a container, so one line is logged although two clips ran.
  EXPECT_EQ(log.Count(LogLevel::Log, "OnShake"), 1u);

  // A bad field refuses the whole timeline instead of loading it without the clip.
  EXPECT_EQ(b->Load<vorta::TimelineAsset>("assets/cut/bad.playable"), nullptr);
  EXPECT_EQ(log.Count(LogLevel::Error, "field 'ContainerClip' names no clip of its track"), 1u);
  EXPECT_NE(vorta::ComponentRegistry::Global().Create("PreviewDoLuaString"), nullptr);
}

}  // namespace
}  // namespace app_test
