/*
 * Builds and runs the clips that move a timeline's playhead. ReadFields fills a clip asset from
 * JSON; when the graph is made, CreatePlayable copies the asset's settings into a node's behaviour
 * and CreateTrackMixer gathers the marker times. OnPlayableCreate then finds the director, and
 * ProcessFrame reads the behaviours of the inputs and writes the director's time. The clipExecuted
 * flag lives in each clip's behaviour, but the mixer is what tests and sets it.
 */
#include "app/timeline_tracks/time_machine_track.h"

#include <string>

#include "app/scene_utils/on_enable.h"
#include "engine/core/platform.h"
#include "engine/log/engine_log.h"
#include "engine/text/format.h"
#include "engine/types/errors.h"

namespace {

using Action = TimeMachineBehaviour::TimeMachineAction;

// Returns false so that a caller can fail in one return statement; a null error drops the message.
bool Refuse(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

}  // namespace

// A missing component fails both OnEnable and OnDisable, so the two are not plain opposites.
bool TimeMachineBehaviour::ConditionMet() const {
  switch (condition) {
    case Condition::Always: return true;
    case Condition::Never: return false;
    case Condition::OnEnable: {
      const ::OnEnable* e = onEnable.GetOrNull();
      return e != nullptr && e->IsEnable();
    }
    case Condition::OnDisable: {
      const ::OnEnable* e = onEnable.GetOrNull();
      return e != nullptr && !e->IsEnable();
    }
  }
  // Reached only by a value outside the enumerators.
  return false;
}

void TimeMachineMixerBehaviour::OnPlayableCreate(vorta::TimelineNode& playable) {
  // The cast gives null when the resolver is absent or is no director; jumps then leave the time
  // alone.
  director = dynamic_cast<vorta::TimelineDirector*>(playable.Graph().Resolver().GetOrNull());
}

void TimeMachineMixerBehaviour::ProcessFrame(vorta::TimelineNode& playable,
                                             const vorta::TimelineFrame&, vorta::Object*) {
  if (!vorta::Platform::IsPlaying()) return;
  for (int i = 0; i < playable.InputCount(); ++i) {
    vorta::TimelineNode* input = playable.Input(i);
    if (input == nullptr || playable.InputWeight(i) <= 0.0f) continue;
    auto* clip = input->BehaviourAs<TimeMachineBehaviour>();
    if (clip == nullptr || clip->clipExecuted) continue;
    switch (clip->action) {
      case Action::JumpToTime:
        // This break leaves the switch, not the loop, so later inputs still get their turn.
        if (!clip->ConditionMet()) break;
        // When several jumps act in one frame the last input wins: input 0 jumping to 5 and input
        // 2 to 9 leave the time at 9.
        if (vorta::TimelineDirector* d = director.GetOrNull()) d->time = clip->timeToJumpTo;
        clip->clipExecuted = false;
        break;
      case Action::JumpToMarker: {
        if (!clip->ConditionMet()) break;
        // The lookup comes after the condition, so an unknown label is reported only when the jump
        // would really have happened.
        auto found = markerClips.find(clip->markerToJumpTo);
        if (found == markerClips.end()) {
          vorta::EngineLog::Error(vorta::text::Format(
              "TimeMachineMixerBehaviour: no marker \"{0}\" on the track; jump skipped",
              clip->markerToJumpTo));
          break;
        }
        if (vorta::TimelineDirector* d = director.GetOrNull()) d->time = found->second;
        clip->clipExecuted = false;
        break;
      }
      case Action::Pause:
        // An unmet condition leaves the clip open, and it is tested again on the next frame.
        if (clip->ConditionMet()) clip->clipExecuted = true;
        break;
      case Action::Marker: break;
    }
  }
}

vorta::TimelineNode& TimeMachineClip::CreatePlayable(vorta::TimelineGraph& graph,
                                                     vorta::SceneObject&) {
  vorta::TimelineNode& node = graph.CreateNode(template_);
  auto* b = node.BehaviourAs<TimeMachineBehaviour>();
  // The asset holds a reference that only the graph's resolver can turn into a component, so this
  // happens per playable. A result of another type becomes null, which ConditionMet counts as not
  // met.
  b->onEnable = dynamic_cast<::OnEnable*>(onEnable.Resolve(graph.Resolver()));
  b->markerToJumpTo = markerToJumpTo;
  b->action = action;
  b->condition = condition;
  b->markerLabel = markerLabel;
  b->timeToJumpTo = timeToJumpTo;
  return node;
}

bool TimeMachineClip::ReadFields(const nlohmann::json& fields, const vorta::TimelineTrack&,
                                 std::string* error) {
  // The enumerations go through plain integers so that their range can be checked before the cast.
  // On failure action and condition keep their old values, though the text, time and reference
  // fields may already have been written.
  auto a = static_cast<int32_t>(action);
  auto c = static_cast<int32_t>(condition);
  if (!vorta::ReadTimelineField(fields, "action", a, error) ||
      !vorta::ReadTimelineField(fields, "condition", c, error) ||
      !vorta::ReadTimelineField(fields, "markerToJumpTo", markerToJumpTo, error) ||
      !vorta::ReadTimelineField(fields, "markerLabel", markerLabel, error) ||
      !vorta::ReadTimelineField(fields, "timeToJumpTo", timeToJumpTo, error) ||
      !vorta::ReadExposedReferenceField(fields, "onEnable", onEnable, error)) {
    return false;
  }
  if (a < 0 || a > 3) return Refuse(error, "field 'action' names no action: " + std::to_string(a));
  if (c < 0 || c > 3) {
    return Refuse(error, "field 'condition' names no condition: " + std::to_string(c));
  }
  action = static_cast<TimeMachineAction>(a);
  condition = static_cast<Condition>(c);
  return true;
}

vorta::TimelineNode& TimeMachineTrack::CreateTrackMixer(vorta::TimelineGraph& graph,
                                                        vorta::SceneObject&, int inputCount) {
  TimeMachineMixerBehaviour mixer;
  const std::vector<vorta::TimelineClip*> clips = Clips();
  // All clips are checked before the first is renamed, so a throw leaves every display name and
  // the graph untouched.
  for (vorta::TimelineClip* clip : clips) {
    if (clip->AssetAs<TimeMachineClip>() == nullptr) {
      throw vorta::ArgumentError("TimeMachineTrack " + Name() + ": clip \"" + clip->display_name +
                                     "\" carries no TimeMachineClip",
                                 "clip");
    }
  }
  for (vorta::TimelineClip* clip : clips) {
    const TimeMachineClip& asset = *clip->AssetAs<TimeMachineClip>();
    switch (asset.action) {
      case Action::Marker:
        clip->display_name = "\u25CF " + asset.markerLabel;
        // With label A at 2.0 and again at 7.0, in the order of Clips(), emplace keeps 2.0.
        mixer.markerClips.emplace(asset.markerLabel, clip->start);  // the first label wins
        break;
      case Action::JumpToTime:
        clip->display_name = "\u21A9 " + vorta::text::Format("{0}", asset.timeToJumpTo);
        break;
      case Action::JumpToMarker:
        clip->display_name = "\u21A9\uFE0E  " + asset.markerToJumpTo;
        break;
      case Action::Pause: clip->display_name = "||"; break;
    }
  }
  // The marker table has to be complete by this call, since the local mixer ends with the
  // function.
  return graph.CreateNode(mixer, inputCount);
}
