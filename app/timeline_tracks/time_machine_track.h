#pragma once
// The time-machine track: clips that mark a time by label, jump the director to a time or to
// a marker, or pause (mark themselves done) while a condition holds.
//
// Authored clip fields: "action" (Marker 0, JumpToTime 1, JumpToMarker 2, Pause 3),
// "condition" (Always 0, Never 1, OnEnable 2, OnDisable 3), "markerToJumpTo", "markerLabel",
// "timeToJumpTo" (seconds) and "onEnable" ({"exposedName": text}, an OnEnable component
// resolved through the director's reference table).
//
// The mixer is made with the track's marker table: each Marker clip's label with its start,
// the first clip of a label winning. Making it also renames the clips by their action
// ("● " + label, "↩ " + time, "↩︎  " + marker, "||"). Each frame, only while the
// application plays, every input above weight 0 whose clip is not done acts when its
// condition holds: a jump sets the director's time and stays not done, so it jumps again each
// time the playhead reaches it; a Pause is marked done. A jump to a label the track has no
// Marker for is logged as an error and skipped; the other inputs still run.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "engine/anim/timeline_director.h"
#include "engine/anim/timeline_graph.h"
#include "engine/anim/timeline_track.h"

class OnEnable;

class TimeMachineBehaviour : public vorta::TimelineBehaviour {
 public:
  enum class TimeMachineAction : int32_t {
    Marker = 0,
    JumpToTime = 1,
    JumpToMarker = 2,
    Pause = 3
  };
  enum class Condition : int32_t { Always = 0, Never = 1, OnEnable = 2, OnDisable = 3 };

  TimeMachineAction action = TimeMachineAction::Marker;
  Condition condition = Condition::Always;
  std::string markerToJumpTo;
  std::string markerLabel;
  float timeToJumpTo = 0.0f;
  vorta::Ref<::OnEnable> onEnable;
  bool clipExecuted = false;

  // Always: true; Never: false; OnEnable / OnDisable: onEnable is present and its IsEnable()
  // is true / false. Any other condition: false.
  bool ConditionMet() const;
};

class TimeMachineMixerBehaviour : public vorta::TimelineBehaviour {
 public:
  // Marker label → start in seconds of the first Marker clip carrying it.
  std::map<std::string, double, std::less<>> markerClips;
  // The director playing the graph (the graph's resolver), or none.
  vorta::Ref<vorta::TimelineDirector> director;

  void OnPlayableCreate(vorta::TimelineNode& playable) override;
  void ProcessFrame(vorta::TimelineNode& playable, const vorta::TimelineFrame& frame,
                    vorta::Object* playerData) override;
};

class TimeMachineClip : public vorta::TimelineClipAsset {
 public:
  VORTA_OBJECT_TYPE("TimeMachineClip")
  using TimeMachineAction = TimeMachineBehaviour::TimeMachineAction;
  using Condition = TimeMachineBehaviour::Condition;

  // `template` (a C++ keyword): copied into each playable.
  TimeMachineBehaviour template_;
  TimeMachineAction action = TimeMachineAction::Marker;
  Condition condition = Condition::Always;
  std::string markerToJumpTo;
  std::string markerLabel;
  float timeToJumpTo = 0.0f;
  vorta::ExposedReference onEnable;

  vorta::TimelineNode& CreatePlayable(vorta::TimelineGraph& graph,
                                      vorta::SceneObject& owner) override;
  bool ReadFields(const nlohmann::json& fields, const vorta::TimelineTrack& track,
                  std::string* error) override;
};

class TimeMachineTrack : public vorta::TimelineTrack {
 public:
  VORTA_OBJECT_TYPE("TimeMachineTrack")
  // The stream name the scripts look time-machine tracks up by.
  static constexpr const char* kStreamName = "Time Machine Track";

  // Renames the clips and fills the marker table (see the top). A clip without a
  // TimeMachineClip raises ArgumentError, which leaves the track out of the graph.
  vorta::TimelineNode& CreateTrackMixer(vorta::TimelineGraph& graph, vorta::SceneObject& owner,
                                        int inputCount) override;
};
