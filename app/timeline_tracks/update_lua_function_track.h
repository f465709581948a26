#pragma once
// UpdateLuaFunctionTrack: each clip calls a Lua function every frame while the playhead is
// inside it, with the clip's value and an argument taken from the track's binding or index.
//
// Authored fields. Track: "SendBindingAsParameter" (default true), "SendIndex" (false),
// "Index" (0). Clip: "InvokeKind" (0 AssinedFunction, 1 CallGlobalFunction,
// 2 CallTableFunction; another number calls nothing), "FunctionName", "TableName",
// "ContainerClip" (index of a clip of the same track: the clip holding this asset; absent,
// null or -1 for none), "template": {"Value": number}, and the three track settings, which loading
// replaces with the track's.
//
// Invoke(value, binding), each frame of an active clip:
//   1. the display name of ContainerClip goes to the engine log at information level; with no
//      ContainerClip there is no line;
//   2. the argument is the binding when SendBindingAsParameter, else the boxed Index when
//      SendIndex, else none (nil);
//   3. outside player mode (vorta::Platform::IsPlaying false) nothing more happens;
//   4. CallTableFunction: the table at the global path TableName (a missing one is logged by
//      the Lua layer as "Lua table not found: <name>"), its function FunctionName called with
//      (value, argument, false) — the table is not passed;
//   5. CallGlobalFunction: the global function FunctionName called with (value, argument); a
//      missing one is skipped silently;
//   6. AssinedFunction: luaFunction, when set, called with (value, argument).
// Lua is reached through the host's state (Lua::luaState) only while the host is initialised.
// A Lua error fails that clip's evaluation: the graph logs it and the frame goes on.
#include <cstdint>
#include <string>

#include "engine/anim/timeline_graph.h"
#include "engine/anim/timeline_track.h"
#include "engine/lua/ref.h"

class UpdateLuaFunctionClip;

class UpdateLuaFunctionBehaviour : public vorta::TimelineBehaviour {
 public:
  vorta::Ref<UpdateLuaFunctionClip> _clip;
  float Value = 1.0f;

  // Calls _clip.Invoke(Value, binding): binding is playerData when it is a scene object.
  void ProcessFrame(vorta::TimelineNode& playable, const vorta::TimelineFrame& frame,
                    vorta::Object* playerData) override;
};

class UpdateLuaFunctionClip : public vorta::TimelineClipAsset {
 public:
  VORTA_OBJECT_TYPE("UpdateLuaFunctionClip")
  enum class InvokeKinds : int32_t {
    AssinedFunction = 0,
    CallGlobalFunction = 1,
    CallTableFunction = 2,
  };

  vorta::lua::LuaFunction luaFunction;
  InvokeKinds InvokeKind = InvokeKinds::AssinedFunction;
  std::string FunctionName;
  std::string TableName;
  // `template` (a C++ keyword): copied into each playable.
  UpdateLuaFunctionBehaviour template_;
  // `_Resolver` (a leading underscore before a capital is reserved in C++): the resolver of
  // the graph that made the last playable.
  vorta::Ref<vorta::Object> Resolver;
  vorta::Ref<vorta::TimelineClip> ContainerClip;
  bool SendBindingAsParameter = true;
  bool SendIndex = false;
  int32_t Index = 0;

  vorta::TimelineNode& CreatePlayable(vorta::TimelineGraph& graph,
                                      vorta::SceneObject& owner) override;
  vorta::ClipCaps clipCaps() const override { return vorta::ClipCaps::None; }
  bool ReadFields(const nlohmann::json& fields, const vorta::TimelineTrack& track,
                  std::string* error) override;
  void Invoke(float value, vorta::Object* binding);
};

class UpdateLuaFunctionTrack : public vorta::TimelineTrack {
 public:
  VORTA_OBJECT_TYPE("UpdateLuaFunctionTrack")
  bool SendBindingAsParameter = true;
  bool SendIndex = false;
  int32_t Index = 0;

  // FunctionName and the three settings of the new clip's asset, then the clip's display name
  // becomes the track's name.
  void OnCreateClip(vorta::TimelineClip& clip) override;
  // For every clip carrying an UpdateLuaFunctionClip: FunctionName = the clip's display name,
  // and the three settings copied from the track.
  void OnAfterTrackDeserialize() override;
  bool ReadFields(const nlohmann::json& fields, std::string* error) override;

 private:
  void Configure(vorta::TimelineClip& clip);
};
