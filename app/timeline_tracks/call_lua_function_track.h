#pragma once
// CallLuaFunctionTrack: each clip calls its Lua function once per built graph, in the first
// frame the playhead is inside it while the director plays.
//
// The mixer, each frame the track is evaluated, for every input in order: when its weight is
// above 0.5, its behaviour has not fired and the director (the behaviour's resolver) is
// playing, the clip's Trigger runs and the behaviour is marked fired. The mark is set even
// when the function fails: the failure is logged and the function is not called again on the
// following frames; the other inputs still run.
#include "engine/anim/timeline_director.h"
#include "engine/anim/timeline_graph.h"
#include "engine/anim/timeline_track.h"
#include "engine/lua/ref.h"
#include "engine/lua/value.h"

class CallLuaFunctionClip;

class CallLuaFunctionBehaviour : public vorta::TimelineBehaviour {
 public:
  vorta::Ref<CallLuaFunctionClip> _clip;
  // `_Resolver`: a leading underscore before a capital is reserved in C++. The graph's
  // resolver, the timeline director that plays it.
  vorta::Ref<vorta::Object> Resolver;
  bool flag = false;

  void OnPlayableCreate(vorta::TimelineNode& playable) override;
  void OnGraphStop(vorta::TimelineNode& playable) override;
  void Trigger();
};

class CallLuaFunctionMixerBehaviour : public vorta::TimelineBehaviour {
 public:
  void ProcessFrame(vorta::TimelineNode& playable, const vorta::TimelineFrame& frame,
                    vorta::Object* playerData) override;
};

class CallLuaFunctionClip : public vorta::TimelineClipAsset {
 public:
  VORTA_OBJECT_TYPE("CallLuaFunctionClip")
  // None until the scripts set it.
  vorta::lua::LuaFunction luaFunction;
  // `template` (a C++ keyword): copied into each playable.
  CallLuaFunctionBehaviour template_;

  vorta::TimelineNode& CreatePlayable(vorta::TimelineGraph& graph,
                                      vorta::SceneObject& owner) override;
  vorta::ClipCaps clipCaps() const override { return vorta::ClipCaps::None; }
  // Calls luaFunction with no arguments when it is set and valid.
  void Trigger(const vorta::Ref<vorta::Object>& resolver);
};

class CallLuaFunctionTrack : public vorta::TimelineTrack {
 public:
  VORTA_OBJECT_TYPE("CallLuaFunctionTrack")
  vorta::TimelineNode& CreateTrackMixer(vorta::TimelineGraph& graph, vorta::SceneObject& owner,
                                        int inputCount) override;
};
