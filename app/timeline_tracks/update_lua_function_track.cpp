/*
 * Runs a Lua call for each clip that the timeline evaluates. ProcessFrame on a clip's node hands
 * its value and the bound object to Invoke on the clip asset, which builds the argument and picks
 * the way into Lua. The node points back at the asset, so changes to the asset's settings reach
 * playables already made. ReadFields loads those settings, and Configure later overwrites the
 * function name and argument settings from the clip's display name and the track.
 */
#include "app/timeline_tracks/update_lua_function_track.h"

#include "app/lua_host/lua.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/io/json.h"
#include "engine/log/engine_log.h"
#include "engine/lua/value.h"

namespace {

using vorta::lua::Value;

// Returns false so that a caller can fail in one return statement; a null error drops the message.
bool Refuse(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The host's state, while the host is initialised.
vorta::lua::LuaState* HostState() { return Lua::initialized ? Lua::luaState.get() : nullptr; }

}  // namespace

void UpdateLuaFunctionBehaviour::ProcessFrame(vorta::TimelineNode&, const vorta::TimelineFrame&,
                                              vorta::Object* playerData) {
  // Value is the float member here, hiding the Lua type of the same name that Invoke uses. Player
  // data that is no scene object is passed as null.
  if (UpdateLuaFunctionClip* clip = _clip.GetOrNull())
    clip->Invoke(Value, dynamic_cast<vorta::SceneObject*>(playerData));
}

vorta::TimelineNode& UpdateLuaFunctionClip::CreatePlayable(vorta::TimelineGraph& graph,
                                                           vorta::SceneObject&) {
  vorta::TimelineNode& node = graph.CreateNode(template_);
  // The node owns a copy of template_, and with it Value; everything else is read through this
  // pointer at call time.
  node.BehaviourAs<UpdateLuaFunctionBehaviour>()->_clip = this;
  Resolver = graph.Resolver();
  return node;
}

bool UpdateLuaFunctionClip::ReadFields(const nlohmann::json& fields,
                                       const vorta::TimelineTrack& track, std::string* error) {
  int32_t kind = static_cast<int32_t>(InvokeKind);
  if (!vorta::ReadTimelineField(fields, "InvokeKind", kind, error) ||
      !vorta::ReadTimelineField(fields, "FunctionName", FunctionName, error) ||
      !vorta::ReadTimelineField(fields, "TableName", TableName, error) ||
      !vorta::ReadTimelineField(fields, "SendBindingAsParameter", SendBindingAsParameter, error) ||
      !vorta::ReadTimelineField(fields, "SendIndex", SendIndex, error) ||
      !vorta::ReadTimelineField(fields, "Index", Index, error)) {
    return false;
  }
  // There is no range check: an unknown number is stored as it is and matches no case in Invoke.
  InvokeKind = static_cast<InvokeKinds>(kind);
  int32_t container = -1;
  if (!vorta::ReadTimelineField(fields, "ContainerClip", container, error)) return false;
  // For a track of 3 clips, 0 to 2 are accepted while 3 and -2 are refused. With -1 ContainerClip
  // is left as it was, not cleared.
  if (container != -1) {
    if (container < 0 || container >= track.ClipCount())
      return Refuse(error, "field 'ContainerClip' names no clip of its track");
    ContainerClip = track.Clips()[static_cast<size_t>(container)];
  }
  // An absent or null template keeps the present Value; any other non-object is an error.
  if (const nlohmann::json* t = vorta::io::FindMember(fields, "template"); t && !t->is_null()) {
    if (!t->is_object()) return Refuse(error, "field 'template' has the wrong type");
    if (!vorta::ReadTimelineField(*t, "Value", template_.Value, error)) return false;
  }
  return true;
}

void UpdateLuaFunctionClip::Invoke(float value, vorta::Object* binding) {
  if (vorta::TimelineClip* container = ContainerClip.GetOrNull())
    vorta::EngineLog::Info(container->display_name);
  Value arg;
  // The binding takes precedence over the index. With both flags set and no binding the argument
  // stays nil; the index does not step in.
  if (SendBindingAsParameter) {
    if (binding) arg = Value(vorta::Ref<vorta::Object>(binding));
  } else if (SendIndex) {
    arg = Value(Index);
  }
  if (!vorta::Platform::IsPlaying()) return;
  switch (InvokeKind) {
    case InvokeKinds::CallTableFunction:
      if (vorta::lua::LuaState* state = HostState()) {
        vorta::lua::LuaTable table = state->GetTable(TableName);
        // A missing table becomes an empty function, so the one test covers both lookups.
        if (vorta::lua::LuaFunction f =
                table ? table.GetFunction(FunctionName) : vorta::lua::LuaFunction()) {
          f(Value(value), arg, false);
        }
      }
      break;
    case InvokeKinds::CallGlobalFunction:
      if (vorta::lua::LuaState* state = HostState()) {
        const Value args[] = {Value(value), arg};
        state->CallFunctionNoResults(FunctionName, args);
      }
      break;
    case InvokeKinds::AssinedFunction:
      if (luaFunction) luaFunction(Value(value), arg);
      break;
  }
}

// Clips carrying another kind of asset are passed over.
void UpdateLuaFunctionTrack::Configure(vorta::TimelineClip& clip) {
  if (auto* asset = clip.AssetAs<UpdateLuaFunctionClip>()) {
    asset->FunctionName = clip.display_name;
    asset->SendBindingAsParameter = SendBindingAsParameter;
    asset->SendIndex = SendIndex;
    asset->Index = Index;
  }
}

void UpdateLuaFunctionTrack::OnCreateClip(vorta::TimelineClip& clip) {
  // Configure must run before the rename because it takes FunctionName from the display name: a
  // clip shown as Foo on track Bar calls Foo and is then shown as Bar. In the other order it would
  // call Bar.
  Configure(clip);
  clip.display_name = Name();
  TimelineTrack::OnCreateClip(clip);
}

void UpdateLuaFunctionTrack::OnAfterTrackDeserialize() {
  TimelineTrack::OnAfterTrackDeserialize();
  // A FunctionName read from the clip's own data is replaced here by the display name.
  for (vorta::TimelineClip* clip : Clips()) Configure(*clip);
}

bool UpdateLuaFunctionTrack::ReadFields(const nlohmann::json& fields, std::string* error) {
  // The chain stops at the first field that fails, leaving the later ones unread.
  return vorta::ReadTimelineField(fields, "SendBindingAsParameter", SendBindingAsParameter,
                                  error) &&
         vorta::ReadTimelineField(fields, "SendIndex", SendIndex, error) &&
         vorta::ReadTimelineField(fields, "Index", Index, error);
}
