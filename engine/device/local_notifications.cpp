/*
 * Holds channels and notifications in one shared state, where a notification moves from the
 * scheduled list to the shown list in PostDue and leaves either by cancellation. The service has
 * no clock: time advances only through the value passed to PostDue. Operations that alter these
 * lists call ThrowIfFailing first, so a failure changes nothing, while SetFailure and Reset skip
 * it so that a failure can be lifted.
 */
#include "engine/device/local_notifications.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "engine/types/errors.h"

namespace vorta {
namespace {

struct State {
  int initializeCount = 0;
  std::vector<NotificationChannel> channels;
  std::vector<ScheduledNotification> scheduled;
  std::vector<ScheduledNotification> shown;
  int32_t lastId = 0;
  std::string failure;
};

State& S() {
  static State s;
  return s;
}

void ThrowIfFailing() {
  if (!S().failure.empty()) throw InvalidOperationError(S().failure);
}

void EraseId(std::vector<ScheduledNotification>& list, int32_t id) {
  std::erase_if(list, [id](const ScheduledNotification& n) { return n.id == id; });
}

}  // namespace

void LocalNotifications::Initialize() {
  ThrowIfFailing();
  ++S().initializeCount;
}

int LocalNotifications::InitializeCount() { return S().initializeCount; }

void LocalNotifications::RegisterChannel(NotificationChannel channel) {
  ThrowIfFailing();
  auto& channels = S().channels;
  auto same = std::find_if(channels.begin(), channels.end(),
                           [&](const NotificationChannel& c) { return c.id == channel.id; });
  // Replacing in place keeps the channel's position and leaves one entry per id, so FindChannel's
  // first match is the only one.
  if (same != channels.end()) {
    *same = std::move(channel);
  } else {
    channels.push_back(std::move(channel));
  }
}

const std::vector<NotificationChannel>& LocalNotifications::Channels() { return S().channels; }

// The pointer leads into the channel list; registering another channel may reallocate the list and
// invalidate it.
const NotificationChannel* LocalNotifications::FindChannel(std::string_view id) {
  for (const NotificationChannel& c : S().channels) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

int32_t LocalNotifications::Schedule(LocalNotification notification, std::string_view channelId) {
  ThrowIfFailing();
  // Tested before the increment, which would overflow. Counting starts at 0, so the first id is 1,
  // and cancelling does not give an id back.
  if (S().lastId == INT32_MAX) throw InvalidOperationError("no notification ids left");
  const int32_t id = ++S().lastId;
  S().scheduled.push_back({id, std::string(channelId), std::move(notification)});
  return id;
}

void LocalNotifications::Cancel(int32_t id) {
  ThrowIfFailing();
  EraseId(S().scheduled, id);
  EraseId(S().shown, id);
}

void LocalNotifications::CancelAll() {
  ThrowIfFailing();
  S().scheduled.clear();
  S().shown.clear();
}

const std::vector<ScheduledNotification>& LocalNotifications::Scheduled() { return S().scheduled; }
const std::vector<ScheduledNotification>& LocalNotifications::Shown() { return S().shown; }

int LocalNotifications::PostDue(const DateTime& now) {
  ThrowIfFailing();
  auto& scheduled = S().scheduled;
  // Waiting notifications go to the front and due ones to the back, each group in its existing
  // order. With now at 10, fire times 5, 20, 10 become 20 | 5, 10, and the count is 2.
  auto due = std::stable_partition(
      scheduled.begin(), scheduled.end(),
      [&](const ScheduledNotification& n) { return now < n.notification.fireTime; });
  const int count = static_cast<int>(scheduled.end() - due);
  std::move(due, scheduled.end(), std::back_inserter(S().shown));
  scheduled.erase(due, scheduled.end());
  return count;
}

void LocalNotifications::SetFailure(std::string message) { S().failure = std::move(message); }

void LocalNotifications::Reset() { S() = State(); }

}  // namespace vorta
