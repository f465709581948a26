// The error flags, their predicates, the download sizes and the size sink the patch updater
// reports to; and the same names from Lua.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "bundles/asset_bundle_loader.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/asset_system.h"
#include "bundles/settings.h"
#include "engine/log/engine_log.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/lua_state.h"
#include "engine/lua/value.h"
#include "patch/download_size_sink.h"
#include "resources/kr_resource.h"
#include "resources/lua_bindings.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"

namespace {

using vorta::LogLevel;

// The flags, sizes and events under test are static, so they outlive a test. They are reset both
// before and after, which keeps tests independent of their order.
class FlagsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    D::SetDebugMode(true);
    RMS::ResetVersionState();
    KRResource::ResetStatics();
    RMSGlobal::ResetStatics();
    stepper.Start();
  }
  void TearDown() override {
    D::SetDebugMode(false);
    RMS::ResetVersionState();
    KRResource::ResetStatics();
    RMSGlobal::ResetStatics();
  }
  // The two views differ: States is the mask in which flags add up, Last is the single value most
  // recently set. FTPCheckError, for example, gives 8 + 4096 = 4104 in the first and 8 in the
  // second.
  uint32_t States() const { return static_cast<uint32_t>(RMS::VersionStates); }
  uint32_t Last() const { return static_cast<uint32_t>(RMS::versionState); }

  testing_support::LogCapture capture;
  testing_support::FrameStepper stepper;
};

TEST_F(FlagsTest, EachSetterRaisesItsFlagsAndLogsItsName) {
  struct Case {
    void (*setter)();
    const char* name;
    uint32_t added;
    uint32_t last;
  };
  // Five of the setters raise 4096 beside their own bit, but that shared bit does not appear in
  // the last value. ChecksumError raises its bit and leaves the last value alone.
  const Case cases[] = {
      {&RMS::GameVersionError, "GameVersionError", 2, 2},
      {&RMS::ResourceVersionError, "ResourceVersionError", 16384, 16384},
      {&RMS::FTPCheckError, "FTPCheckError", 8 | 4096, 8},
      {&RMS::NetworkError, "NetworkError", 128 | 4096, 128},
      {&RMS::DownloadFileError, "DownloadFileError", 2048 | 4096, 2048},
      {&RMS::RetryCountExceededLimitError, "RetryCountExceededLimitError", 512 | 4096, 512},
      {&RMS::NotSupportedHTTPContnentEncoding, "NotSupportedHTTPContnentEncoding", 1024 | 4096,
       1024},
      {&RMS::LoadCheckError, "LoadCheckError", 16, 16},
      {&RMS::LoadDataError, "LoadDataError", 32, 32},
      {&RMS::SaveDataError, "SaveDataError", 64, 64},
      {&RMS::BusyLoadError, "BusyLoadError", 256, 256},
      {&RMS::ChecksumError, "ChecksumError", 8192, 7},  // 7: the value set before
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RMS::ResetVersionState();
    // No setter in the table writes 7, so finding it afterwards proves that the setter did not
    // touch the field.
    RMS::versionState = static_cast<EVersionState>(7);
    capture.Clear();
    c.setter();
    EXPECT_EQ(States(), c.added);
    EXPECT_EQ(Last(), c.last);
    EXPECT_EQ(capture.Count(LogLevel::Warning, c.name), 1u);
  }
}

TEST_F(FlagsTest, MasksClearAndTestTheRightFlags) {
  RMS::GameVersionError();
  RMS::NetworkError();
  EXPECT_EQ(Last(), 128u);
  // 2 from GameVersionError plus 128 and 4096 from NetworkError.
  EXPECT_EQ(States(), 4226u);
  EXPECT_EQ(RMS::VersionStatesCode(), 4226);
  EXPECT_TRUE(KRResource::IsNetworkError());
  EXPECT_TRUE(KRResource::IsDownloadError(false));
  EXPECT_TRUE(KRResource::IsUnknownError());  // GameVersionError is in the unknown mask
  // Takes out 128 and 4096 and leaves 2, which ClearError then removes. Neither call resets the
  // last value, so it still reads 128 with no flag raised.
  RMS::ClearDownloadError();
  EXPECT_EQ(States(), 2u);
  RMS::ClearError();
  EXPECT_EQ(States(), 0u);
  EXPECT_EQ(Last(), 128u);

  RMS::NetworkError();
  EXPECT_TRUE(KRResource::IsNetworkError());
  EXPECT_TRUE(KRResource::IsDownloadError(false));
  // With the mask down to 128 and 4096 the unknown test is false, so it was the 2 that made it
  // true above. SaveDataError's 64 makes it true again below.
  EXPECT_FALSE(KRResource::IsUnknownError());
  RMS::SaveDataError();
  EXPECT_TRUE(RMS::ExistUnknownError());
}

TEST_F(FlagsTest, DownloadMessagesMapOntoTheFlags) {
  struct Case {
    int msg;
    uint32_t states;
    uint32_t last;
  };
  // Messages 0, 2 and 5 share flag 16. Messages 4 and 9, like the unmapped 42 and -1, change
  // neither field, so the planted 99 survives. Message 8 raises 8192 but also keeps 99, just as
  // ChecksumError does.
  const Case cases[] = {
      {0, 16, 16},   {1, 128 | 4096, 128}, {2, 16, 16},          {3, 2048 | 4096, 2048},
      {4, 0, 99},    {5, 16, 16},          {6, 512 | 4096, 512}, {7, 1024 | 4096, 1024},
      {8, 8192, 99}, {9, 0, 99},           {42, 0, 99},          {-1, 0, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.msg);
    RMS::ResetVersionState();
    RMS::versionState = static_cast<EVersionState>(99);
    capture.Clear();
    RMS::DownloadMessage(static_cast<eDownloadMessage>(c.msg));
    EXPECT_EQ(States(), c.states);
    EXPECT_EQ(Last(), c.last);
    EXPECT_EQ(capture.Count(LogLevel::Error, "CheckFileFailed"), c.msg == 8 ? 1u : 0u);
  }
  // One handler, kept.
  const RMS::DownloadMessageHandler* first = &RMS::OnDownloadMessage();
  // The accessor returns a reference; equal addresses show that repeated calls hand out one object
  // and do not build a new one.
  EXPECT_EQ(first, &RMS::OnDownloadMessage());
  RMS::ResetVersionState();
  RMS::OnDownloadMessage()(eDownloadMessage::NetworkError);
  EXPECT_TRUE(KRResource::IsNetworkError());
}

TEST_F(FlagsTest, PredicatesLogWhenTrueAndCallTheirActions) {
  int calls = 0;
  // With the flag clear the action is not run and nothing is logged, so callers can poll the
  // predicates without side effects.
  EXPECT_FALSE(KRResource::IsChecksumError([&] { ++calls; }));
  EXPECT_FALSE(KRResource::IsDownloadError(true));
  EXPECT_FALSE(KRResource::IsResourceVersionError());
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(capture.Count(LogLevel::Error), 0u);

  RMS::ChecksumError();
  EXPECT_TRUE(KRResource::IsChecksumError([&] { ++calls; }));
  // Asking does not consume the flag. A second call is true again, runs the action again and logs
  // again, hence the counts of 2.
  EXPECT_TRUE(KRResource::IsChecksumError([&] { ++calls; }));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(capture.Count(LogLevel::Error, "File checksum error!"), 2u);

  RMS::FTPCheckError();
  EXPECT_TRUE(KRResource::IsDownloadError(false));
  EXPECT_EQ(capture.Count(LogLevel::Error, "IsDownloadError"), 1u);

  int raised = 0;
  // The lambda refers to a local variable, so it must not be called after this test ends. The
  // count of 1 covers the setter and the predicate together: just one of them fires the event.
  KRResource::onResourceVersionError = [&] { ++raised; };
  RMS::ResourceVersionError();
  EXPECT_TRUE(KRResource::IsResourceVersionError());
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(capture.Count(LogLevel::Error, "IsResourceVersionError"), 1u);

  EXPECT_FALSE(KRResource::IsNeedToRestartGame(false));
  EXPECT_EQ(capture.Count("IsNeedToRestartGame"), 0u);
  // The argument decides whether a line is logged, not the result, which is false both times.
  EXPECT_FALSE(KRResource::IsNeedToRestartGame(true));
  EXPECT_EQ(capture.Count(LogLevel::Error, "IsNeedToRestartGame"), 1u);

  // In both calls the result is the opposite of the argument.
  EXPECT_TRUE(KRResource::IsGameDataError(false));
  EXPECT_FALSE(KRResource::IsGameDataError(true));

  EXPECT_FALSE(KRResource::IsNetworkIndexError());
  RMSGlobal::HTTP_PATH_INDEX = -1;
  EXPECT_TRUE(KRResource::IsNetworkIndexError());
}

TEST_F(FlagsTest, SizesAndProgress) {
  // With the total still 0 a plain division would give infinity or NaN, so progress has to stay at
  // 0.
  KRResource::UPdateDownSize(1024);  // no total yet
  EXPECT_EQ(KRResource::loadProgress, 0.0f);
  EXPECT_FALSE(std::isnan(KRResource::loadProgress));

  KRResource::SetDownSize(2048);
  EXPECT_EQ(KRResource::need_download_size, 2048);
  // 2048 bytes are 2 KB, 2 / 1024 = 0.001953125 MB and about 1.907349E-06 GB. Dividing by powers
  // of two is exact in a float here, so the fields can be compared with ==.
  EXPECT_EQ(KRResource::need_download_sizeKB, 2.0f);
  EXPECT_EQ(KRResource::need_download_sizeMB, 0.001953125f);
  EXPECT_EQ(KRResource::loadProgress, 0.0f);
  EXPECT_TRUE(KRResource::check_start_download);
  EXPECT_EQ(capture.Count(LogLevel::Log, "SetDownSize  GB:1.907349E-06  MB:0.001953125  KB:2"), 1u);

  // A planted value: the report below updates download_sizeKB and loadProgress (1024 / 2048 = 0.5)
  // but must leave this field as it is.
  KRResource::download_size = 77;
  KRResource::UPdateDownSize(1024);
  EXPECT_EQ(KRResource::loadProgress, 0.5f);
  EXPECT_EQ(KRResource::download_sizeKB, 1.0f);
  EXPECT_EQ(KRResource::download_size, 77u);  // not written by the progress report

  // The fraction is cut off, not rounded, so the integer field holds 1000 and not 1001.
  KRResource::SetSmallDownSize(1000.9);
  EXPECT_EQ(KRResource::need_small_download_size, 1000);
  KRResource::SetBigDownSize(1048576);
  EXPECT_EQ(KRResource::need_big_download_sizeMB, 1.0f);
  EXPECT_EQ(capture.Count(LogLevel::Log, "SetSmallDownSize  GB:"), 1u);
  EXPECT_EQ(capture.Count(LogLevel::Log, "SetBigDownSize  GB:0.0009765625  MB:1  KB:1024"), 1u);

  // Sizes past a float's exact range keep every byte in the integer field.
  KRResource::SetDownSize(100000001.0);
  // Near this value floats are 8 apart, so a detour through float would give 100000000 and lose
  // the last byte.
  EXPECT_EQ(KRResource::need_download_size, 100000001);
  // Numbers from Lua that no integer holds do not reach the cast.
  KRResource::SetSmallDownSize(std::nan(""));
  // Casting NaN or an out-of-range double to an integer is undefined in C++. NaN therefore becomes
  // 0, and 1e300 below is held at the largest int64.
  EXPECT_EQ(KRResource::need_small_download_size, 0);
  KRResource::SetBigDownSize(1e300);
  EXPECT_EQ(KRResource::need_big_download_size, std::numeric_limits<int64_t>::max());
}

class SinkTest : public FlagsTest {
 protected:
  void TearDown() override {
    // The sink pointer and the singletons below are shared by the whole process, so they are
    // cleared here before the base class resets the flags.
    artifact::patch::DownloadSizeSink::Install(nullptr);
    AssetBundleMonitor::DestroyInst(true);
    AssetBundleLoader::DestroyInst();
    AssetSystem::AssetBundleSystemFactory::SetSystem(nullptr);
    artifact::bundles::RestoreHubDefaults();
    KRConfig::Instance().Deserilize("{}");
    FlagsTest::TearDown();
  }
};

TEST_F(SinkTest, OnStartInstallsKRResourceAsTheSizeSink) {
  RMS::OnStart();
  // A second start must be harmless: a sink is still installed afterwards and works.
  RMS::OnStart();
  artifact::patch::DownloadSizeSink* sink = artifact::patch::DownloadSizeSink::Current();
  ASSERT_NE(sink, nullptr);
  // StartConfirmed is the opposite of check_start_download. It is true after the reset, false once
  // SetDownSize raises the flag, and true again when the flag is cleared by hand.
  EXPECT_TRUE(sink->StartConfirmed());
  sink->SetDownSize(4096);
  EXPECT_EQ(KRResource::need_download_size, 4096);
  EXPECT_FALSE(sink->StartConfirmed());
  KRResource::check_start_download = false;
  EXPECT_TRUE(sink->StartConfirmed());
  sink->UPdateDownSize(1024);
  EXPECT_EQ(KRResource::loadProgress, 0.25f);
  sink->SetSmallDownSize(10);
  sink->SetBigDownSize(20);
  EXPECT_EQ(KRResource::need_small_download_size, 10);
  EXPECT_EQ(KRResource::need_big_download_size, 20);
  // Loaded after the sink was installed, so a result of 7 shows that the sink reads the config at
  // the time of the call and keeps no copy from start-up.
  KRConfig::Instance().Deserilize(R"({"EnableUpdateData":false,"AssetBundleNum":7})");
  EXPECT_EQ(sink->AssetBundleNum(), 7);
}

class FlagsLuaTest : public FlagsTest {
 protected:
  void SetUp() override {
    FlagsTest::SetUp();
    vorta::lua::BindingRegistry registry;
    artifact::resources::RegisterResourcesBindings(registry);
    state.Bind(registry);
  }
  void TearDown() override {
    // Handlers assigned by scripts sit in static fields but call into this fixture's Lua state.
    // TearDown runs before members are destroyed, so the statics are reset while that state still
    // exists.
    KRResource::ResetStatics();
    FlagsTest::TearDown();
  }
  vorta::lua::Value Eval(const std::string& expression) {
    auto results = state.DoString("return " + expression);
    return results.empty() ? vorta::lua::Value() : results.front();
  }
  std::string LuaError(const std::string& chunk) {
    try {
      state.DoString(chunk);
    } catch (const vorta::lua::LuaError& e) {
      return e.what();
    }
    return "";
  }
  vorta::lua::LuaState state;
};

TEST_F(FlagsLuaTest, ScriptsAssignEventsAndReadAndWriteTheStatusFields) {
  state.DoString(R"(
    saved, versions = 0, 0
    KRResource.onSaveDataError = function() saved = saved + 1 end
    KRResource.onResourceVersionError = function() versions = versions + 1 end
    KRResource.SetSmallDownSize(1000.9)
    KRResource.SetDownSize(2048)
    KRResource.UPdateDownSize(1024)
  )");
  ASSERT_TRUE(KRResource::onSaveDataError);
  // Called from C++ as the host would do it; the Lua counter shows that the assigned function
  // really ran.
  KRResource::onSaveDataError();
  EXPECT_EQ(Eval("saved").AsInteger(), 1);
  EXPECT_EQ(KRResource::need_small_download_size, 1000);
  EXPECT_EQ(Eval("KRResource.need_small_download_size").AsInteger(), 1000);
  // The KB field is computed before the fraction is cut: 1000.9 / 1024 is about 0.97744, while
  // 1000 / 1024 is about 0.97656. The tolerance is small enough to tell the two apart.
  EXPECT_NEAR(Eval("KRResource.need_small_download_sizeKB").AsNumber(), 1000.9 / 1024, 1e-4);
  EXPECT_EQ(Eval("KRResource.loadProgress").AsNumber(), 0.5);
  EXPECT_TRUE(Eval("KRResource.check_start_download").AsBool());

  state.DoString("KRResource.check_start_download = false; KRResource.checkSize = 12");
  EXPECT_FALSE(KRResource::check_start_download);
  EXPECT_EQ(KRResource::checkSize, 12);

  RMS::ResourceVersionError();
  EXPECT_TRUE(Eval("KRResource.IsResourceVersionError()").AsBool());
  EXPECT_EQ(Eval("versions").AsInteger(), 1);
  // A function in C++ but a plain property in Lua, so it is read without parentheses.
  EXPECT_EQ(Eval("RMS.VersionStatesCode").AsInteger(), 16384);

  // A failing event handler is logged, not thrown through the host.
  state.DoString("KRResource.onSaveDataError = function() error('boom') end");
  // Must return normally: an exception escaping from the handler would fail the test at this line.
  KRResource::onSaveDataError();
  EXPECT_EQ(capture.Count(LogLevel::Error, "boom"), 1u);
  state.DoString("KRResource.onSaveDataError = nil");
  // Assigning nil in Lua empties the C++ event, so host code can test it before calling.
  EXPECT_FALSE(KRResource::onSaveDataError);

  // Read-only: assigning raises and the live value stays readable.
  EXPECT_NE(LuaError("KRResource.initialized = true"), "");
  EXPECT_FALSE(KRResource::initialized);
  // Changed from C++ after the refused assignment. Lua must see the new value, which rules out a
  // copy left behind in the script table.
  KRResource::initialized = true;
  EXPECT_TRUE(Eval("KRResource.initialized").AsBool());
}

TEST_F(FlagsLuaTest, ProgressFromLuaSaturatesNumbersPastTheByteRange) {
  // The largest uint64 has no exact float and rounds up to 2^64, so this limit is 2^64 / 1024 =
  // 2^54.
  const float maxKB = static_cast<float>(std::numeric_limits<uint64_t>::max()) / 1024.0f;
  // The byte counts are Lua expressions pasted into the call. 2^64 is the first number past the
  // range and 0/0 is NaN. Too large numbers stop at the limit, NaN and negatives become 0, and
  // 4096 gives the ordinary 4 KB.
  const struct {
    const char* bytes;
    float kb;
  } cases[] = {{"1e300", maxKB}, {"math.huge", maxKB}, {"2^64", maxKB},
               {"0/0", 0.0f},    {"-5", 0.0f},         {"4096", 4.0f}};
  for (const auto& c : cases) {
    state.DoString(std::string("KRResource.UPdateDownSize(") + c.bytes + ")");
    EXPECT_EQ(KRResource::download_sizeKB, c.kb) << c.bytes;
  }
}

TEST_F(FlagsLuaTest, ChecksumActionFromLuaRunsOncePerCallWhileSet) {
  state.DoString("n = 0; f = function() n = n + 1 end");
  EXPECT_FALSE(Eval("KRResource.IsChecksumError(f)").AsBool());
  RMS::ChecksumError();
  EXPECT_TRUE(Eval("KRResource.IsChecksumError(f)").AsBool());
  // The flag is set but no action is passed, so n stays at 1. The first call passed f while the
  // flag was clear and did not count either.
  EXPECT_TRUE(Eval("KRResource.IsChecksumError()").AsBool());
  EXPECT_EQ(Eval("n").AsInteger(), 1);
}

}  // namespace
