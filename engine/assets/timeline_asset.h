#pragma once
// Timeline assets: authored tracks of clips that a timeline director (engine/anim) plays.
//
// The asset layer knows a timeline's parts only through the bases below. The kinds themselves
// (engine/anim's TimelineTrack and TimelineClipAsset and their kinds, and those of the folders
// above) are created by type name through TimelineKindRegistry, which lives here so that the
// bundle decoder can use it without including engine/anim; engine/anim adds the engine's own
// kinds to the global registry (RegisterEngineTimelineKinds) and the folders above add theirs.
//
// Loading (payload layout in bundle_file.h): every track is created by its type name and loads
// its record (name, muted flag, fields, clips with their clip assets, each created by type
// name too); then every track's after-load hook runs, in track order. Any failure (a name that
// is not registered, a kind of the wrong sort, fields that do not read, a hook that throws)
// fails the whole load: nothing of the asset is kept. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset.h"
#include "engine/core/object.h"
#include "engine/core/type_name_registry.h"

namespace vorta {

class TimelineKindRegistry;

// A clip of a track as the payload gives it.
class TimelineClipRecord {
 public:
  TimelineClipRecord() {}
  std::string display_name;
  double start = 0.0;      // seconds
  double duration = 0.0;   // seconds
  std::string asset_type;  // registered kind of the clip asset
  nlohmann::json asset_fields = nlohmann::json::object();
};

// A track as the payload gives it.
class TimelineTrackRecord {
 public:
  TimelineTrackRecord() {}
  std::string type;  // registered track kind
  std::string name;
  bool muted = false;
  nlohmann::json fields = nlohmann::json::object();
  std::vector<TimelineClipRecord> clips;
};

// Base of everything the registry makes: tracks and clip assets.
class TimelinePart : public Object {
 public:
  VORTA_OBJECT_TYPE("Vorta.TimelinePart")
};

// What a timeline asset holds of a track. Its name is the output's stream name.
class TimelineAssetTrack : public TimelinePart {
 public:
  VORTA_OBJECT_TYPE("Vorta.TimelineAssetTrack")
  // Builds the track from its record, creating clip assets through `kinds`. False with `error`
  // set when the record does not build.
  virtual bool Load(const TimelineTrackRecord& record, const TimelineKindRegistry& kinds,
                    std::string* error) = 0;
  // Runs once every track of the asset has loaded.
  virtual void OnAfterLoad() {}
};

// One output binding of a timeline asset: a track and the name it is bound by.
class TimelineOutput {
 public:
  TimelineOutput(std::string stream, Object* source)
      : stream_name(std::move(stream)), source_object(source) {}
  std::string stream_name;
  Object* source_object;  // the track
};

class TimelineAsset : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.TimelineAsset")
  explicit TimelineAsset(std::string name = {}) : Asset(std::move(name)) {}
  ~TimelineAsset() override;

  // A new empty asset in the asset store, for tracks made by hand.
  static TimelineAsset* Create(std::string name);
  // Builds an asset from track records (see the top); null with `error` set on failure.
  static std::unique_ptr<TimelineAsset> Build(std::string name,
                                              std::vector<TimelineTrackRecord> records,
                                              const TimelineKindRegistry& kinds,
                                              std::string* error);
  // Parses a payload (bundle_file.h) and builds it.
  static std::unique_ptr<TimelineAsset> Decode(std::string name, std::string_view json,
                                               const TimelineKindRegistry& kinds,
                                               std::string* error);

  // Tracks in order; Outputs gives one binding per track, in the same order.
  std::vector<TimelineAssetTrack*> Tracks() const;
  std::vector<TimelineOutput> Outputs() const;
  // Appends a track made by hand.
  TimelineAssetTrack* AddTrack(std::unique_ptr<TimelineAssetTrack> track);

  // A copy built again from the records it was loaded from (tracks added by hand and changes
  // made since loading are not copied).
  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override;

 private:
  std::vector<std::unique_ptr<TimelineAssetTrack>> tracks_;
  std::vector<TimelineTrackRecord> records_;
};

// Creates tracks and clip assets by type name (Register, Register<T>, Contains, Create). Each
// folder adds its kinds through an explicit Register*TimelineKinds function (never static
// initialisers).
class TimelineKindRegistry : public TypeNameRegistry<TimelinePart> {
 public:
  // The process-wide registry; the engine's own kinds are added on first use.
  static TimelineKindRegistry& Global();
};

// Adds the engine's own track and clip kinds (defined in engine/anim).
void RegisterEngineTimelineKinds(TimelineKindRegistry& registry);

}  // namespace vorta
