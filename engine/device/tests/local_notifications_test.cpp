/*
 * Follows notifications through the static LocalNotifications store: Schedule adds them, PostDue
 * moves those that are due from the scheduled list to the shown list, and the cancel calls remove
 * them. Channels and a simulated failure are covered as well. Time is passed to PostDue as an
 * argument, so the order test never waits for a real clock.
 */
#include "engine/device/local_notifications.h"

#include <gtest/gtest.h>

#include "engine/text/date_time.h"
#include "engine/types/errors.h"

namespace {

using vorta::DateTime;
using vorta::LocalNotifications;

// The store is static, so it is reset on both sides of a test to keep schedules, channels and a
// set failure from leaking.
class LocalNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override { LocalNotifications::Reset(); }
  void TearDown() override { LocalNotifications::Reset(); }

  // Returns the new notification's id. The channel need not be registered first: the order test
  // schedules on "ch" without ever registering it.
  static int32_t At(const DateTime& when, const char* text) {
    vorta::LocalNotification n;
    n.text = text;
    n.fireTime = when;
    return LocalNotifications::Schedule(n, "ch");
  }
};

TEST_F(LocalNotificationsTest, DueNotificationsAreShownInOrderAndIdsAreNeverReused) {
  const DateTime t0 = *DateTime::FromParts(2030, 1, 1, 12, 0, 0);
  const DateTime t1 = *t0.AddTicks(10 * DateTime::kTicksPerSecond);
  const int32_t late = At(t1, "late");
  const int32_t early = At(t0, "early");
  const int32_t also = At(t0, "also");

  // One tick before the fire time nothing is due yet.
  EXPECT_EQ(LocalNotifications::PostDue(*t0.AddTicks(-1)), 0);
  EXPECT_EQ(LocalNotifications::PostDue(t0), 2);  // a fire time equal to now is due
  ASSERT_EQ(LocalNotifications::Shown().size(), 2u);
  // These two share a fire time, so they appear in the order they were scheduled. The later one
  // was scheduled first but stays behind, which shows that fire time decides what is posted.
  EXPECT_EQ(LocalNotifications::Shown()[0].id, early);
  EXPECT_EQ(LocalNotifications::Shown()[1].id, also);
  ASSERT_EQ(LocalNotifications::Scheduled().size(), 1u);
  EXPECT_EQ(LocalNotifications::Scheduled()[0].id, late);

  // Cancel works on both lists: this id is already shown, the next one is still scheduled.
  LocalNotifications::Cancel(early);
  LocalNotifications::Cancel(late);
  EXPECT_EQ(LocalNotifications::Shown().size(), 1u);
  EXPECT_TRUE(LocalNotifications::Scheduled().empty());
  EXPECT_GT(At(t0, "next"), also);  // cancelled ids are not given again
}

TEST_F(LocalNotificationsTest, SameChannelIdReplacesAndFailuresChangeNothing) {
  vorta::NotificationChannel c;
  c.id = "ch";
  c.description = "first";
  LocalNotifications::RegisterChannel(c);
  c.description = "second";
  LocalNotifications::RegisterChannel(c);
  ASSERT_EQ(LocalNotifications::Channels().size(), 1u);
  EXPECT_EQ(LocalNotifications::FindChannel("ch")->description, "second");
  EXPECT_EQ(LocalNotifications::FindChannel("other"), nullptr);

  // Scheduled before the failure is set, so there is one entry whose survival can be checked after
  // the failing calls.
  const int32_t id = At(DateTime::Now(), "x");
  LocalNotifications::SetFailure("down");
  EXPECT_THROW(LocalNotifications::Initialize(), vorta::InvalidOperationError);
  EXPECT_THROW(At(DateTime::Now(), "y"), vorta::InvalidOperationError);
  EXPECT_THROW(LocalNotifications::Cancel(id), vorta::InvalidOperationError);
  EXPECT_THROW(LocalNotifications::CancelAll(), vorta::InvalidOperationError);
  // The failed calls left no trace: no initialization was counted, "y" was not added and "x" was
  // not removed.
  EXPECT_EQ(LocalNotifications::InitializeCount(), 0);
  EXPECT_EQ(LocalNotifications::Scheduled().size(), 1u);
  LocalNotifications::SetFailure("");
  LocalNotifications::CancelAll();
  EXPECT_TRUE(LocalNotifications::Scheduled().empty());
}

}  // namespace
