/*
 * Maps the jump tuning to and from JSON. One table of names and member pointers drives the float
 * fields in both directions; the flags and landing points are handled one by one. Reading replaces
 * just what is present with the right type, so partial content can be laid over the defaults.
 */
#include "app/scene_utils/jump_parament.h"

#include <utility>

#include <nlohmann/json.hpp>

// Takes the JSON key from the member's own name, so renaming a member also renames its key.
#define JUMP_FIELD(f) \
  { #f, &JumpParament::f }

const std::vector<JumpParament::FloatField>& JumpParament::FloatFields() {
  static const std::vector<FloatField> fields = {
      JUMP_FIELD(start_speed),     JUMP_FIELD(jump_01_end_len),    JUMP_FIELD(jump_01_end_h),
      JUMP_FIELD(jump_01_mid_len), JUMP_FIELD(jump_01_mid_h),      JUMP_FIELD(jump_01_time),
      JUMP_FIELD(jump_02_end_len), JUMP_FIELD(jump_02_end_h),      JUMP_FIELD(jump_02_mid_len),
      JUMP_FIELD(jump_02_mid_h),   JUMP_FIELD(jump_02_time),       JUMP_FIELD(jump_02_particle_len),
      JUMP_FIELD(jump_03_end_len), JUMP_FIELD(jump_03_end_h),      JUMP_FIELD(jump_03_mid_len),
      JUMP_FIELD(jump_03_mid_h),   JUMP_FIELD(jump_03_time),       JUMP_FIELD(jump_04_end_len),
      JUMP_FIELD(jump_04_end_h),   JUMP_FIELD(jump_04_mid_len),    JUMP_FIELD(jump_04_mid_h),
      JUMP_FIELD(jump_04_time),    JUMP_FIELD(jump_landing_Speed),
  };
  return fields;
}

#undef JUMP_FIELD

void JumpParament::ReadFields(const nlohmann::json& fields) {
  for (const FloatField& f : FloatFields()) {
    if (auto it = fields.find(f.name); it != fields.end() && it->is_number()) {
      this->*f.field = it->get<float>();
    }
  }
  if (auto it = fields.find("bDebugDrawLine"); it != fields.end() && it->is_boolean()) {
    bDebugDrawLine = it->get<bool>();
  }
  if (auto it = fields.find("bUseLandingPos"); it != fields.end() && it->is_boolean()) {
    bUseLandingPos = it->get<bool>();
  }
  // Read last, because the early return below leaves the whole method and would skip any field
  // read after it.
  if (auto it = fields.find("landpos"); it != fields.end() && it->is_array()) {
    // Collected aside and moved in once all points have passed; an empty array therefore clears
    // the list.
    std::vector<vorta::Vector3> points;
    for (const auto& p : *it) {
      if (!p.is_array() || p.size() != 3 || !p[0].is_number() || !p[1].is_number() ||
          !p[2].is_number()) {
        return;  // a malformed list keeps the old one whole
      }
      points.emplace_back(p[0].get<float>(), p[1].get<float>(), p[2].get<float>());
    }
    landpos = std::move(points);
  }
}

void JumpParament::WriteFields(nlohmann::json& fields) const {
  for (const FloatField& f : FloatFields()) fields[f.name] = this->*f.field;
  fields["bDebugDrawLine"] = bDebugDrawLine;
  fields["bUseLandingPos"] = bUseLandingPos;
  // An explicit array, so that an empty landpos is written as [] and not as null, which ReadFields
  // would ignore.
  nlohmann::json points = nlohmann::json::array();
  for (const vorta::Vector3& p : landpos) points.push_back({p.x, p.y, p.z});
  fields["landpos"] = std::move(points);
}
