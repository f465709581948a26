#pragma once
// The timeline director: a behaviour that plays a timeline asset through a graph it builds.
//
// Graph build (Play, Evaluate or RebuildGraph when there is none): for every output of the
// asset whose track is a TimelineTrack and is not muted, in order: one node per clip from its
// clip asset (CreatePlayable), the track's mixer with one input per clip (CreateTrackMixer),
// and an output named by the track, bound to the object SetGenericBinding gave for that track.
// The graph's resolver is the director, whose reference table resolves exposed references.
// Mute changes and clips added later take effect at the next build.
//
// Play states: Paused 0, Playing 1, Delayed 2. While playing, the update callback advances the
// time by the frame's delta (not in the first frame after Play or Resume) and evaluates the
// graph once: each clip's input weight is 1 while start <= time < end and 0 otherwise, and its
// node's time is the time since its start. At the end of the asset (the latest clip end) the
// wrap mode decides: Hold stays at the end and keeps playing, Loop wraps the time around, None
// stops. Evaluate() evaluates once at the current time in any state. A delayed director
// (Play with a delay) waits that much game time, then plays.
//
// Stop and DestroyGraph end the graph (its behaviours get OnGraphStop); a graph ended from
// inside its own evaluation is deleted once that evaluation returns. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/anim/timeline_graph.h"
#include "engine/anim/timeline_track.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/component.h"

namespace vorta {

enum class PlayState : int32_t { Paused = 0, Playing = 1, Delayed = 2 };
enum class DirectorWrapMode : int32_t { Hold = 0, Loop = 1, None = 2 };

class TimelineDirector : public Behaviour, public ExposedReferenceTable {
 public:
  VORTA_OBJECT_TYPE("Vorta.TimelineDirector")
  TimelineDirector();
  ~TimelineDirector() override;

  // The time in seconds; set freely, it is used at the next evaluation.
  double time = 0.0;
  DirectorWrapMode extrapolationMode = DirectorWrapMode::None;

  TimelineAsset* Asset() const { return asset_.GetOrNull(); }
  // Replaces the asset; the graph of the old one is destroyed.
  void SetAsset(TimelineAsset* asset);
  // The latest clip end over the asset's tracks; 0 without an asset.
  double Duration() const;

  PlayState state() const { return state_; }
  // Builds the graph when there is none, then plays (after `delay` seconds when positive).
  // On a paused director with a graph it resumes.
  void Play(double delay = 0.0);
  void Pause();
  void Resume();
  // Destroys the graph, sets the time to 0 and pauses.
  void Stop();
  // One evaluation at the current time (building the graph when there is none).
  void Evaluate();

  TimelineGraph* Graph() const { return graph_.get(); }
  void RebuildGraph();
  void DestroyGraph();

  // The object a track's output is bound to.
  void SetGenericBinding(const Object* track, Object* value);
  Object* GetGenericBinding(const Object* track) const;
  // Points the outputs of the built graph at the current bindings.
  void RebindPlayableGraphOutputs();

  Object* GetReferenceValue(std::string_view name, bool* found = nullptr) const override;
  void SetReferenceValue(std::string name, Object* value) override;
  void ClearReferenceValue(std::string_view name) override;

  void OnUpdate() override;
  void OnDestroyed() override;

 private:
  // What the director keeps of a built track to drive its clips' weights.
  class BuiltTrack {
   public:
    BuiltTrack(Ref<TimelineTrack> t, TimelineNode* m, int o)
        : track(std::move(t)), mixer(m), output(o) {}
    Ref<TimelineTrack> track;
    TimelineNode* mixer;
    int output;
    std::vector<Ref<TimelineClip>> clips;  // by mixer input
  };
  class Binding {
   public:
    Binding(Ref<Object> k, Ref<Object> v) : key(std::move(k)), value(std::move(v)) {}
    Ref<Object> key;  // the track; a dead one matches nothing
    Ref<Object> value;
  };

  void BuildGraph();
  void BuildTrack(TimelineTrack& track, const std::string& stream_name);
  void EvaluateGraph(float delta);
  // Applies the wrap mode after the time moved; false when the director stopped.
  bool Wrap();

  Ref<TimelineAsset> asset_;
  PlayState state_ = PlayState::Paused;
  double delay_left_ = 0.0;
  bool fresh_ = false;       // no time advance at the next update
  bool evaluating_ = false;  // inside EvaluateGraph
  std::unique_ptr<TimelineGraph> graph_;
  std::vector<std::unique_ptr<TimelineGraph>> retired_;  // ended during their own evaluation
  std::vector<BuiltTrack> built_;
  std::vector<Binding> bindings_;
  std::vector<std::pair<std::string, Ref<Object>>> references_;
};

}  // namespace vorta
