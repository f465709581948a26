#pragma once
// The platform's local-notification service, as a headless stand-in: channels, notifications
// scheduled for a fire time, and the ones shown once their time came. Nothing is ever shown on
// a screen; PostDue moves the due notifications to the shown list, as the device would when
// their time comes. Tests read back every list and can make the service fail. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text/date_time.h"

namespace vorta {

struct NotificationChannel {
  std::string id;
  std::string name;
  std::string description;
  // none 0, low 2, default 3, high 4
  int importance = 3;
  bool canBypassDoNotDisturb = false;
  bool canShowBadge = true;
  bool enableLights = false;
  bool enableVibration = false;
  std::vector<int64_t> vibrationPattern;
  // secret -1, private 0, public 1
  int lockScreenVisibility = 0;
};

struct LocalNotification {
  std::string title;
  std::string text;
  std::string smallIcon;
  std::string largeIcon;
  DateTime fireTime;
};

struct ScheduledNotification {
  int32_t id = 0;
  std::string channelId;
  LocalNotification notification;
};

class LocalNotifications {
 public:
  static void Initialize();
  static int InitializeCount();

  // A channel with the id of an earlier one replaces it.
  static void RegisterChannel(NotificationChannel channel);
  static const std::vector<NotificationChannel>& Channels();
  // The channel with that id; null when none.
  static const NotificationChannel* FindChannel(std::string_view id);

  // Schedules the notification on the channel and returns the id the service gives it
  // (positive, never reused).
  static int32_t Schedule(LocalNotification notification, std::string_view channelId);
  // Cancels that notification, scheduled or shown; an unknown id does nothing.
  static void Cancel(int32_t id);
  // Cancels every notification, scheduled or shown.
  static void CancelAll();

  static const std::vector<ScheduledNotification>& Scheduled();
  static const std::vector<ScheduledNotification>& Shown();
  // Shows every scheduled notification whose fire time is not after `now` (local time, as the
  // fire times are); returns how many.
  static int PostDue(const DateTime& now);

  // While a message is set every call above but the list reads throws InvalidOperationError
  // with it and changes nothing; "" clears it (tests).
  static void SetFailure(std::string message);

  // No channels, no notifications, ids from 1 again, no failure (tests).
  static void Reset();
};

}  // namespace vorta
