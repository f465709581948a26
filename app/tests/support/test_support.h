#pragma once
// Small helpers shared by the app tests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/debug_log/d.h"

namespace app_test {

// Sets the debug switch for one scope.
class DebugSwitch {
 public:
  explicit DebugSwitch(bool on) : was_(D::IsDebugMode()) { D::SetDebugMode(on); }
  ~DebugSwitch() { D::SetDebugMode(was_); }
  DebugSwitch(const DebugSwitch&) = delete;
  DebugSwitch& operator=(const DebugSwitch&) = delete;

 private:
  bool was_;
};

inline std::vector<uint8_t> Hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

inline std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace app_test
