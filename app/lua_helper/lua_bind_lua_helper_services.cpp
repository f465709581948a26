/*
 * Binds LuaHelper's notification, store and partner sign-in calls. These are mostly direct
 * pointers to the C++ statics; lambdas appear where a call has several forms. Both forms of
 * AddNotifications end in the same integer call, the double form going through NotificationSeconds
 * first. The binding function is handed to the registry at the end and runs when a state is bound.
 */
#include "app/lua_helper/lua_bind_lua_helper_services.h"

#include <cstdint>
#include <string>
#include <utility>

#include "app/lua_helper/lua_helper.h"
#include "engine/lua/binder.h"

namespace {

using vorta::lua::LuaFunction;
using vorta::lua::LuaState;

// Uses the same type and table name as the other LuaHelper binders, so these functions join the
// existing table.
void BindLuaHelperServices(LuaState& state) {
  using H = LuaHelper;
  vorta::lua::ClassBinder<LuaHelper>(state, "LuaHelper")
      // local notifications
      .Static("InitNotification", &H::InitNotification)
      // A Lua number takes the double form, checked before it becomes whole seconds; a boxed
      // 64-bit integer the integer form.
      .Static(
          "AddNotifications",
          [](double seconds, std::string title, std::string subtitle, std::string content,
             std::string iconId, std::string smallIconId) {
            // NotificationSeconds must come first: converting a double that is out of range or not
            // a number straight to an integer is undefined in C++.
            return H::AddNotifications(H::NotificationSeconds(seconds), std::move(title),
                                       std::move(subtitle), std::move(content), std::move(iconId),
                                       std::move(smallIconId));
          },
          [](int64_t seconds, std::string title, std::string subtitle, std::string content,
             std::string iconId, std::string smallIconId) {
            // The strings are parameters held by value, so they can be moved on without touching
            // anything the script holds.
            return H::AddNotifications(seconds, std::move(title), std::move(subtitle),
                                       std::move(content), std::move(iconId),
                                       std::move(smallIconId));
          })
      .Static("RemoveNotifications", &H::RemoveNotifications)
      .Static("ClearAllNotifications", &H::ClearAllNotifications)
      .Static("AddNotificationReceivedCallback", &H::AddNotificationReceivedCallback)
      .Static("RemoveNotificationReceivedCallback", &H::RemoveNotificationReceivedCallback)
      // store
      .Static("InitIAP", &H::InitIAP)
      .Static(
          "BuyPoint", [](int32_t index) { H::BuyPoint(index); },
          [](int32_t index, std::string accountId) { H::BuyPoint(index, std::move(accountId)); })
      .Static("ConsumeProduct", &H::ConsumeProduct)
      // partner sign-in
      .Static("InitMalaysiaSDK", &H::InitMalaysiaSDK)
      .Static("RegisterMalaysiaAccount", &H::RegisterMalaysiaAccount)
      .Static("LoginMalaysiaSDK", &H::LoginMalaysiaSDK)
      .Static("LogoutMalaysiaSDK", &H::LogoutMalaysiaSDK)
      .Static("CallApiMalaysiaSDK", &H::CallApiMalaysiaSDK);
}

}  // namespace

// Registers under a name of its own beside the other LuaHelper entries; nothing is bound by this
// call itself.
void RegisterLuaHelperServiceBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("LuaHelper services", &BindLuaHelperServices);
}
