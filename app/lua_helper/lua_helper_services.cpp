// LuaHelper: local notifications, and the store and partner calls that go to their fronts.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/lua_helper/lua_helper.h"
#include "app/partner_front.h"
#include "app/store_front.h"
#include "engine/device/local_notifications.h"
#include "engine/log/engine_log.h"
#include "engine/tasks/enumerator.h"
#include "engine/text/date_time.h"
#include "engine/types/errors.h"

// Passes script calls on to three services: the engine's local notifications, the store front and
// the partner front. A delay given as a double can go through NotificationSeconds, which checks it
// and cuts it to whole seconds; AddNotifications then turns seconds into an absolute fire time and
// schedules on the channel that InitNotification registers. Store and partner calls look up the
// current front at the time of the call and give it their arguments and Lua callbacks. Without a
// front, a store call logs an error and a partner call does nothing, so a script gets no callback
// from here in either case.
std::vector<vorta::lua::LuaFunction> LuaHelper::onNotificationReceivedCallback;

namespace {

// Both range checks end here, so a double and an integer delay fail with the same message. Being
// noreturn, it lets a caller carry on after the check with a value known to be in range.
[[noreturn]] void DelayOutOfRange() {
  throw vorta::ArgumentError("seconds from now must lie within 0 and " +
                                 std::to_string(LuaHelper::kMaxNotificationSeconds),
                             "seconds");
}

}  // namespace

// --- local notifications ---

void LuaHelper::InitNotification() {
  vorta::LocalNotifications::Initialize();
  vorta::NotificationChannel channel;
  // AddNotifications schedules on the same ChannelId, so the id registered here and the one used
  // there must stay equal.
  channel.id = ChannelId;
  channel.name = ChannelId;
  channel.description = "Generic notifications";
  channel.importance = 3;
  channel.canBypassDoNotDisturb = false;
  channel.canShowBadge = false;
  channel.enableLights = false;
  channel.enableVibration = false;
  channel.lockScreenVisibility = 0;
  vorta::LocalNotifications::RegisterChannel(std::move(channel));
  // Set last, so the flag stays as it was if initialising or registering the channel throws.
  initNotification = true;
}

// The range is tested before the fraction is dropped: 2.9 gives 2 and 0.5 gives 0, but -0.5 throws
// although the cast alone would make it 0.
int64_t LuaHelper::NotificationSeconds(double seconds) {
  // Written so that NaN fails too.
  if (!(seconds >= 0 && seconds <= static_cast<double>(kMaxNotificationSeconds))) {
    DelayOutOfRange();
  }
  return static_cast<int64_t>(seconds);
}

int32_t LuaHelper::AddNotifications(int64_t seconds, std::string title, std::string /*subtitle*/,
                                    std::string content, std::string iconId,
                                    std::string smallIconId) {
  // An integer delay can arrive without passing NotificationSeconds, so the range is tested again,
  // ahead of the multiplication that turns seconds into ticks.
  if (seconds < 0 || seconds > kMaxNotificationSeconds) DelayOutOfRange();
  std::optional<vorta::DateTime> fireTime =
      vorta::DateTime::Now().AddTicks(seconds * vorta::DateTime::kTicksPerSecond);
  // A delay within the limit can still give no date when the clock is near the end of the
  // calendar, hence a second error for the same argument.
  if (!fireTime) {
    throw vorta::ArgumentError("the fire time lies beyond the calendar", "seconds");
  }
  vorta::LocalNotification notification;
  notification.title = std::move(title);
  notification.text = std::move(content);
  notification.smallIcon = std::move(smallIconId);
  notification.largeIcon = std::move(iconId);
  notification.fireTime = *fireTime;
  return vorta::LocalNotifications::Schedule(std::move(notification), ChannelId);
}

void LuaHelper::RemoveNotifications(int32_t id) { vorta::LocalNotifications::Cancel(id); }

void LuaHelper::ClearAllNotifications() { vorta::LocalNotifications::CancelAll(); }

void LuaHelper::AddNotificationReceivedCallback(const vorta::lua::LuaFunction&) {}

void LuaHelper::RemoveNotificationReceivedCallback(const vorta::lua::LuaFunction&) {}

vorta::Enumerator LuaHelper::InitAuthorizationRequest() { co_return; }

// --- store ---

namespace {

// Returns null after logging, so a caller must test the result before using it. The front is
// looked up anew on each call instead of being kept.
artifact::StoreFront* StoreOrLog() {
  artifact::StoreFront* front = artifact::StoreFront::Current();
  if (front == nullptr) vorta::EngineLog::Error(artifact::StoreFront::kNoStoreFunction);
  return front;
}

}  // namespace

void LuaHelper::InitIAP(vorta::lua::LuaFunction success, vorta::lua::LuaFunction fail,
                        std::vector<std::string> productNames, std::string publicKey,
                        vorta::lua::LuaFunction querySuccess) {
  if (artifact::StoreFront* front = StoreOrLog()) {
    front->Init(std::move(success), std::move(fail), std::move(productNames), std::move(publicKey),
                std::move(querySuccess));
  }
}

// The index crosses as an integer, so the front's integer reads and formats see a whole number.
void LuaHelper::BuyPoint(int32_t index) {
  if (artifact::StoreFront* front = StoreOrLog()) {
    front->BuyPoint({vorta::lua::Value::Integer(index)});
  }
}

void LuaHelper::BuyPoint(int32_t index, std::string accountId) {
  if (artifact::StoreFront* front = StoreOrLog()) {
    // The front receives a plain list of values, so position carries the meaning: the index stays
    // first and the account id follows it.
    front->BuyPoint({vorta::lua::Value::Integer(index), vorta::lua::Value(std::move(accountId))});
  }
}

void LuaHelper::ConsumeProduct(std::string productId) {
  if (artifact::StoreFront* front = StoreOrLog()) front->ConsumeProduct(std::move(productId));
}

// --- partner ---

void LuaHelper::InitMalaysiaSDK(bool showCloseButton, bool popUpMode) {
  if (artifact::PartnerFront* front = artifact::PartnerFront::Current()) {
    front->Init(showCloseButton, popUpMode);
  }
}

void LuaHelper::RegisterMalaysiaAccount(vorta::lua::LuaFunction callback) {
  if (artifact::PartnerFront* front = artifact::PartnerFront::Current()) {
    front->Register(std::move(callback));
  }
}

void LuaHelper::LoginMalaysiaSDK(std::string account, std::string password,
                                 vorta::lua::LuaFunction callback) {
  if (artifact::PartnerFront* front = artifact::PartnerFront::Current()) {
    front->Login(std::move(account), std::move(password), std::move(callback));
  }
}

void LuaHelper::LogoutMalaysiaSDK(vorta::lua::LuaFunction callback) {
  // Logging out is an ordinary API call with a fixed request code, so it shares the check for a
  // missing front in CallApiMalaysiaSDK.
  CallApiMalaysiaSDK(artifact::PartnerFront::REQ_CODE_LOGOUT, std::move(callback));
}

void LuaHelper::CallApiMalaysiaSDK(int32_t code, vorta::lua::LuaFunction callback) {
  if (artifact::PartnerFront* front = artifact::PartnerFront::Current()) {
    front->CallApi(code, std::move(callback));
  }
}
