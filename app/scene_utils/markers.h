#pragma once
// Components without data or behaviour that authored scenes place on objects.
#include "app/scene_utils/mono_behaviour_ex.h"
#include "engine/core/component.h"

class StageObject : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("StageObject")
};

class TerrainMaterial : public MonoBehaviourEx {
 public:
  VORTA_OBJECT_TYPE("TerrainMaterial")
};
