#pragma once
// Plain records: one game server of a server list, and one colour template of a colour setting
// data asset.
#include <cstdint>
#include <string>
#include <vector>

#include "app/utils/common_utils.h"
#include "engine/core/math/color.h"

class ServerData {
 public:
  uint16_t Id = 0;
  std::string address;
  int32_t port = 0;
  std::string name;
  uint8_t state = 0;

  // Flags 1, 2 and 3 of state (flag n is bit n - 1).
  bool isRecommend() const { return CommonUtils::GetFlag(state, 1); }
  bool isHot() const { return CommonUtils::GetFlag(state, 2); }
  bool isNew() const { return CommonUtils::GetFlag(state, 3); }
};

class ColorTemplate {
 public:
  int32_t index = 0;
  std::string name;
  std::vector<vorta::Color> colors;
};
