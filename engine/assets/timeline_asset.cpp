/*
 * Turns timeline JSON into live tracks in two stages: Decode parses the text into plain records,
 * then Build creates each track by kind name and has it load its record. Failures in either stage
 * come back as null with a message passed through `error`, and the half-built asset goes away with
 * its unique_ptr. A built asset keeps its records beside the tracks, because Clone runs Build on
 * them again and does not copy track objects.
 */
#include "engine/assets/timeline_asset.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>
#include <optional>

#include "engine/assets/json_fields_private.h"
#include "engine/io/json.h"

namespace vorta {

namespace {

using nlohmann::json;
using payload::ForEachListed;
using payload::ReadOptional;
using payload::ReadOptionalNumber;
using payload::ReadTypedPart;
using payload::Refuse;

bool ReadSeconds(const json& object, const char* key, double& out, const std::string& what,
                 std::string* error) {
  if (!ReadOptionalNumber(object, key, out, what, error)) return false;
  // Zero is accepted, so a clip may start at 0 or have no length; -0.5 is refused with the key
  // named in the message.
  if (out < 0) return Refuse(error, fmt::format("{} has a negative '{}'", what, key));
  return true;
}

bool ReadClip(const json& v, TimelineClipRecord& out, const std::string& what, std::string* error) {
  if (!v.is_object()) return Refuse(error, fmt::format("{} is not a JSON object", what));
  if (!ReadOptional(v, "displayName", out.display_name, what, error) ||
      !ReadSeconds(v, "start", out.start, what, error) ||
      !ReadSeconds(v, "duration", out.duration, what, error)) {
    return false;
  }
  const json* asset = io::FindMember(v, "asset");
  // Unlike the name and times, the asset is required: without its kind there would be nothing for
  // the track to create.
  if (asset == nullptr) return Refuse(error, fmt::format("{} has no 'asset'", what));
  return ReadTypedPart(*asset, out.asset_type, out.asset_fields, "the asset of " + what, error);
}

bool ReadTrack(const json& v, TimelineTrackRecord& out, const std::string& what,
               std::string* error) {
  if (!ReadTypedPart(v, out.type, out.fields, what, error) ||
      !ReadOptional(v, "name", out.name, what, error) ||
      !ReadOptional(v, "muted", out.muted, what, error)) {
    return false;
  }
  return ForEachListed(v, "clips", what, error, [&](const json& c, size_t i) {
    // The record is appended first and filled in place; the reference from back() holds because
    // the list does not grow again until the next clip. A clip that fails stays in the list
    // half-filled, but Decode then returns before using the records.
    out.clips.emplace_back();
    return ReadClip(c, out.clips.back(), fmt::format("clip {} of {}", i, what), error);
  });
}

}  // namespace

TimelineAsset::~TimelineAsset() = default;

TimelineAsset* TimelineAsset::Create(std::string name) {
  return AssetStore::Add(std::make_unique<TimelineAsset>(std::move(name)));
}

std::unique_ptr<TimelineAsset> TimelineAsset::Build(std::string name,
                                                    std::vector<TimelineTrackRecord> records,
                                                    const TimelineKindRegistry& kinds,
                                                    std::string* error) {
  auto asset = std::make_unique<TimelineAsset>(std::move(name));
  for (size_t i = 0; i < records.size(); ++i) {
    const TimelineTrackRecord& r = records[i];
    std::unique_ptr<TimelinePart> part = kinds.Create(r.type);
    if (!part) {
      Refuse(error, fmt::format("timeline: track {} is of unknown kind '{}'", i, r.type));
      return nullptr;
    }
    // The registry also makes clip assets, so a known name can still be the wrong sort. `part`
    // keeps ownership until the cast has succeeded, which frees the object on the error return.
    auto* track = dynamic_cast<TimelineAssetTrack*>(part.get());
    if (!track) {
      Refuse(error,
             fmt::format("timeline: track {} names '{}', which is not a track kind", i, r.type));
      return nullptr;
    }
    part.release();
    asset->tracks_.emplace_back(track);
    std::string why;
    // Starts as false so that a Load that throws ends in the same error branch as one that returns
    // false, with the exception's text as the reason.
    bool loaded = false;
    try {
      loaded = track->Load(r, kinds, &why);
    } catch (const std::exception& e) {
      why = e.what();
    }
    if (!loaded) {
      Refuse(error, fmt::format("timeline: track {} '{}': {}", i, r.name, why));
      return nullptr;
    }
  }
  // A second pass, because a hook may depend on tracks that come later in the list; calling it in
  // the first loop would run it before those exist.
  for (auto& track : asset->tracks_) {
    try {
      track->OnAfterLoad();
    } catch (const std::exception& e) {
      Refuse(error,
             fmt::format("timeline: track '{}' failed after loading: {}", track->Name(), e.what()));
      return nullptr;
    }
  }
  // Moved only now, since the first loop reads the records by reference. Without them Clone would
  // produce an asset with no tracks.
  asset->records_ = std::move(records);
  return asset;
}

std::unique_ptr<TimelineAsset> TimelineAsset::Decode(std::string name, std::string_view text,
                                                     const TimelineKindRegistry& kinds,
                                                     std::string* error) {
  json v;
  if (!payload::ParseObject(text, v, "timeline", error)) return nullptr;
  std::vector<TimelineTrackRecord> records;
  const bool read = ForEachListed(v, "tracks", "timeline", error, [&](const json& t, size_t i) {
    records.emplace_back();
    return ReadTrack(t, records.back(), fmt::format("timeline: track {}", i), error);
  });
  if (!read) return nullptr;
  return Build(std::move(name), std::move(records), kinds, error);
}

std::vector<TimelineAssetTrack*> TimelineAsset::Tracks() const {
  std::vector<TimelineAssetTrack*> out;
  for (const auto& t : tracks_) out.push_back(t.get());
  return out;
}

// The outputs hold plain pointers to tracks this asset owns, so they must not be used after
// ReleaseData or the asset's destruction.
std::vector<TimelineOutput> TimelineAsset::Outputs() const {
  std::vector<TimelineOutput> out;
  for (const auto& t : tracks_) out.emplace_back(t->Name(), t.get());
  return out;
}

// Neither Load nor OnAfterLoad is called here, so the track must arrive ready for use. The
// returned pointer stays valid as more tracks are added, because the vector moves only the owning
// pointers.
TimelineAssetTrack* TimelineAsset::AddTrack(std::unique_ptr<TimelineAssetTrack> track) {
  if (!track) throw ArgumentError("a track is required", "track");
  tracks_.push_back(std::move(track));
  return tracks_.back().get();
}

std::unique_ptr<Asset> TimelineAsset::Clone() const {
  std::string error;
  // Kinds are looked up in the global registry, whichever one the asset was first built with. A
  // kind registered only elsewhere makes the copy fail, and that is thrown because Clone has no
  // error parameter.
  auto copy = Build(Name(), records_, TimelineKindRegistry::Global(), &error);
  if (!copy) throw InvalidDataError("timeline copy: " + error);
  return copy;
}

void TimelineAsset::ReleaseData() {
  tracks_.clear();
  records_.clear();
}

TimelineKindRegistry& TimelineKindRegistry::Global() {
  // The static's initialiser runs once, on the first call, and the registry is never deleted, so
  // it outlives other statics at exit. Registration must use the reference it is given: calling
  // Global() from inside it would re-enter this initialisation.
  static TimelineKindRegistry* registry = [] {
    auto* r = new TimelineKindRegistry();
    RegisterEngineTimelineKinds(*r);
    return r;
  }();
  return *registry;
}

}  // namespace vorta
