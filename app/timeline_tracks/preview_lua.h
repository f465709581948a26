#pragma once
// Types that authored content names for its authoring-time previews. They have no fields and do
// nothing in the client; they exist so that content referring to them loads.
#include "engine/core/component.h"

// A behaviour component (created by type name from templates).
class PreviewDoLuaString : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("PreviewDoLuaString")
};

// A plain class.
class PreviewTimeLineLuaCallFunction {};
