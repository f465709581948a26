#pragma once
// JumpParament: the tuning of a four-phase jump, read and written by the Lua scripts that
// perform it. Each phase has an end point and a middle point given by a length and a height,
// and a duration. The defaults hold until authored content overrides them.
#include <vector>

#include "engine/core/component.h"
#include "engine/core/math/vector.h"

class JumpParament : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("JumpParament")

  float start_speed = 7.0f;
  float jump_01_end_len = 0.2f;
  float jump_01_end_h = 0.45f;
  float jump_01_mid_len = 0.5f;
  float jump_01_mid_h = 0.1f;
  float jump_01_time = 0.6f;
  float jump_02_end_len = 0.3f;
  float jump_02_end_h = 0.4f;
  float jump_02_mid_len = 0.1f;
  float jump_02_mid_h = 0.3f;
  float jump_02_time = 1.2f;
  float jump_02_particle_len = 4.0f;
  float jump_03_end_len = 0.3f;
  float jump_03_end_h = 0.4f;
  float jump_03_mid_len = 0.1f;
  float jump_03_mid_h = 0.3f;
  float jump_03_time = 1.2f;
  float jump_04_end_len = 0.7f;
  float jump_04_end_h = 0.4f;
  float jump_04_mid_len = 0.5f;
  float jump_04_mid_h = 0.3f;
  float jump_04_time = 1.0f;
  float jump_landing_Speed = 1.15f;
  bool bDebugDrawLine = false;
  bool bUseLandingPos = false;
  std::vector<vorta::Vector3> landpos{{124.0f, 31.6f, 88.0f}, {165.5f, 33.9f, 111.5f}};

  // Fields by their names; landpos as an array of [x, y, z]. Absent or mistyped fields keep
  // their values.
  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;

  // Every float field with its name, in declaration order (for fields and bindings).
  struct FloatField {
    const char* name;
    float JumpParament::*field;
  };
  static const std::vector<FloatField>& FloatFields();
};
