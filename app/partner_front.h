#pragma once
// PartnerFront: the partner sign-in front (PwNuvSDKStatic) that LuaHelper forwards partner
// requests to; services/ implements it; the client installs that implementation once at start
// (tests install fakes). Each call with a callback replaces the front's one Lua callback,
// which receives the request's result later, on the main thread. With nothing installed the
// partner calls do nothing. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/lua/ref.h"

namespace artifact {

class PartnerFront {
 public:
  // Request codes of the partner SDK (PwNuvSDKManage).
  static constexpr int32_t REQ_CODE_LOGOUT = 4001;
  static constexpr int32_t REQ_CODE_BIND_ACCOUNT = 4002;
  static constexpr int32_t REQ_CODE_LOGIN = 4003;
  static constexpr int32_t REQ_CODE_NEWS_OF_TODAY = 4004;
  static constexpr int32_t REQ_CODE_PROMO_OF_TODAY = 4005;
  static constexpr int32_t REQ_CODE_REMINDER = 4006;
  static constexpr int32_t REQ_CODE_RESERVED = 4007;

  virtual ~PartnerFront() = default;

  // The installed implementation, or null.
  static PartnerFront* Current() { return InstalledSlot().get(); }
  // Replaces the installed implementation; null uninstalls it.
  static void Install(std::unique_ptr<PartnerFront> front) { InstalledSlot() = std::move(front); }

  virtual void Init(bool showCloseButton, bool popUpMode) = 0;
  virtual void Register(vorta::lua::LuaFunction callback) = 0;
  // The password is the player's secret: an implementation neither logs nor keeps it.
  virtual void Login(std::string account, std::string password,
                     vorta::lua::LuaFunction callback) = 0;
  virtual void CallApi(int32_t code, vorta::lua::LuaFunction callback) = 0;

 private:
  static std::unique_ptr<PartnerFront>& InstalledSlot() {
    static std::unique_ptr<PartnerFront> installed;
    return installed;
  }
};

}  // namespace artifact
