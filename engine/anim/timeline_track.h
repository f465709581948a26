#pragma once
// Tracks, clips and clip assets of timeline assets as the timeline player sees them, and the
// engine's own control track kind.
//
// A track holds clips in order; a clip has a display name, a start and a duration in seconds,
// and a clip asset whose kind makes the clip's node in a graph. A track makes its mixer node,
// with one input per clip. Track and clip asset kinds are created by type name through
// vorta::TimelineKindRegistry (engine/assets/timeline_asset.h); a kind reads its own authored
// fields (the payload's "fields" object) in ReadFields, strictly: a field of the wrong type
// fails the load. Hooks: OnCreateClip when a clip is added by CreateClip (authoring), and
// OnAfterTrackDeserialize once every track of a loading asset has loaded.
//
// Control track ("Vorta.ControlTrack", clips "Vorta.ControlClip"): each clip names a scene
// object through an exposed reference, which the director's reference table resolves; the
// object is switched on while the clip plays and off when it stops playing or the graph stops.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/timeline_graph.h"
#include "engine/assets/timeline_asset.h"
#include "engine/core/object.h"

namespace vorta {

class SceneObject;
class TimelineClipAsset;
class TimelineTrack;

// What a clip asset offers beyond being placed on a track.
enum class ClipCaps : int32_t {
  None = 0,
  Looping = 1,
  Extrapolation = 2,
  ClipIn = 4,
  SpeedMultiplier = 8,
  Blending = 16,
};

// A table of objects by name that resolves exposed references (a director's).
class ExposedReferenceTable {
 public:
  virtual ~ExposedReferenceTable() = default;
  // The object stored under `name`; null, with *found false, when there is none.
  virtual Object* GetReferenceValue(std::string_view name, bool* found = nullptr) const = 0;
  virtual void SetReferenceValue(std::string name, Object* value) = 0;
  virtual void ClearReferenceValue(std::string_view name) = 0;
};

// A reference to an object by property name, resolved through a reference table; the default
// stands when the table has no entry under that name.
class ExposedReference {
 public:
  ExposedReference() {}
  std::string exposed_name;
  Ref<Object> default_value;
  // Through `resolver` when it is a reference table, else the default.
  Object* Resolve(const Ref<Object>& resolver) const;
};

class TimelineClip : public Object {
 public:
  VORTA_OBJECT_TYPE("Vorta.TimelineClip")
  TimelineClip(TimelineTrack& track, std::string display, double start_time, double length);
  ~TimelineClip() override;

  std::string display_name;
  double start = 0.0;     // seconds
  double duration = 0.0;  // seconds
  double End() const { return start + duration; }
  // Whether the playhead at `time` is inside the clip: start <= time < end.
  bool Contains(double time) const { return time >= start && time < End(); }

  TimelineTrack& ParentTrack() const { return *track_; }
  TimelineClipAsset* Asset() const { return asset_.get(); }
  template <class T>
  T* AssetAs() const {
    return dynamic_cast<T*>(asset_.get());
  }

 private:
  friend class TimelineTrack;
  TimelineTrack* track_;
  std::unique_ptr<TimelineClipAsset> asset_;
};

class TimelineClipAsset : public TimelinePart {
 public:
  VORTA_OBJECT_TYPE("Vorta.TimelineClipAsset")
  // The clip's node; the base makes one without a behaviour. `owner` is the scene object of
  // the director building the graph.
  virtual TimelineNode& CreatePlayable(TimelineGraph& graph, SceneObject& owner);
  virtual ClipCaps clipCaps() const { return ClipCaps::None; }
  // Reads the authored fields; `track` holds every clip of the loading track already.
  virtual bool ReadFields(const nlohmann::json& fields, const TimelineTrack& track,
                          std::string* error);
};

class TimelineTrack : public TimelineAssetTrack {
 public:
  VORTA_OBJECT_TYPE("Vorta.TimelineTrack")
  TimelineTrack();
  ~TimelineTrack() override;

  bool muted = false;

  std::vector<TimelineClip*> Clips() const;
  int ClipCount() const { return static_cast<int>(clips_.size()); }
  // End of the last clip, 0 without clips.
  double End() const;
  // Adds a clip carrying `asset` (display name: the asset's short type name), then runs
  // OnCreateClip. ArgumentError for a null asset or a bad time.
  TimelineClip& CreateClip(std::unique_ptr<TimelineClipAsset> asset, double start = 0.0,
                           double duration = 1.0);

  // The mixer node with `inputCount` inputs; the base makes one without a behaviour.
  virtual TimelineNode& CreateTrackMixer(TimelineGraph& graph, SceneObject& owner, int inputCount);
  virtual void OnCreateClip(TimelineClip& /*clip*/) {}
  virtual void OnAfterTrackDeserialize() {}
  virtual bool ReadFields(const nlohmann::json& fields, std::string* error);

  bool Load(const TimelineTrackRecord& record, const TimelineKindRegistry& kinds,
            std::string* error) final;
  void OnAfterLoad() final { OnAfterTrackDeserialize(); }

 private:
  std::vector<std::unique_ptr<TimelineClip>> clips_;
};

// An optional authored field of a track or clip asset, read strictly (bool, whole numbers in
// range, finite numbers, text); false with `error` naming the field when it is of another type.
template <class T>
bool ReadTimelineField(const nlohmann::json& fields, const char* name, T& out, std::string* error);

// An optional authored exposed reference, {"exposedName": text}, read the same way.
bool ReadExposedReferenceField(const nlohmann::json& fields, const char* name,
                               ExposedReference& out, std::string* error);

class ControlTrack : public TimelineTrack {
 public:
  VORTA_OBJECT_TYPE("Vorta.ControlTrack")
};

class ControlClip : public TimelineClipAsset {
 public:
  VORTA_OBJECT_TYPE("Vorta.ControlClip")
  // Field "sourceGameObject": {"exposedName": text}.
  ExposedReference sourceGameObject;
  TimelineNode& CreatePlayable(TimelineGraph& graph, SceneObject& owner) override;
  bool ReadFields(const nlohmann::json& fields, const TimelineTrack& track,
                  std::string* error) override;
};

}  // namespace vorta
