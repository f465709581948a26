// LuaHelper's notification, store and partner calls, driven from Lua through the real
// bindings, against the notification stand-in and fake fronts.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/config/project_setting.h"
#include "app/lua_bindings.h"
#include "app/lua_helper/lua_helper.h"
#include "app/partner_front.h"
#include "app/store_front.h"
#include "app/tests/support/test_support.h"
#include "engine/device/local_notifications.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/tasks/enumerator.h"
#include "engine/text/date_time.h"
#include "testing/log_capture.h"

namespace {

using vorta::LocalNotifications;
using vorta::lua::LuaFunction;
using vorta::lua::Value;

// Record of what the fake store received. It lives in the fixture and not in the fake, because the
// fake is handed over to StoreFront::Install and a test then has no handle on it.
struct StoreCalls {
  // Counts the Init calls. The other Init fields hold the latest call alone, so this count is what
  // tells a second Init from the first, or a refused call from an accepted one.
  int inits = 0;
  LuaFunction success, fail, querySuccess;
  std::vector<std::string> productNames;
  std::string publicKey;
  // One inner vector per BuyPoint call, in call order. Its length shows how many values Lua
  // passed, so BuyPoint(2) leaves one value and BuyPoint(2, 'acc-7') leaves two.
  std::vector<std::vector<Value>> buys;
  std::vector<std::string> consumed;
};

// Store front that records its calls and acts on none of them. It writes through a pointer it does
// not own, so the StoreCalls must outlive the installed fake.
class FakeStore : public artifact::StoreFront {
 public:
  explicit FakeStore(StoreCalls* calls) : calls_(calls) {}
  // Overwrites the arguments of an earlier Init, including with absent callbacks and empty lists,
  // so checks after a second Init see nothing left over from the first.
  void Init(LuaFunction success, LuaFunction fail, std::vector<std::string> productNames,
            std::string publicKey, LuaFunction querySuccess) override {
    ++calls_->inits;
    calls_->success = std::move(success);
    calls_->fail = std::move(fail);
    calls_->productNames = std::move(productNames);
    calls_->publicKey = std::move(publicKey);
    calls_->querySuccess = std::move(querySuccess);
  }
  void BuyPoint(std::vector<Value> args) override { calls_->buys.push_back(std::move(args)); }
  void ConsumeProduct(std::string productId) override {
    calls_->consumed.push_back(std::move(productId));
  }

 private:
  StoreCalls* calls_;
};

// One partner call as the front received it.
struct PartnerCall {
  // Tells which method made the entry. Fields that method does not take keep neutral values, such
  // as code 0 for a Login.
  std::string what;  // "Init", "Register", "Login" or "CallApi"
  bool showCloseButton = false, popUpMode = false;
  std::string account, password;
  int32_t code = 0;
  LuaFunction callback;
};

// Partner front that appends its calls, whatever their method, to one shared vector. That keeps
// the order across methods, so a test can address a call by its position. The vector is not owned
// and must outlive the fake.
class FakePartner : public artifact::PartnerFront {
 public:
  explicit FakePartner(std::vector<PartnerCall>* calls) : calls_(calls) {}
  void Init(bool showCloseButton, bool popUpMode) override {
    // These entries are filled by position, so the values must follow the field order of
    // PartnerCall. Swapping the two bools there would still compile and would mix up the flags.
    calls_->push_back({"Init", showCloseButton, popUpMode, "", "", 0, {}});
  }
  void Register(LuaFunction callback) override {
    calls_->push_back({"Register", false, false, "", "", 0, std::move(callback)});
  }
  void Login(std::string account, std::string password, LuaFunction callback) override {
    calls_->push_back(
        {"Login", false, false, std::move(account), std::move(password), 0, std::move(callback)});
  }
  void CallApi(int32_t code, LuaFunction callback) override {
    calls_->push_back({"CallApi", false, false, "", "", code, std::move(callback)});
  }

 private:
  std::vector<PartnerCall>* calls_;
};

class LuaHelperServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaHelper::ResetStatics();
    LocalNotifications::Reset();
    // Starts without a front, so the tests for the missing front need no setup; the others call
    // InstallStore or InstallPartner themselves.
    artifact::StoreFront::Install(nullptr);
    artifact::PartnerFront::Install(nullptr);
    vorta::lua::BindingRegistry registry;
    RegisterAppBindings(registry);
    // Must come before the first chunk runs: it is what makes the LuaHelper and Int64 tables
    // reachable from Lua.
    state.Bind(registry);
  }

  // Removes the fakes while the fixture's members still exist, since the fakes point into store
  // and partner. Left installed, they would hold dangling pointers once the fixture is destroyed.
  void TearDown() override {
    artifact::StoreFront::Install(nullptr);
    artifact::PartnerFront::Install(nullptr);
    LocalNotifications::Reset();
  }

  // Evaluates one expression by running it as a return statement, and gives its first result, or a
  // default Value if there is none. Globals set by earlier chunks are visible; locals are not. A
  // Lua error is not caught here and fails the test.
  Value Eval(const std::string& expression) {
    auto results = state.DoString("return " + expression);
    return results.empty() ? Value() : results.front();
  }
  // The message of the Lua error the chunk raises; "" when it raises none.
  std::string ErrorOf(const std::string& chunk) {
    // Catches LuaError alone, so another kind of exception escapes and fails the test and does not
    // count as a proper refusal.
    try {
      state.DoString(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.what();
    }
    return "";
  }

  // Ownership of the fake passes to StoreFront; the record stays with the fixture. Until this is
  // called, store calls from Lua find no front.
  StoreCalls* InstallStore() {
    artifact::StoreFront::Install(std::make_unique<FakeStore>(&store));
    return &store;
  }
  std::vector<PartnerCall>* InstallPartner() {
    artifact::PartnerFront::Install(std::make_unique<FakePartner>(&partner));
    return &partner;
  }

  StoreCalls store;
  std::vector<PartnerCall> partner;
  vorta::lua::LuaState state;
};

constexpr int64_t kTicksPerSecond = vorta::DateTime::kTicksPerSecond;

TEST_F(LuaHelperServicesTest, InitNotificationRegistersTheOneChannel) {
  state.DoString("LuaHelper.InitNotification()");
  EXPECT_TRUE(LuaHelper::initNotification);
  ASSERT_EQ(LocalNotifications::Channels().size(), 1u);
  const vorta::NotificationChannel& c = LocalNotifications::Channels().front();
  // The product name serves as both id and name of the channel, and notifications are later
  // scheduled under that same id.
  const std::string product(ProjectSetting::ProductName());
  EXPECT_EQ(c.id, product);
  EXPECT_EQ(c.name, product);
  EXPECT_EQ(c.description, "Generic notifications");
  EXPECT_EQ(c.importance, 3);
  EXPECT_FALSE(c.canBypassDoNotDisturb);
  EXPECT_FALSE(c.canShowBadge);
  EXPECT_FALSE(c.enableLights);
  EXPECT_FALSE(c.enableVibration);
  EXPECT_TRUE(c.vibrationPattern.empty());
  EXPECT_EQ(c.lockScreenVisibility, 0);

  // Again: the same channel registered once more, still one.
  state.DoString("LuaHelper.InitNotification()");
  // A count of 2 shows that the second call reached the service again and was not skipped because
  // initNotification was already true. The single channel shows that registering the same id does
  // not add another.
  EXPECT_EQ(LocalNotifications::InitializeCount(), 2);
  EXPECT_EQ(LocalNotifications::Channels().size(), 1u);
}

TEST_F(LuaHelperServicesTest, ZeroSecondsSchedulesNowAndTheIdCancelsIt) {
  state.DoString("LuaHelper.InitNotification()");
  // The clock is read before and after the call, because the exact moment of scheduling is
  // unknown. The fire time must lie between the two readings, ends included.
  const vorta::DateTime before = vorta::DateTime::Now();
  // The id is a Lua global on purpose: later chunks and Eval need it, and a local would end with
  // this chunk.
  state.DoString("id = LuaHelper.AddNotifications(0, 'Title', 'Sub', 'Body', 'big', 'small')");
  const vorta::DateTime after = vorta::DateTime::Now();

  ASSERT_EQ(LocalNotifications::Scheduled().size(), 1u);
  // Refers to the entry in the scheduled list, so it is read before PostDue, which takes due
  // entries out of that list.
  const vorta::ScheduledNotification& n = LocalNotifications::Scheduled().front();
  EXPECT_EQ(Eval("id").AsInteger(), n.id);
  EXPECT_EQ(n.channelId, std::string(ProjectSetting::ProductName()));
  EXPECT_EQ(n.notification.title, "Title");
  EXPECT_EQ(n.notification.text, "Body");
  EXPECT_EQ(n.notification.largeIcon, "big");
  EXPECT_EQ(n.notification.smallIcon, "small");
  EXPECT_LE(before, n.notification.fireTime);
  EXPECT_LE(n.notification.fireTime, after);

  // Due at once: shown, and the id cancels the shown one.
  EXPECT_EQ(LocalNotifications::PostDue(vorta::DateTime::Now()), 1);
  ASSERT_EQ(LocalNotifications::Shown().size(), 1u);
  state.DoString("LuaHelper.RemoveNotifications(id)");
  EXPECT_TRUE(LocalNotifications::Shown().empty());
  EXPECT_TRUE(LocalNotifications::Scheduled().empty());
}

TEST_F(LuaHelperServicesTest, LaterNotificationsWaitAndCancel) {
  const vorta::DateTime before = vorta::DateTime::Now();
  // Scheduling does not need InitNotification; a boxed 64-bit delay is taken as well.
  state.DoString(
      "a = LuaHelper.AddNotifications(60, 't', '', 'x', 'i', 's')\n"
      "b = LuaHelper.AddNotifications(Int64.New(315360000), 't', '', 'y', 'i', 's')\n"
      "c = LuaHelper.AddNotifications(1.9, 't', '', 'z', 'i', 's')");
  const vorta::DateTime after = vorta::DateTime::Now();
  ASSERT_EQ(LocalNotifications::Scheduled().size(), 3u);
  const auto& list = LocalNotifications::Scheduled();
  EXPECT_NE(list[0].id, list[1].id);
  EXPECT_NE(list[1].id, list[2].id);
  // The limit is 315360000 seconds, that is 3650 days of 86400 seconds. The second notification
  // uses exactly this delay, which shows that the upper bound itself is accepted.
  const int64_t tenYears = LuaHelper::kMaxNotificationSeconds * kTicksPerSecond;
  EXPECT_GE(list[1].notification.fireTime.Ticks(), before.Ticks() + tenYears);
  EXPECT_LE(list[1].notification.fireTime.Ticks(), after.Ticks() + tenYears);
  // A delay of 1.9 is cut to 1 second, so the fire time is at most one second after the later
  // clock reading. Keeping the fraction or rounding up to 2 would land beyond that.
  EXPECT_LE(list[2].notification.fireTime.Ticks(), after.Ticks() + kTicksPerSecond);  // whole

  // The shortest delay is one second, so nothing is due yet and all three stay scheduled.
  EXPECT_EQ(LocalNotifications::PostDue(vorta::DateTime::Now()), 0);
  state.DoString("LuaHelper.RemoveNotifications(a)");
  ASSERT_EQ(LocalNotifications::Scheduled().size(), 2u);
  // With the first entry gone, the front is the second one, which proves that the id picked out
  // the right notification and not just some entry.
  EXPECT_EQ(LocalNotifications::Scheduled().front().notification.text, "y");
  state.DoString("LuaHelper.RemoveNotifications(12345)");  // unknown: nothing happens
  EXPECT_EQ(LocalNotifications::Scheduled().size(), 2u);
}

TEST_F(LuaHelperServicesTest, ClearAllNotificationsCancelsScheduledAndShown) {
  state.DoString(
      "LuaHelper.InitNotification()\n"
      "LuaHelper.AddNotifications(0, 't', '', 'now', 'i', 's')\n"
      "LuaHelper.AddNotifications(3600, 't', '', 'later', 'i', 's')");
  // Moves the due notification to the shown list, so that the clear below has one entry of each
  // kind to remove.
  LocalNotifications::PostDue(vorta::DateTime::Now());
  ASSERT_EQ(LocalNotifications::Shown().size(), 1u);
  ASSERT_EQ(LocalNotifications::Scheduled().size(), 1u);
  state.DoString("LuaHelper.ClearAllNotifications()");
  EXPECT_TRUE(LocalNotifications::Shown().empty());
  EXPECT_TRUE(LocalNotifications::Scheduled().empty());
  EXPECT_EQ(LocalNotifications::Channels().size(), 1u);  // the channel stays
}

TEST_F(LuaHelperServicesTest, ReceivedCallbacksAreAcceptedAndChangeNothing) {
  state.DoString(
      "LuaHelper.InitNotification()\n"
      "calls = 0\n"
      "local f = function() calls = calls + 1 end\n"
      "LuaHelper.AddNotificationReceivedCallback(f)\n"
      "LuaHelper.AddNotificationReceivedCallback(nil)\n"
      "LuaHelper.AddNotifications(0, 't', '', 'x', 'i', 's')\n"
      "LuaHelper.RemoveNotificationReceivedCallback(f)");
  LocalNotifications::PostDue(vorta::DateTime::Now());
  // The callback was added and a notification was shown, yet the function never ran.
  EXPECT_EQ(Eval("calls").AsInteger(), 0);
  // Adding does not store the function either: the list stays empty, and so removing it has
  // nothing to undo.
  EXPECT_TRUE(LuaHelper::onNotificationReceivedCallback.empty());
  EXPECT_EQ(LocalNotifications::Channels().size(), 1u);
  EXPECT_EQ(LocalNotifications::Shown().size(), 1u);
  // Nil is accepted as a callback, but a value that is neither nil nor a function is refused.
  EXPECT_NE(ErrorOf("LuaHelper.AddNotificationReceivedCallback(5)"), "");
}

TEST_F(LuaHelperServicesTest, BadNotificationInputIsALuaErrorAndSchedulesNothing) {
  // The range applies to the delay as given, before its fraction is cut: -0.5 would become 0 and
  // 315360000.5 would become 315360000, and both would then pass. NaN compares false with
  // everything, so a test written only as "below 0 or above the limit" would let it through. The
  // infinities and 1e300 do not fit a 64-bit integer, and boxed Int64 delays obey the same limits.
  for (const char* call : {
           // delays outside 0 .. ten years
           "LuaHelper.AddNotifications(-1, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(-0.5, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(315360001, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(315360000.5, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(0/0, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(math.huge, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(-math.huge, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(1e300, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(Int64.New(-1), 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(Int64.New('9223372036854775807'), 't', '', 'x', 'i', 's')",
           // wrong types and counts
           "LuaHelper.AddNotifications('60', 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(nil, 't', '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(60, {}, '', 'x', 'i', 's')",
           "LuaHelper.AddNotifications(60, 't', '', 'x', 'i')",
           "LuaHelper.RemoveNotifications('id')",
       }) {
    EXPECT_NE(ErrorOf(call), "") << call;
  }
  // Checked once after the whole loop: none of the refused calls may leave an entry behind.
  EXPECT_TRUE(LocalNotifications::Scheduled().empty());
  EXPECT_NE(ErrorOf("LuaHelper.AddNotifications(-1, 't', '', 'x', 'i', 's')")
                .find("must lie within 0 and 315360000"),
            std::string::npos);
}

TEST_F(LuaHelperServicesTest, ServiceFailuresAreLuaErrors) {
  LocalNotifications::SetFailure("notification service unavailable");
  for (const char* call :
       {"LuaHelper.InitNotification()", "LuaHelper.AddNotifications(0, 't', '', 'x', 'i', 's')",
        "LuaHelper.RemoveNotifications(1)", "LuaHelper.ClearAllNotifications()"}) {
    // The service's own text must reach Lua. A call that raises nothing yields an empty string, in
    // which the text is not found, so that fails here too.
    EXPECT_NE(ErrorOf(call).find("notification service unavailable"), std::string::npos) << call;
  }
  // The flag must not report success when the registration failed.
  EXPECT_FALSE(LuaHelper::initNotification);
  EXPECT_TRUE(LocalNotifications::Channels().empty());
  EXPECT_TRUE(LocalNotifications::Scheduled().empty());
}

TEST_F(LuaHelperServicesTest, AuthorizationRequestEndsInItsFirstStep) {
  vorta::Enumerator task = LuaHelper::InitAuthorizationRequest();
  // The first MoveNext already returns false, so the task finishes without yielding and a caller
  // never has to wait for it.
  EXPECT_FALSE(task.MoveNext());
  EXPECT_TRUE(Eval("LuaHelper.InitAuthorizationRequest == nil").AsBool());  // host only
}

TEST_F(LuaHelperServicesTest, StoreCallsWithoutAFrontLogAndDoNothingElse) {
  testing_support::LogCapture log;
  state.DoString(
      "LuaHelper.InitIAP(function() end, function() end, {'a'}, 'key', function() end)\n"
      "LuaHelper.BuyPoint(2)\n"
      "LuaHelper.BuyPoint(2, 'acc')\n"
      "LuaHelper.ConsumeProduct('gold')");
  // One error per call, with both forms of BuyPoint counted. The total below then shows that
  // nothing else was logged.
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "cashFlowFunction == null"), 4u);
  EXPECT_EQ(log.Entries().size(), 4u);
}

TEST_F(LuaHelperServicesTest, PartnerCallsWithoutAFrontDoNothing) {
  testing_support::LogCapture log;
  state.DoString(
      "LuaHelper.InitMalaysiaSDK(true, false)\n"
      "LuaHelper.RegisterMalaysiaAccount(function() end)\n"
      "LuaHelper.LoginMalaysiaSDK('me', 'pw', function() end)\n"
      "LuaHelper.LogoutMalaysiaSDK(function() end)\n"
      "LuaHelper.CallApiMalaysiaSDK(4004, nil)");
  // Unlike the store calls, partner calls without a front are silent.
  EXPECT_TRUE(log.Entries().empty());
}

TEST_F(LuaHelperServicesTest, BuyPointHandsOverOneOrTwoValues) {
  InstallStore();
  state.DoString("LuaHelper.BuyPoint(2) LuaHelper.BuyPoint(2, 'acc-7')");
  ASSERT_EQ(store.buys.size(), 2u);
  ASSERT_EQ(store.buys[0].size(), 1u);
  // The kind is checked as well as the value, because the front should receive a Lua 2 as an
  // integer and not as a float or as text.
  EXPECT_EQ(store.buys[0][0].kind(), Value::Kind::Integer);
  EXPECT_EQ(store.buys[0][0].AsInteger(), 2);
  ASSERT_EQ(store.buys[1].size(), 2u);
  EXPECT_EQ(store.buys[1][0].kind(), Value::Kind::Integer);
  EXPECT_EQ(store.buys[1][0].AsInteger(), 2);
  EXPECT_EQ(store.buys[1][1].kind(), Value::Kind::Text);
  EXPECT_EQ(store.buys[1][1].AsText(), "acc-7");

  // No value, too many values, and a wrong type in either position are refused before the front is
  // called, so the number of purchases stays at 2.
  for (const char* call : {"LuaHelper.BuyPoint()", "LuaHelper.BuyPoint('two')",
                           "LuaHelper.BuyPoint(2, 'acc', 'extra')", "LuaHelper.BuyPoint(2, {})"}) {
    EXPECT_NE(ErrorOf(call), "") << call;
  }
  EXPECT_EQ(store.buys.size(), 2u);
}

TEST_F(LuaHelperServicesTest, StoreCallsArriveUnchanged) {
  InstallStore();
  state.DoString(
      "ok = function() end fail = function() end inventory = function() end\n"
      "LuaHelper.InitIAP(ok, fail, {'gem_small', 'gem_large'}, 'PUBKEY', inventory)\n"
      "LuaHelper.ConsumeProduct('gem_large')");
  EXPECT_EQ(store.inits, 1);
  // The chunk stored three separate functions as globals, so comparing with them by identity would
  // reveal two callbacks passed in the wrong order.
  EXPECT_TRUE(Value(store.success) == Eval("ok"));
  EXPECT_TRUE(Value(store.fail) == Eval("fail"));
  EXPECT_TRUE(Value(store.querySuccess) == Eval("inventory"));
  EXPECT_EQ(store.productNames, (std::vector<std::string>{"gem_small", "gem_large"}));
  EXPECT_EQ(store.publicKey, "PUBKEY");
  EXPECT_EQ(store.consumed, (std::vector<std::string>{"gem_large"}));

  // Absent callbacks and an empty key reach the front as they are, for it to judge.
  state.DoString("LuaHelper.InitIAP(nil, nil, {}, '', nil)");
  EXPECT_EQ(store.inits, 2);
  EXPECT_FALSE(store.success.IsValid());
  EXPECT_FALSE(store.querySuccess.IsValid());
  EXPECT_TRUE(store.productNames.empty());
  EXPECT_EQ(store.publicKey, "");

  // An explicit nil was accepted above, but leaving out the last argument is an error: the number
  // of arguments counts, not just their values.
  EXPECT_NE(ErrorOf("LuaHelper.InitIAP(ok, fail, {'a'}, 'k')"), "");
  EXPECT_NE(ErrorOf("LuaHelper.InitIAP(ok, 5, {'a'}, 'k', inventory)"), "");
  EXPECT_EQ(store.inits, 2);
}

TEST_F(LuaHelperServicesTest, PartnerCallsArriveUnchanged) {
  InstallPartner();
  state.DoString(
      "cb = function() end\n"
      "LuaHelper.InitMalaysiaSDK(true, false)\n"
      "LuaHelper.RegisterMalaysiaAccount(cb)\n"
      "LuaHelper.LoginMalaysiaSDK('player1', 'p@ss w0rd', cb)\n"
      "LuaHelper.CallApiMalaysiaSDK(4005, cb)\n"
      "LuaHelper.LogoutMalaysiaSDK(cb)\n"
      "LuaHelper.CallApiMalaysiaSDK(4001, cb)\n"
      "LuaHelper.LogoutMalaysiaSDK(nil)");
  ASSERT_EQ(partner.size(), 7u);
  EXPECT_EQ(partner[0].what, "Init");
  EXPECT_TRUE(partner[0].showCloseButton);
  EXPECT_FALSE(partner[0].popUpMode);
  EXPECT_EQ(partner[1].what, "Register");
  EXPECT_TRUE(Value(partner[1].callback) == Eval("cb"));
  EXPECT_EQ(partner[2].what, "Login");
  EXPECT_EQ(partner[2].account, "player1");
  EXPECT_EQ(partner[2].password, "p@ss w0rd");
  EXPECT_TRUE(Value(partner[2].callback) == Eval("cb"));
  // The requests Lua made through CallApi keep their own code; 4005 arrives as it was given.
  EXPECT_EQ(partner[3].code, 4005);
  // Logout is the same request as CallApi(4001).
  for (size_t i : {4u, 5u}) {
    EXPECT_EQ(partner[i].what, "CallApi");
    // Entry 4 comes from LogoutMalaysiaSDK and entry 5 from CallApiMalaysiaSDK(4001). Both must
    // look the same to the front.
    EXPECT_EQ(partner[i].code, artifact::PartnerFront::REQ_CODE_LOGOUT);
    EXPECT_TRUE(Value(partner[i].callback) == Eval("cb"));
  }
  // Compares with the plain number, which also pins REQ_CODE_LOGOUT to 4001. Logging out with nil
  // still sends the request, with an absent callback.
  EXPECT_EQ(partner[6].code, 4001);
  EXPECT_FALSE(partner[6].callback.IsValid());

  // Numbers are not taken as booleans, a string is not taken as a function or a code, and a
  // missing password is not filled in.
  for (const char* call :
       {"LuaHelper.InitMalaysiaSDK(1, 0)", "LuaHelper.RegisterMalaysiaAccount('cb')",
        "LuaHelper.LoginMalaysiaSDK('player1', cb)", "LuaHelper.CallApiMalaysiaSDK('logout', cb)",
        "LuaHelper.LogoutMalaysiaSDK(4001)"}) {
    EXPECT_NE(ErrorOf(call), "") << call;
  }
  EXPECT_EQ(partner.size(), 7u);
}

TEST_F(LuaHelperServicesTest, NoPasswordOrTokenInAnyLogLine) {
  const std::string secret = "s3cret-Pa55";
  const std::string token = "tok-0123456789abcdef";
  // A named object, so that it lasts until the end of the test; a temporary would be gone before
  // the first call.
  app_test::DebugSwitch debug{true};
  testing_support::LogCapture log;
  // Run once without fronts and once with them, since the two paths may log different things.
  auto calls = [&] {
    state.DoString("LuaHelper.LoginMalaysiaSDK('player1', '" + secret + "', function() end)");
    state.DoString("LuaHelper.BuyPoint(1, '" + token + "')");
    // A refused call names types only, never the values.
    const std::string error =
        ErrorOf("LuaHelper.LoginMalaysiaSDK('player1', '" + secret + "', '" + token + "')");
    // Comes first because an empty message would pass the two searches below without proving
    // anything.
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find(secret), std::string::npos) << error;
    EXPECT_EQ(error.find(token), std::string::npos) << error;
  };
  calls();  // no fronts
  InstallPartner();
  InstallStore();
  calls();
  // With no captured lines the loop below would pass without checking a single one.
  EXPECT_FALSE(log.Entries().empty());  // the store call without a front was logged
  for (const std::string& line : log.Messages()) {
    EXPECT_EQ(line.find(secret), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << line;
  }
}

}  // namespace
