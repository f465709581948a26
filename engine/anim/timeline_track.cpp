/*
 * Builds tracks and their clips, either from a loaded record or one clip at a time from code, and
 * makes the graph nodes they play through. Load works in two passes, first every clip and then
 * each clip's asset with its authored fields, and stops at the first failure. The track gives the
 * mixer node and the clip asset gives the clip's node, both owned by the graph. A control clip's
 * node carries a behaviour that switches a scene object on and off as the graph plays, pauses or
 * stops it.
 */
#include "engine/anim/timeline_track.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <type_traits>

#include "engine/assets/asset.h"
#include "engine/core/scene_object.h"
#include "engine/io/json.h"

namespace vorta {

namespace {

// Returns false so that a caller can set the message and fail in one return statement; a null
// `error` drops the message.
bool Refuse(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Switches the referenced object on while its clip plays.
class ControlBehaviour : public TimelineBehaviour {
 public:
  ExposedReference source;
  Ref<Object> resolver;

  void OnBehaviourPlay(TimelineNode&, const TimelineFrame&) override {
    // Resolved when the clip starts to play, not when the node is made, so the table's entry at
    // that moment counts. Null or an object of another type switches nothing on.
    if (auto* o = dynamic_cast<SceneObject*>(source.Resolve(resolver))) {
      o->SetActiveSelf(true);
      active_ = o;
    }
  }
  void OnBehaviourPause(TimelineNode&, const TimelineFrame&) override { Release(); }
  // A graph can stop while the clip still plays, with no pause before it. After a pause active_ is
  // already empty, so the object is not switched off a second time.
  void OnGraphStop(TimelineNode&) override { Release(); }

 private:
  void Release() {
    // Uses the object remembered at play instead of resolving again, so a table entry changed in
    // between cannot switch off a different object.
    if (SceneObject* o = active_.GetOrNull()) o->SetActiveSelf(false);
    active_.Reset();
  }
  Ref<SceneObject> active_;
};

}  // namespace

template <class T>
bool ReadTimelineField(const nlohmann::json& fields, const char* name, T& out, std::string* error) {
  const std::string message = std::string("field '") + name + "' has the wrong type";
  if constexpr (std::is_floating_point_v<T>) {
    // Read through a double so that the range is checked before narrowing: 1e39 is a finite double
    // but above the largest float (about 3.4e38), and is refused for a float field. Starting from
    // `out` keeps its value when nothing is read.
    double d = out;
    if (io::ReadMember(fields, name, d) == io::JsonRead::WrongType || !std::isfinite(d) ||
        std::fabs(d) > static_cast<double>(std::numeric_limits<T>::max())) {
      return Refuse(error, message);
    }
    out = static_cast<T>(d);
    return true;
  } else {
    if (io::ReadMember(fields, name, out) == io::JsonRead::WrongType) return Refuse(error, message);
    return true;
  }
}

// The template's body is in this file alone, so other files can link only to the types listed
// here; a field of a new type needs its own line.
template bool ReadTimelineField(const nlohmann::json&, const char*, bool&, std::string*);
template bool ReadTimelineField(const nlohmann::json&, const char*, int32_t&, std::string*);
template bool ReadTimelineField(const nlohmann::json&, const char*, float&, std::string*);
template bool ReadTimelineField(const nlohmann::json&, const char*, double&, std::string*);
template bool ReadTimelineField(const nlohmann::json&, const char*, std::string&, std::string*);

Object* ExposedReference::Resolve(const Ref<Object>& resolver) const {
  if (auto* table = dynamic_cast<ExposedReferenceTable*>(resolver.GetOrNull())) {
    bool found = false;
    Object* value = table->GetReferenceValue(exposed_name, &found);
    // An entry that exists wins even when its value is null; the default stands only when there is
    // no entry or no table.
    if (found) return value;
  }
  return default_value.GetOrNull();
}

TimelineClip::TimelineClip(TimelineTrack& track, std::string display, double start_time,
                           double length)
    : display_name(std::move(display)), start(start_time), duration(length), track_(&track) {}

// Defined here because the header only declares TimelineClipAsset ahead of TimelineClip, and
// deleting asset_ needs the complete type.
TimelineClip::~TimelineClip() = default;

TimelineNode& TimelineClipAsset::CreatePlayable(TimelineGraph& graph, SceneObject&) {
  return graph.CreateNode(nullptr);
}

bool TimelineClipAsset::ReadFields(const nlohmann::json&, const TimelineTrack&, std::string*) {
  return true;
}

TimelineTrack::TimelineTrack() = default;
TimelineTrack::~TimelineTrack() = default;

// The pointers are borrowed: the track owns the clips, and Load destroys the old ones.
std::vector<TimelineClip*> TimelineTrack::Clips() const {
  std::vector<TimelineClip*> out;
  for (const auto& c : clips_) out.push_back(c.get());
  return out;
}

double TimelineTrack::End() const {
  double end = 0.0;
  // Clips need not be sorted by time, so the last one may not end last: clips over 0 to 5 and 2 to
  // 3 give 5.
  for (const auto& c : clips_) end = std::max(end, c->End());
  return end;
}

TimelineClip& TimelineTrack::CreateClip(std::unique_ptr<TimelineClipAsset> asset, double start,
                                        double duration) {
  if (!asset) throw ArgumentError("a clip needs a clip asset", "asset");
  // NaN compares false with 0, so the comparisons alone would let it through.
  if (!std::isfinite(start) || !std::isfinite(duration) || start < 0 || duration < 0)
    throw ArgumentError("a clip's start and duration are times of at least 0", "start");
  std::string display(ShortTypeName(*asset));
  clips_.push_back(std::make_unique<TimelineClip>(*this, std::move(display), start, duration));
  // Refers to the clip itself, not to its slot in the vector, so it stays valid if OnCreateClip
  // adds more clips.
  TimelineClip& clip = *clips_.back();
  clip.asset_ = std::move(asset);
  // Runs last so that an override finds the clip in the track with its asset attached.
  OnCreateClip(clip);
  return clip;
}

TimelineNode& TimelineTrack::CreateTrackMixer(TimelineGraph& graph, SceneObject&, int inputCount) {
  return graph.CreateNode(nullptr, inputCount);
}

bool TimelineTrack::ReadFields(const nlohmann::json&, std::string*) { return true; }

bool TimelineTrack::Load(const TimelineTrackRecord& record, const TimelineKindRegistry& kinds,
                         std::string* error) {
  // Name and muted flag are set before anything can fail, so a false return does not mean the
  // track is unchanged.
  SetName(record.name);
  muted = record.muted;
  if (!ReadFields(record.fields, error)) return false;
  clips_.clear();
  // Every clip first, so that clip assets can refer to the clips of their track.
  for (const auto& c : record.clips)
    clips_.push_back(std::make_unique<TimelineClip>(*this, c.display_name, c.start, c.duration));
  // The first pass added one clip per record to an emptied list, so index i means the same clip in
  // both.
  for (size_t i = 0; i < record.clips.size(); ++i) {
    const TimelineClipRecord& c = record.clips[i];
    const std::string what = "clip " + std::to_string(i) + " '" + c.display_name + "'";
    std::unique_ptr<TimelinePart> part = kinds.Create(c.asset_type);
    if (!part) return Refuse(error, what + ": unknown clip asset kind '" + c.asset_type + "'");
    auto* asset = dynamic_cast<TimelineClipAsset*>(part.get());
    if (!asset) return Refuse(error, what + ": '" + c.asset_type + "' is not a clip asset kind");
    // `part` gives up ownership only after the cast has succeeded; on the return above it still
    // deletes the object.
    part.release();
    clips_[i]->asset_.reset(asset);
    std::string why;
    // The clip is put in front of the reason, as in "clip 0 'Door': field 'sourceGameObject' has
    // the wrong type".
    if (!asset->ReadFields(c.asset_fields, *this, &why)) return Refuse(error, what + ": " + why);
  }
  return true;
}

TimelineNode& ControlClip::CreatePlayable(TimelineGraph& graph, SceneObject&) {
  ControlBehaviour b;
  b.source = sourceGameObject;
  b.resolver = graph.Resolver();
  // CreateNode copies `b`, so each node remembers its own switched-on object.
  return graph.CreateNode(b);
}

bool ReadExposedReferenceField(const nlohmann::json& fields, const char* name,
                               ExposedReference& out, std::string* error) {
  const nlohmann::json* source = io::FindMember(fields, name);
  // A missing or null field is no error and leaves `out` as it was.
  if (source == nullptr || source->is_null()) return true;
  if (!source->is_object()) {
    return Refuse(error, "field '" + std::string(name) + "' has the wrong type");
  }
  return ReadTimelineField(*source, "exposedName", out.exposed_name, error);
}

bool ControlClip::ReadFields(const nlohmann::json& fields, const TimelineTrack&,
                             std::string* error) {
  return ReadExposedReferenceField(fields, "sourceGameObject", sourceGameObject, error);
}

void RegisterEngineTimelineKinds(TimelineKindRegistry& registry) {
  // Load creates clip assets by type name from the registry it is given, so kinds must be
  // registered before a record that names them is loaded.
  registry.Register<ControlTrack>();
  registry.Register<ControlClip>();
}

}  // namespace vorta
