// Timeline assets and animator controllers in bundles: loading through the kind registry with
// the after-load hooks, and payloads that do not read, which leave nothing behind.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/assets/animator_controller.h"
#include "engine/assets/bundle.h"
#include "engine/assets/tests/asset_fixture.h"
#include "engine/assets/timeline_asset.h"

namespace vorta::asset_test {
namespace {

// Counts the tracks that exist right now: the constructor adds one and the destructor takes one
// off. A failed load that leaves a track behind shows as a number above zero.
int g_live_tracks = 0;
std::vector<std::string> g_hooks;  // "<track> saw <live tracks>"

// A track kind that keeps its record; fields "refuse" and "throw" make it fail.
class RecordTrack : public TimelineAssetTrack {
 public:
  // The string is the name payloads use in "type" to ask for this kind.
  VORTA_OBJECT_TYPE("Test.RecordTrack")
  RecordTrack() { ++g_live_tracks; }
  ~RecordTrack() override { --g_live_tracks; }
  // A copy of what the loader passed in, kept so that a test can see how the JSON was read.
  TimelineTrackRecord record;
  // Reports failure by returning false with a reason in the error string. Nothing is stored until
  // the checks are through, so a refused track keeps an empty record.
  bool Load(const TimelineTrackRecord& r, const TimelineKindRegistry& kinds,
            std::string* error) override {
    if (r.fields.contains("refuse")) {
      *error = "refused by the kind";
      return false;
    }
    // Clips name their asset by kind, and the registry that is passed in tells whether that kind
    // exists. One unknown kind fails the whole track.
    for (const auto& c : r.clips) {
      if (!kinds.Contains(c.asset_type)) {
        *error = "no clip kind " + c.asset_type;
        return false;
      }
    }
    record = r;
    SetName(r.name);
    return true;
  }
  // Runs after loading and notes how many tracks exist at that moment. The throw comes before the
  // note, so a failing hook leaves no entry in g_hooks.
  void OnAfterLoad() override {
    if (record.fields.contains("throw")) throw std::runtime_error("hook failed");
    g_hooks.push_back(Name() + " saw " + std::to_string(g_live_tracks));
  }
};

// A registered kind that is not a track. It serves as the asset of clips, and also as the wrong
// kind in a place where a track is needed.
class PlainPart : public TimelinePart {
 public:
  VORTA_OBJECT_TYPE("Test.PlainPart")
};

class TimelineAssetTest : public AssetTest {
 protected:
  // Runs once per test on a registry shared by the whole process, so the same kinds are registered
  // again each time. The list of hooks is global too and has to be emptied; the live count goes
  // down by itself as tracks are destroyed.
  TimelineAssetTest() {
    TimelineKindRegistry::Global().Register<RecordTrack>();
    TimelineKindRegistry::Global().Register<PlainPart>();
    g_hooks.clear();
  }
};

// The second clip has nothing but an asset without fields, and the second track just a type and a
// name, so the defaults are covered along with the full form.
constexpr const char* kTimeline = R"({"tracks": [
  {"type": "Test.RecordTrack", "name": "Calls", "muted": true, "fields": {"speed": 2},
   "clips": [{"displayName": "Open", "start": 0.5, "duration": 1.25,
              "asset": {"type": "Test.PlainPart", "fields": {"n": 1}}},
             {"asset": {"type": "Test.PlainPart"}}]},
  {"type": "Test.RecordTrack", "name": "Updates"}]})";

// Run leaves out its length and loop flag to show the defaults. It names the machine "Move", which
// is also the path of the machine listed further down.
constexpr const char* kController = R"({"layers": [
  {"name": "Base", "ikPass": true,
   "states": [{"name": "Idle", "length": 2, "loop": true,
               "behaviours": [{"type": "Test.Lamp", "fields": {"range": 3}}]},
              {"name": "Run", "machine": "Move", "tag": "Moving", "speed": 1.5,
               "speedMultiplier": 0.5}],
   "machines": [{"path": "Move", "behaviours": [{"type": "Test.Lamp"}]}]}]})";

TEST_F(TimelineAssetTest, TimelinesAndControllersLoadFromABundle) {
  BundleWriter w;
  w.Add("assets/cut/intro.playable", AssetType::Timeline, kTimeline);
  w.Add("assets/anim/hero.controller", AssetType::AnimatorController, kController);
  Bundle* b = Bundle::OpenFile(WriteBundle("cut.bundle", w));
  ASSERT_NE(b, nullptr);

  auto* timeline = b->Load<TimelineAsset>("assets/cut/intro.playable");
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(timeline->Name(), "intro");
  // The first hook already sees two tracks. If hooks ran right after their own track had loaded,
  // it would have seen one.
  EXPECT_EQ(g_hooks, (std::vector<std::string>{"Calls saw 2", "Updates saw 2"}))
      << "hooks run in order once every track has loaded";
  std::vector<TimelineOutput> outputs = timeline->Outputs();
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].stream_name, "Calls");
  // An output points at the track it stands for, and outputs follow the order of the tracks.
  EXPECT_EQ(outputs[1].source_object, timeline->Tracks()[1]);
  // The cast is unchecked and relies on the payload above, where both tracks are of the
  // RecordTrack kind.
  const TimelineTrackRecord& calls = static_cast<RecordTrack*>(timeline->Tracks()[0])->record;
  EXPECT_TRUE(calls.muted);
  EXPECT_EQ(calls.fields, (nlohmann::json{{"speed", 2}}));
  ASSERT_EQ(calls.clips.size(), 2u);
  EXPECT_EQ(calls.clips[0].display_name, "Open");
  EXPECT_DOUBLE_EQ(calls.clips[0].start, 0.5);
  EXPECT_DOUBLE_EQ(calls.clips[0].duration, 1.25);
  EXPECT_EQ(calls.clips[0].asset_type, "Test.PlainPart");
  EXPECT_EQ(calls.clips[0].asset_fields, (nlohmann::json{{"n", 1}}));
  // Missing fields read as an empty object and not as null, so a kind can look up keys without
  // testing for null first.
  EXPECT_EQ(calls.clips[1].asset_fields, nlohmann::json::object());
  // A second load returns the object already made; its tracks are not built again and the hooks do
  // not run twice.
  EXPECT_EQ(b->Load<TimelineAsset>("assets/cut/intro.playable"), timeline);

  // The clone is held by an owning pointer and released right after the check, so it is gone
  // before the controller is loaded.
  auto copy = timeline->Clone();
  EXPECT_EQ(static_cast<TimelineAsset*>(copy.get())->Tracks().size(), 2u);
  copy.reset();

  auto* controller = b->Load<AnimatorController>("assets/anim/hero.controller");
  ASSERT_NE(controller, nullptr);
  ASSERT_EQ(controller->Layers().size(), 1u);
  const AnimatorControllerLayer& base = controller->Layers()[0];
  EXPECT_EQ(base.name, "Base");
  EXPECT_TRUE(base.ik_pass);
  ASSERT_EQ(base.states.size(), 2u);
  EXPECT_FLOAT_EQ(base.states[0].state.length, 2.0f);
  EXPECT_TRUE(base.states[0].state.loop);
  // Behaviours stay plain data in the controller: a type name and its JSON fields, from which
  // objects can be made later.
  EXPECT_EQ(base.states[0].behaviours[0].type, "Test.Lamp");
  EXPECT_EQ(base.states[0].behaviours[0].fields, (nlohmann::json{{"range", 3}}));
  const AnimatorState& run = base.states[1].state;
  EXPECT_EQ(run.machine, "Move");
  EXPECT_EQ(run.tag, "Moving");
  EXPECT_FLOAT_EQ(run.speed, 1.5f);
  EXPECT_FLOAT_EQ(run.speed_multiplier, 0.5f);
  // The payload has no length for Run, so this is the default of 1.
  EXPECT_FLOAT_EQ(run.length, 1.0f);
  ASSERT_EQ(base.machines.size(), 1u);
  EXPECT_EQ(base.machines[0].path, "Move");
  EXPECT_EQ(base.machines[0].behaviours.size(), 1u);
}

TEST_F(TimelineAssetTest, PayloadsThatDoNotReadFailTheirLoadAndLeaveNothing) {
  // The error is a fragment, not the whole message, and is searched for in the log after the load
  // has failed.
  struct Case {
    AssetType type;
    const char* payload;
    const char* error;
  };
  // Six hundred balanced brackets are correct JSON, yet the case expects the same message as for
  // broken text: too much depth counts as unreadable. The string must outlive the table, which
  // keeps a pointer to its characters.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  // Two cases fail late. In one, track 0 has loaded before track 1 refuses, so the finished track
  // has to be released too; in the other, the tracks have loaded and the hook throws. The speed
  // 1e300 is a valid number in JSON but far above the largest float, about 3.4e38, so it is
  // reported as not finite.
  const Case cases[] = {
      {AssetType::Timeline, "not json", "timeline: not valid JSON"},
      {AssetType::Timeline, "[]", "timeline: not a JSON object"},
      {AssetType::Timeline, deep.c_str(), "timeline: not valid JSON"},
      {AssetType::Timeline, R"({"tracks": {}})", "'tracks' that is not a list"},
      {AssetType::Timeline, R"({"tracks": [{"name": "x"}]})", "track 0 has no 'type'"},
      {AssetType::Timeline, R"({"tracks": [{"type": "No.Such"}]})", "unknown kind 'No.Such'"},
      {AssetType::Timeline, R"({"tracks": [{"type": "Test.PlainPart"}]})", "not a track kind"},
      {AssetType::Timeline, R"({"tracks": [{"type": "Test.RecordTrack", "fields": 3}]})",
       "'fields' that are not an object"},
      {AssetType::Timeline, R"({"tracks": [{"type": "Test.RecordTrack", "muted": 1}]})",
       "bad 'muted'"},
      {AssetType::Timeline,
       R"({"tracks": [{"type": "Test.RecordTrack", "clips": [{"start": -1,
           "asset": {"type": "Test.PlainPart"}}]}]})",
       "negative 'start'"},
      {AssetType::Timeline,
       R"({"tracks": [{"type": "Test.RecordTrack", "clips": [{"duration": "2",
           "asset": {"type": "Test.PlainPart"}}]}]})",
       "bad 'duration'"},
      {AssetType::Timeline, R"({"tracks": [{"type": "Test.RecordTrack", "clips": [{}]}]})",
       "clip 0 of timeline: track 0 has no 'asset'"},
      {AssetType::Timeline,
       R"({"tracks": [{"type": "Test.RecordTrack"},
                      {"type": "Test.RecordTrack", "name": "b", "fields": {"refuse": 1}}]})",
       "track 1 'b': refused by the kind"},
      {AssetType::Timeline, R"({"tracks": [{"type": "Test.RecordTrack", "fields": {"throw": 1}}]})",
       "failed after loading: hook failed"},
      {AssetType::AnimatorController, "{", "animator controller: not valid JSON"},
      {AssetType::AnimatorController, R"({"layers": 1})", "'layers' that is not a list"},
      {AssetType::AnimatorController, R"({"layers": [{"states": [{"name": "A"}, {"name": "A"}]}]})",
       "state 'A' is there twice"},
      {AssetType::AnimatorController, R"({"layers": [{"states": [{"name": "A", "length": 0}]}]})",
       "needs a positive length"},
      {AssetType::AnimatorController,
       R"({"layers": [{"states": [{"name": "A", "speed": 1e300}]}]})", "not a finite number"},
      {AssetType::AnimatorController, R"({"layers": [{"states": [{"length": 1}]}]})",
       "a state has no name"},
      {AssetType::AnimatorController,
       R"({"layers": [{"states": [{"name": "A", "behaviours": [{"fields": {}}]}]}]})",
       "has no 'type'"},
      {AssetType::AnimatorController, R"({"layers": [{"machines": [{"behaviours": []}]}]})",
       "a machine has no path"},
      {AssetType::AnimatorController, R"({"layers": [{"ikPass": "yes"}]})", "bad 'ikPass'"},
  };
  BundleWriter w;
  // The index serves as the asset's name, which lets the loop below find its case again. Writing
  // and opening the bundle do not read the payloads, so the errors appear at load time.
  for (size_t i = 0; i < std::size(cases); ++i)
    w.Add("assets/bad/" + std::to_string(i), cases[i].type, cases[i].payload);
  Bundle* b = Bundle::OpenMemory(Build(w));
  ASSERT_NE(b, nullptr);
  // Taken after the bundle is open and before the first load, so what the bundle itself holds does
  // not disturb the comparison.
  const size_t live = AssetStore::LiveCount();
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Empties the log so that messages from earlier cases cannot satisfy the count for this one.
    log.Clear();
    SCOPED_TRACE(cases[i].payload);
    EXPECT_EQ(b->Load<Object>("assets/bad/" + std::to_string(i)), nullptr);
    // Exactly one message: the failure must be reported, but not a second time by a caller further
    // up.
    EXPECT_EQ(log.Count(LogLevel::Error, cases[i].error), 1u)
        << testing::PrintToString(log.Messages());
    // Checked after every case and not once at the end, so a leak is pinned to the payload that
    // caused it.
    EXPECT_EQ(AssetStore::LiveCount(), live);
    EXPECT_EQ(g_live_tracks, 0);
  }
  // The throwing case does enter its hook, but it leaves before adding an entry, so the list is
  // empty for that one as well.
  EXPECT_TRUE(g_hooks.empty()) << "no hook runs for an asset whose tracks did not all load";
}

}  // namespace
}  // namespace vorta::asset_test
