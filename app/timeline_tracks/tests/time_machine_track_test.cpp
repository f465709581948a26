// Time-machine clips read from authored records: fields, the exposed OnEnable reference, and
// refused values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_components.h"
#include "app/timeline_tracks/time_machine_track.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/component_registry.h"

namespace {

using Action = TimeMachineBehaviour::TimeMachineAction;
using Condition = TimeMachineBehaviour::Condition;

// Wraps `fields` in a record of one clip on one track and builds a timeline from it, giving null
// and a text in `error` when the fields are refused. Registration comes first because the records
// name their track and clip by type name.
std::unique_ptr<vorta::TimelineAsset> Build(nlohmann::json fields, std::string* error) {
  RegisterAppComponents(vorta::ComponentRegistry::Global());
  vorta::TimelineClipRecord clip;
  clip.display_name = "c";
  clip.duration = 1;
  clip.asset_type = "TimeMachineClip";
  clip.asset_fields = std::move(fields);
  vorta::TimelineTrackRecord track;
  track.type = "TimeMachineTrack";
  track.name = TimeMachineTrack::kStreamName;
  track.clips.push_back(clip);
  std::vector<vorta::TimelineTrackRecord> records;
  records.push_back(track);
  return vorta::TimelineAsset::Build("tm", std::move(records),
                                     vorta::TimelineKindRegistry::Global(), error);
}

// Numbers in the record select enum values: action 2 must load as JumpToMarker and condition 3 as
// OnDisable. The exposed reference is an object whose exposedName ends up in exposed_name.
TEST(TimeMachineTrackTest, ClipFieldsLoadFromTheirRecord) {
  std::string error;
  auto asset = Build({{"action", 2},
                      {"condition", 3},
                      {"markerToJumpTo", "top"},
                      {"markerLabel", "here"},
                      {"timeToJumpTo", 4.5},
                      {"onEnable", {{"exposedName", "gate"}}}},
                     &error);
  ASSERT_TRUE(asset) << error;
  auto* track = dynamic_cast<TimeMachineTrack*>(asset->Tracks().front());
  ASSERT_NE(track, nullptr);
  const auto* clip = track->Clips().front()->AssetAs<TimeMachineClip>();
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->action, Action::JumpToMarker);
  EXPECT_EQ(clip->condition, Condition::OnDisable);
  EXPECT_EQ(clip->markerToJumpTo, "top");
  EXPECT_EQ(clip->markerLabel, "here");
  // 4.5 has an exact float form, so plain equality holds.
  EXPECT_EQ(clip->timeToJumpTo, 4.5f);
  EXPECT_EQ(clip->onEnable.exposed_name, "gate");
}

// Covers numbers outside the enums, 4 and -1, texts where a number belongs, and a plain text where
// the exposed reference needs an object.
TEST(TimeMachineTrackTest, BadClipFieldsFailTheLoad) {
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {{{"action", 4}}, "field 'action' names no action: 4"},
      {{{"condition", -1}}, "field 'condition' names no condition: -1"},
      {{{"action", "Marker"}}, "action"},
      {{{"timeToJumpTo", "soon"}}, "timeToJumpTo"},
      {{{"onEnable", "gate"}}, "field 'onEnable' has the wrong type"},
  };
  for (const auto& [fields, message] : cases) {
    std::string error;
    EXPECT_EQ(Build(fields, &error), nullptr) << fields.dump();
    // Searches for the message instead of comparing whole texts, so a case that lists just a field
    // name asks only that the error mention it.
    EXPECT_NE(error.find(message), std::string::npos) << fields.dump() << ": " << error;
  }
}

}  // namespace
