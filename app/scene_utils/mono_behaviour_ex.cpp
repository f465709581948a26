/*
 * Looks up the owner and its transform on first use, and again once a kept one was destroyed.
 */
#include "app/scene_utils/mono_behaviour_ex.h"

vorta::SceneObject& MonoBehaviourEx::gameObject() {
  if (!cachedGameObject) cachedGameObject = &Owner();
  return *cachedGameObject;
}

vorta::Transform& MonoBehaviourEx::transform() {
  if (!cachedTransform) cachedTransform = &GetTransform();
  return *cachedTransform;
}
