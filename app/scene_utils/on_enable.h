#pragma once
// OnEnable: a behaviour that answers whether something counts as enabled, by its kind: its own
// enabled flag, its scene object's own active flag, or the field `enable`. Timeline conditions
// read it.
// OnEnableCallBack: runs an action once at the next enable.
#include <functional>

#include "engine/core/component.h"

class OnEnable : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("OnEnable")

  enum class OnEnableTypes : int32_t { Value = 0, Enabled = 1, Active = 2 };

  OnEnableTypes OnEnableType = OnEnableTypes::Value;
  bool enable = false;

  // Enabled: this component's enabled flag. Active: its scene object's own active flag (its
  // parents not counted). Value and any other kind: `enable`.
  bool IsEnable() const;

  void ReadFields(const nlohmann::json& fields) override;
  void WriteFields(nlohmann::json& fields) const override;
};

class OnEnableCallBack : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("OnEnableCallBack")

  // Run once when the component is enabled, then cleared; cleared unrun when it is disabled or
  // destroyed. Set while disabled, it runs at the next enable.
  std::function<void()> CallBack;

  void OnEnabled() override;
  void OnDisabled() override { CallBack = nullptr; }
  void OnDestroyed() override { CallBack = nullptr; }
};
