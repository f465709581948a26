#include "app/scene_utils/on_enable.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/scene_object.h"

bool OnEnable::IsEnable() const {
  switch (OnEnableType) {
    case OnEnableTypes::Enabled: return IsEnabled();
    case OnEnableTypes::Active: return Owner().IsActiveSelf();
    default: return enable;
  }
}

void OnEnable::ReadFields(const nlohmann::json& fields) {
  if (auto it = fields.find("OnEnableType"); it != fields.end() && it->is_number_integer()) {
    OnEnableType = static_cast<OnEnableTypes>(it->get<int32_t>());
  }
  if (auto it = fields.find("enable"); it != fields.end() && it->is_boolean()) {
    enable = it->get<bool>();
  }
}

void OnEnable::WriteFields(nlohmann::json& fields) const {
  fields["OnEnableType"] = static_cast<int32_t>(OnEnableType);
  fields["enable"] = enable;
}

void OnEnableCallBack::OnEnabled() {
  if (!CallBack) return;
  // Cleared before it runs: an action that throws is not run again, and one that sets a new
  // action keeps it.
  std::function<void()> action = std::move(CallBack);
  CallBack = nullptr;
  action();
}
