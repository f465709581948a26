/*
 * Builds one node per clip and a mixer that polls those nodes on each evaluation. A clip's node
 * carries its own behaviour, linked back to the clip and to the graph's resolver; the mixer
 * triggers the behaviour, which passes the call through the clip to the Lua function. The fired
 * mark lives in the behaviour and not in the clip, so a new graph starts unfired.
 */
#include "app/timeline_tracks/call_lua_function_track.h"

#include "engine/core/callback_guard.h"

void CallLuaFunctionBehaviour::OnPlayableCreate(vorta::TimelineNode&) { flag = false; }

void CallLuaFunctionBehaviour::OnGraphStop(vorta::TimelineNode&) {}

void CallLuaFunctionBehaviour::Trigger() {
  if (CallLuaFunctionClip* clip = _clip.GetOrNull()) clip->Trigger(Resolver);
}

void CallLuaFunctionMixerBehaviour::ProcessFrame(vorta::TimelineNode& playable,
                                                 const vorta::TimelineFrame&, vorta::Object*) {
  for (int i = 0; i < playable.InputCount(); ++i) {
    const float w = playable.InputWeight(i);
    vorta::TimelineNode* input = playable.Input(i);
    auto* b = input ? input->BehaviourAs<CallLuaFunctionBehaviour>() : nullptr;
    if (b == nullptr) continue;
    // A missing resolver, or one that is not a director, gives null here and the input does not
    // fire.
    auto* d = dynamic_cast<vorta::TimelineDirector*>(b->Resolver.GetOrNull());
    if (w > 0.5f && !b->flag && d && d->state() == vorta::PlayState::Playing) {
      // Marked before the call, so a function that causes another evaluation is not entered twice.
      b->flag = true;
      vorta::detail::Guarded([&] { b->Trigger(); });
      // The Lua function may stop this graph, and then the remaining inputs are left alone.
      if (playable.Graph().IsStopped()) return;
    }
  }
}

vorta::TimelineNode& CallLuaFunctionClip::CreatePlayable(vorta::TimelineGraph& graph,
                                                         vorta::SceneObject&) {
  vorta::TimelineNode& node = graph.CreateNode(template_);
  auto* b = node.BehaviourAs<CallLuaFunctionBehaviour>();
  // The links go on the node's own copy; the clip's template_ stays unlinked.
  b->_clip = this;
  b->Resolver = graph.Resolver();
  return node;
}

void CallLuaFunctionClip::Trigger(const vorta::Ref<vorta::Object>&) {
  if (luaFunction) luaFunction.Call({});
}

vorta::TimelineNode& CallLuaFunctionTrack::CreateTrackMixer(vorta::TimelineGraph& graph,
                                                            vorta::SceneObject&, int inputCount) {
  return graph.CreateNode(CallLuaFunctionMixerBehaviour(), inputCount);
}
