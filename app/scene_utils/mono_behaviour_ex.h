#pragma once
// MonoBehaviourEx: a behaviour base that keeps its scene object and transform once looked up,
// and reads the transform's values through the kept one.
#include "engine/core/component.h"
#include "engine/core/math/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/transform.h"

class MonoBehaviourEx : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("MonoBehaviourEx")

  // Empty until first use; looked up again only when empty or destroyed.
  vorta::Ref<vorta::SceneObject> cachedGameObject;
  vorta::Ref<vorta::Transform> cachedTransform;

  vorta::SceneObject& gameObject();
  vorta::Transform& transform();

  vorta::Vector3 localPosition() { return transform().LocalPosition(); }
  vorta::Vector3 position() { return transform().Position(); }
  vorta::Vector3 localScale() { return transform().LocalScale(); }
  vorta::Vector3 lossyScale() { return transform().WorldScale(); }
  vorta::Quaternion localRotation() { return transform().LocalRotation(); }
  vorta::Quaternion rotation() { return transform().Rotation(); }
  // The world rotation as Euler angles in degrees.
  vorta::Vector3 angle() { return transform().EulerAngles(); }
};
