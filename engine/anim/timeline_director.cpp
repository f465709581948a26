/*
 * Builds a node graph from a timeline asset and drives it through time. Each update moves the
 * time, applies the wrap mode, and then writes clip weights and local times into the mixers
 * recorded in `built_` before the graph is evaluated. Callbacks run during that evaluation and may
 * stop, rebuild or destroy the graph, so a graph ended there is parked in `retired_` until the
 * evaluation returns. Bindings are copied to outputs at build or rebind time, while exposed
 * references are looked up by name on request.
 */
#include "engine/anim/timeline_director.h"

#include <algorithm>
#include <cmath>

#include "engine/core/callback_guard.h"
#include "engine/core/clock.h"
#include "engine/core/main_thread.h"

namespace vorta {

TimelineDirector::TimelineDirector() = default;

TimelineDirector::~TimelineDirector() = default;

// Keeps the time and the play state. A director that is playing builds a graph for the new asset
// at its next update.
void TimelineDirector::SetAsset(TimelineAsset* asset) {
  DestroyGraph();
  asset_ = asset;
}

double TimelineDirector::Duration() const {
  double end = 0.0;
  if (TimelineAsset* a = asset_.GetOrNull()) {
    for (TimelineAssetTrack* t : a->Tracks())
      if (auto* track = dynamic_cast<TimelineTrack*>(t)) end = std::max(end, track->End());
  }
  return end;
}

// The graph is built at once even when play is delayed, so creation callbacks run inside this
// call. A zero, negative, infinite or NaN delay plays immediately. The time is left as it is.
void TimelineDirector::Play(double delay) {
  VORTA_ASSERT_MAIN_THREAD("TimelineDirector::Play");
  if (!graph_) BuildGraph();
  if (std::isfinite(delay) && delay > 0.0) {
    state_ = PlayState::Delayed;
    delay_left_ = delay;
  } else {
    state_ = PlayState::Playing;
  }
  fresh_ = true;
}

void TimelineDirector::Pause() { state_ = PlayState::Paused; }

void TimelineDirector::Resume() {
  if (!graph_) {
    Play();
  } else if (state_ == PlayState::Paused) {
    state_ = PlayState::Playing;
    fresh_ = true;
  }
}

void TimelineDirector::Stop() {
  DestroyGraph();
  time = 0.0;
  state_ = PlayState::Paused;
}

void TimelineDirector::Evaluate() {
  VORTA_ASSERT_MAIN_THREAD("TimelineDirector::Evaluate");
  if (!graph_) BuildGraph();
  EvaluateGraph(0.0f);
}

void TimelineDirector::RebuildGraph() { BuildGraph(); }

// `built_` holds raw mixer pointers into the graph, so it is emptied first. A graph in the middle
// of evaluating is stopped now but kept alive, because its own functions are still on the call
// stack; otherwise deleting it also stops it.
void TimelineDirector::DestroyGraph() {
  built_.clear();
  if (!graph_) return;
  if (graph_->IsEvaluating()) {
    graph_->Stop();
    retired_.push_back(std::move(graph_));
  } else {
    graph_.reset();
  }
}

// Without an asset this still leaves an empty graph, so `graph_` is set afterwards either way.
void TimelineDirector::BuildGraph() {
  DestroyGraph();
  graph_ = std::make_unique<TimelineGraph>(Ref<Object>(this));
  TimelineAsset* asset = asset_.GetOrNull();
  if (!asset) return;
  for (const TimelineOutput& o : asset->Outputs()) {
    auto* track = dynamic_cast<TimelineTrack*>(o.source_object);
    if (!track || track->muted) continue;
    // A kind that fails to make its nodes leaves its track out; the others still play.
    detail::Guarded([&] { BuildTrack(*track, o.stream_name); });
  }
}

// Node i, mixer input i and entry i of the recorded clips belong to the same clip, which
// EvaluateGraph relies on. A clip without an asset therefore gets a node without behaviour rather
// than being skipped. The output and the record come last, so a track whose node creation throws
// has neither.
void TimelineDirector::BuildTrack(TimelineTrack& track, const std::string& stream_name) {
  std::vector<TimelineClip*> clips = track.Clips();
  std::vector<TimelineNode*> nodes;
  for (TimelineClip* clip : clips) {
    TimelineClipAsset* a = clip->Asset();
    TimelineNode& node = a ? a->CreatePlayable(*graph_, Owner()) : graph_->CreateNode(nullptr);
    node.SetDuration(clip->duration);
    nodes.push_back(&node);
  }
  const int count = static_cast<int>(clips.size());
  TimelineNode& mixer = track.CreateTrackMixer(*graph_, Owner(), count);
  // A track's mixer may come with fewer inputs than asked for; connecting past its count would
  // throw.
  if (mixer.InputCount() < count) mixer.SetInputCount(count);
  for (int i = 0; i < count; ++i) mixer.ConnectInput(i, nodes[static_cast<size_t>(i)]);
  const int output = graph_->AddOutput(stream_name, mixer, Ref<Object>(GetGenericBinding(&track)));
  built_.emplace_back(Ref<TimelineTrack>(&track), &mixer, output);
  for (TimelineClip* clip : clips) built_.back().clips.emplace_back(clip);
}

// For a clip from 0.5 to 1.0 and a time of 0.75, the input weight is 1 and the node's time 0.25. A
// clip that no longer exists gets weight 0. `evaluating_` also blocks a graph newly built by a
// callback, whose own flag is not set.
void TimelineDirector::EvaluateGraph(float delta) {
  if (!graph_ || evaluating_) return;
  for (BuiltTrack& b : built_) {
    for (int i = 0; i < static_cast<int>(b.clips.size()) && i < b.mixer->InputCount(); ++i) {
      TimelineClip* clip = b.clips[static_cast<size_t>(i)].GetOrNull();
      const bool inside = clip != nullptr && clip->Contains(time);
      b.mixer->SetInputWeight(i, inside ? 1.0f : 0.0f);
      if (TimelineNode* n = b.mixer->Input(i); n && clip) n->SetTime(time - clip->start);
    }
    b.mixer->SetTime(time);
  }
  evaluating_ = true;
  graph_->Evaluate(TimelineFrame(Clock::FrameCount(), delta));
  evaluating_ = false;
  // Only here has the evaluation left the stopped graphs, so they can be deleted.
  retired_.clear();
}

// With an end of 0.5, Loop turns 1.25 into 0.25. A zero-length timeline counts as ended straight
// away, and Loop then sets 0 because fmod by zero gives NaN.
bool TimelineDirector::Wrap() {
  const double end = Duration();
  if (time < end) return true;
  switch (extrapolationMode) {
    case DirectorWrapMode::Hold: time = end; return true;
    case DirectorWrapMode::Loop: time = end > 0.0 ? std::fmod(time, end) : 0.0; return true;
    case DirectorWrapMode::None: break;
  }
  Stop();
  return false;
}

// `fresh_` makes the first playing frame evaluate at the current time with a delta of 0. The wrap
// comes before the evaluation, so the graph is never given a time past the end here.
void TimelineDirector::OnUpdate() {
  if (state_ == PlayState::Delayed) {
    delay_left_ -= Clock::FrameDelta();
    if (delay_left_ > 0.0) return;
    state_ = PlayState::Playing;
    fresh_ = true;
  }
  if (state_ != PlayState::Playing) return;
  if (!asset_) {
    Stop();
    return;
  }
  if (!graph_) BuildGraph();
  const float delta = fresh_ ? 0.0f : static_cast<float>(Clock::FrameDelta());
  fresh_ = false;
  time += delta;
  if (!Wrap()) return;
  EvaluateGraph(delta);
}

void TimelineDirector::OnDestroyed() {
  DestroyGraph();
  state_ = PlayState::Paused;
}

// Drops entries whose track is gone, then replaces the value in place so that a track has one
// entry. A null track adds nothing.
void TimelineDirector::SetGenericBinding(const Object* track, Object* value) {
  std::erase_if(bindings_, [](const Binding& b) { return !b.key; });
  for (Binding& b : bindings_) {
    if (b.key.GetOrNull() == track) {
      b.value = value;
      return;
    }
  }
  if (track) bindings_.emplace_back(Ref<Object>(const_cast<Object*>(track)), Ref<Object>(value));
}

// The null check is needed because a dead key also reads as null and would otherwise match a null
// track.
Object* TimelineDirector::GetGenericBinding(const Object* track) const {
  for (const Binding& b : bindings_)
    if (track && b.key.GetOrNull() == track) return b.value.GetOrNull();
  return nullptr;
}

void TimelineDirector::RebindPlayableGraphOutputs() {
  if (!graph_) return;
  for (const BuiltTrack& b : built_)
    if (TimelineTrack* t = b.track.GetOrNull())
      graph_->SetOutputTarget(b.output, Ref<Object>(GetGenericBinding(t)));
}

// `found` tells an unknown name from a known one whose object is null or gone; both return null.
Object* TimelineDirector::GetReferenceValue(std::string_view name, bool* found) const {
  for (const auto& [key, value] : references_) {
    if (key == name) {
      if (found) *found = true;
      return value.GetOrNull();
    }
  }
  if (found) *found = false;
  return nullptr;
}

void TimelineDirector::SetReferenceValue(std::string name, Object* value) {
  for (auto& [key, v] : references_) {
    if (key == name) {
      v = value;
      return;
    }
  }
  references_.emplace_back(std::move(name), Ref<Object>(value));
}

void TimelineDirector::ClearReferenceValue(std::string_view name) {
  std::erase_if(references_, [&](const auto& e) { return e.first == name; });
}

}  // namespace vorta
