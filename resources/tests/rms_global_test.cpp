// The content-server layout without a server: URL and path builders, the time query, the
// local branches per platform kind, files, digests, the text cipher, the ping and the reset.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/config/project_setting.h"
#include "app/crypto/cipher.h"
#include "app/debug_log/d.h"
#include "engine/core/platform.h"
#include "engine/io/stream.h"
#include "engine/net/ping.h"
#include "engine/text/date_time.h"
#include "engine/types/errors.h"
#include "resources/rms_global.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The time query: "?" + days with a fraction, at most 15 significant digits, '.' as the point.
const std::string kQuery = R"(\?\d{5}(\.\d{1,10})?)";

// The whole text has to match the pattern, so stray characters before or after it also count as a
// failure.
bool Matches(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

// Puts a backslash before each character that has a meaning in a regular expression, so "a.b"
// becomes "a\.b" and its point no longer matches just any character. "$&" in the replacement
// stands for the matched character.
std::string Escape(const std::string& literal) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(literal, special, R"(\$&)");
}

// Gives the platform layer three separate folders inside one temporary folder, so an expected path
// shows which of them was used.
class RMSGlobalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RMSGlobal::ResetStatics();
    D::SetDebugMode(true);
    vorta::Platform::SetPersistentDataFolder((dir / "persistent").generic_string());
    vorta::Platform::SetShippedDataFolder((dir / "shipped").generic_string());
    vorta::Platform::SetAppDataFolder((dir / "app").generic_string());
    // Only the persistent folder is made here. The other two appear when a test writes into them,
    // so a shipped file is absent until then.
    fs::create_directories(dir / "persistent");
    stepper.Start();
  }
  void TearDown() override {
    D::SetDebugMode(false);
    // Removes the fake ping service that a test may have installed, which would otherwise serve
    // later tests too.
    vorta::net::PingService::Install(nullptr);
    RMSGlobal::ResetStatics();
    // Undoes both the folder overrides and a platform kind chosen by a test.
    vorta::Platform::Reset();
  }

  testing_support::LogCapture capture;
  testing_support::TempDir dir;
  testing_support::FrameStepper stepper;
};

TEST_F(RMSGlobalTest, ServerUrlBuilders) {
  RMSGlobal::PROJECT_HTTP_ADDRESS() = {"a.example", "b.example"};
  RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() = "o.example";
  const std::string root = "https://a.example/VQN/TW/";
  // This first read builds the path from index 0 and keeps it, so the change of index below has no
  // effect on it.
  EXPECT_EQ(RMSGlobal::HTTP_PATH(), root);
  RMSGlobal::HTTP_PATH_INDEX = 1;
  EXPECT_EQ(RMSGlobal::HTTP_PATH(), root) << "cached at the first read";
  EXPECT_EQ(RMSGlobal::ORIGINAL_HTTP_PATH(), "https://o.example/VQN/TW/");
  RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() = "p.example";
  EXPECT_EQ(RMSGlobal::ORIGINAL_HTTP_PATH(), "https://p.example/VQN/TW/") << "never cached";

  struct Case {
    std::string url, expected;
  };
  // RESOURCES_VERSION_PATH is still empty here, so only the builder with an explicit version, "9",
  // puts a version folder before the platform folder.
  const auto cases = [] {
    return std::vector<Case>{
        {RMSGlobal::GetRMSPath(), "https://a.example/VQN/TW/"},
        {RMSGlobal::GetServerUrl("x.vorta3d"),
         "https://a.example/VQN/TW/ResourcesAndroid/x.vorta3d"},
        {RMSGlobal::GetSelectVersionServerUrl("x.vorta3d", "9"),
         "https://a.example/VQN/TW/9/ResourcesAndroid/x.vorta3d"},
        {RMSGlobal::GetPatchDataUrl("p.zfp"), "https://a.example/VQN/TW/PatchData/Android/p.zfp"},
        {RMSGlobal::GetBasePackageUrl("b.zfp"),
         "https://a.example/VQN/TW/BasePackage/Android/b.zfp"},
        {RMSGlobal::GetBaseServerUrl("config.txt"), "https://a.example/VQN/TW/config.txt"},
        {RMSGlobal::GetLuaPath("LuaScriptPathList.txt"),
         "https://a.example/VQN/TW/LuaScripts/LuaScriptPathList.txt"},
    };
  };
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.expected);
    // GetRMSPath returns the bare root without a time query, so it can be compared exactly. The
    // other URLs end in a query that depends on the clock and are matched by pattern.
    if (c.expected.ends_with("/")) {
      EXPECT_EQ(c.url, c.expected);
    } else {
      EXPECT_TRUE(Matches(c.url, Escape(c.expected) + kQuery)) << c.url;
    }
  }
  // After a version check chose the folder "7".
  RMSGlobal::RESOURCES_VERSION_PATH = "7/";
  EXPECT_TRUE(
      Matches(RMSGlobal::GetLuaPath("LuaScriptPathList.txt"),
              Escape("https://a.example/VQN/TW/7/LuaScripts/LuaScriptPathList.txt") + kQuery));
  // The root is cached but the version folder is not part of it: it is joined at each call, so the
  // new folder shows without a reset.
  EXPECT_TRUE(Matches(RMSGlobal::GetServerUrl("x"),
                      Escape("https://a.example/VQN/TW/7/ResourcesAndroid/x") + kQuery));
}

TEST_F(RMSGlobalTest, IndexOutsideTheHostTableRaises) {
  // One value below the range, the first one past a table with a single host, and one far outside.
  for (int index : {-1, 1, 5}) {
    // The reset puts the index back to 0, so it has to come before the assignment.
    RMSGlobal::ResetStatics();
    RMSGlobal::HTTP_PATH_INDEX = index;
    capture.Clear();
    try {
      // Any builder that starts from HTTP_PATH would do; the error has to pass through it to the
      // caller.
      RMSGlobal::GetLuaPath("a");
      // Unlike FAIL, this does not leave the test, so the remaining indexes are still tried.
      ADD_FAILURE() << "no error for index " << index;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "GetHttpPath");
    }
    EXPECT_EQ(capture.Count(vorta::LogLevel::Error,
                            "Length of PROJECT_HTTP_ADDRESS = 0 or index out of range"),
              1u);
  }
}

TEST_F(RMSGlobalTest, TimeQueryIsTheLocalOleDateInGeneralForm) {
  const std::string first = RMSGlobal::TimeQuery();
  ASSERT_TRUE(Matches(first, kQuery)) << first;
  std::string digits = first.substr(1);
  // With the point removed only digits remain. Five of them count whole days, which leaves at most
  // ten for the fraction, the limit in kQuery.
  std::erase(digits, '.');
  EXPECT_LE(digits.size(), 15u);
  const double now = *vorta::DateTime::Now().ToOADate();
  // The unit is days, so the tolerance of 5 / 86400 is five seconds, enough for the time that
  // passes between the two readings.
  EXPECT_NEAR(std::stod(first.substr(1)), now, 1.0 / 86400.0 * 5);
  // A later millisecond gives another query (bounded poll on the wall clock, no sleep).
  std::string second = first;
  // Ten decimals of a day resolve about 8.6 microseconds, while a millisecond is about 1.2e-8
  // days, so the next millisecond already changes the text.
  for (int i = 0; i < 10'000'000 && second == first; ++i) second = RMSGlobal::TimeQuery();
  EXPECT_NE(second, first);
}

TEST_F(RMSGlobalTest, FtpPathsAndHostNames) {
  const std::string ftp = "ftp://" + ProjectSetting::Project_FTP_Address() + "//";
  EXPECT_EQ(RMSGlobal::FTP_PATH(), ftp);
  // The doubled slashes at the end are part of the expected paths, and each longer path is built
  // by appending to the FTP root.
  EXPECT_EQ(RMSGlobal::FTP_DATA_DIR(), ftp + "Data//");
  EXPECT_EQ(RMSGlobal::FTP_RESOURCE_PATH(), ftp + "ResourcesAndroid//");
  RMSGlobal::RESOURCES_VERSION = "3.1";
  // The version appears twice, once in the product folder's name and once as a folder below the
  // platform word.
  EXPECT_EQ(RMSGlobal::FTP_BASEPACKAGE_RESOURCE_PATH(),
            ftp + "Product_3.1/ANDROID/3.1/ResourcesAndroid//");
  EXPECT_EQ(RMSGlobal::BASEPACKAGE_PRODUCT_FOLDERNAME(), "Product_3.1");
  EXPECT_EQ(RMSGlobal::PROJECT_FTP_USERNAME(), "VQN");

  // Scheme, port and path are all dropped, and a bare host name comes back unchanged.
  for (const char* url : {"https://a.b:8080/x", "a.b/x", "a.b", "ftp://a.b//Data"}) {
    EXPECT_EQ(RMSGlobal::ToHostName(url), "a.b") << url;
  }
  // The blank and the question mark come back as they were: this call changes nothing in such a
  // name.
  EXPECT_EQ(RMSGlobal::EscapeSpecialCharacter("a b?c"), "a b?c");
}

TEST_F(RMSGlobalTest, LocalPathsPerPlatformKind) {
  const std::string persistent = (dir / "persistent").generic_string();
  const std::string shipped = (dir / "shipped").generic_string();
  const std::string app = (dir / "app").generic_string();
  // A short, known host, so that the server URL expected further down can be written out.
  RMSGlobal::PROJECT_HTTP_ADDRESS() = {"h"};
  EXPECT_EQ(RMSGlobal::GetSaveDataPath("a/b.txt"), persistent + "/a/b.txt");
  EXPECT_FALSE(RMSGlobal::ChkSaveDataHaveAB("a.vorta3d"));
  // The same question is asked before and after the file exists, so an answer that ignored the
  // disk would fail one of the two.
  dir.Write("persistent/a.vorta3d", "x");
  EXPECT_TRUE(RMSGlobal::ChkSaveDataHaveAB("a.vorta3d"));

  // Android: the shipped copy always "exists" and has no scheme.
  EXPECT_TRUE(RMSGlobal::ChkStreamingAssetsHaveAB("missing"));
  EXPECT_EQ(RMSGlobal::GetSaveDataUrl("a.vorta3d"), "file://" + persistent + "/a.vorta3d");
  EXPECT_EQ(RMSGlobal::GetStreamingAssetsUrl("s"), shipped + "/Bundle/s");
  // GetUrlPath takes the saved copy first, then the shipped one, then the server. "a" was saved
  // above; "s" was not, and since the shipped check answers yes on Android, it goes to the shipped
  // path.
  EXPECT_EQ(RMSGlobal::GetUrlPath("a", ".vorta3d"), "file://" + persistent + "/a.vorta3d");
  EXPECT_EQ(RMSGlobal::GetUrlPath("s", ".vorta3d"), shipped + "/Bundle/s.vorta3d");

  vorta::Platform::SetKindForTests(vorta::PlatformId::IPhone);
  EXPECT_EQ(vorta::Platform::PlatformWord(), "IOS");
  EXPECT_FALSE(RMSGlobal::ChkStreamingAssetsHaveAB("s.vorta3d"));
  // For this kind the shipped bundles are looked up under Raw/Bundle in the application folder,
  // and now the check does depend on the file.
  dir.Write("app/Raw/Bundle/s.vorta3d", "x");
  EXPECT_TRUE(RMSGlobal::ChkStreamingAssetsHaveAB("s.vorta3d"));
  EXPECT_EQ(RMSGlobal::GetSaveDataUrl("a.vorta3d"), "file://" + persistent + "/a.vorta3d");
  EXPECT_EQ(RMSGlobal::GetStreamingAssetsUrl("s.vorta3d"),
            "file://" + app + "/Raw/Bundle/s.vorta3d");
  EXPECT_EQ(RMSGlobal::GetUrlPath("s", ".vorta3d"), "file://" + app + "/Raw/Bundle/s.vorta3d");
  // "n" is in neither local folder, so the last choice, the server, is used, and only that URL
  // carries a time query.
  EXPECT_TRUE(Matches(RMSGlobal::GetUrlPath("n", ".vorta3d"),
                      Escape("https://h/VQN/TW/ResourcesAndroid/n.vorta3d") + kQuery));

  vorta::Platform::SetKindForTests(vorta::PlatformId::Desktop);
  EXPECT_EQ(vorta::Platform::PlatformWord(), "PC");
  // The file written under app/Raw is not seen any more: the desktop kind looks in the shipped
  // folder.
  EXPECT_FALSE(RMSGlobal::ChkStreamingAssetsHaveAB("s.vorta3d"));
  dir.Write("shipped/Bundle/s.vorta3d", "x");
  EXPECT_TRUE(RMSGlobal::ChkStreamingAssetsHaveAB("s.vorta3d"));
  EXPECT_EQ(RMSGlobal::GetStreamingAssetsUrl("s.vorta3d"),
            "file://" + shipped + "/Bundle/s.vorta3d");
  // The absolute file URI, its special characters escaped.
  EXPECT_EQ(RMSGlobal::GetSaveDataUrl("a b#.txt"), "file://" + persistent + "/a%20b%23.txt");
  EXPECT_EQ(RMSGlobal::GetUrlPath("a", ".vorta3d"), "file://" + persistent + "/a.vorta3d");

  // TearDown would reset the platform as well; it is done here so that the return to Android can
  // be checked.
  vorta::Platform::Reset();
  EXPECT_EQ(vorta::Platform::PlatformWord(), "Android");
  EXPECT_EQ(vorta::Platform::PlatformNumber(), static_cast<int>(vorta::PlatformId::Android));
}

TEST_F(RMSGlobalTest, PadLeftZeroAndExtensionRename) {
  EXPECT_EQ(RMSGlobal::PadLeftZero(7, 3), "007");
  // The width is a minimum: 305 already has three digits and is not cut to two.
  EXPECT_EQ(RMSGlobal::PadLeftZero(305, 2), "305");

  for (auto option :
       {RMSGlobal::SearchOption::TopDirectoryOnly, RMSGlobal::SearchOption::AllDirectories}) {
    // A new folder per option, since the first round has already renamed its files.
    testing_support::TempDir root;
    root.Write("a.txt", "a");
    root.Write("b.dat", "b");
    root.Write("sub/c.txt", "c");
    RMSGlobal::FileExtensionReName(root.str(), "*.txt", ".bytes", option);
    const bool all = option == RMSGlobal::SearchOption::AllDirectories;
    // Reading the content shows that the file was renamed with its data intact, and that the old
    // extension was replaced and not kept in front of the new one.
    EXPECT_EQ(root.Read("a.bytes"), "a");
    EXPECT_FALSE(fs::exists(root / "a.txt"));
    EXPECT_TRUE(fs::exists(root / "b.dat"));
    // In each round exactly one of the two names exists in the subfolder: the new one when
    // subfolders are included, the old one otherwise.
    EXPECT_EQ(fs::exists(root / "sub/c.bytes"), all);
    EXPECT_EQ(fs::exists(root / "sub/c.txt"), !all);
  }
}

// Counts and sizes the reads it serves.
class CountingStream : public vorta::Stream {
 public:
  explicit CountingStream(size_t size) : left(size) {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return false; }
  int64_t Position() const override { return 0; }
  void SetPosition(int64_t) override {}
  int64_t Length() const override { return 0; }
  void SetLength(int64_t) override {}
  int64_t Seek(int64_t, vorta::SeekOrigin) override { return 0; }
  // Notes the size asked for, then serves at most what is left. Once nothing is left it returns 0,
  // which is the end of the stream for the reader.
  size_t Read(uint8_t* buffer, size_t count) override {
    asked.push_back(count);
    const size_t n = std::min(count, left);
    std::fill(buffer, buffer + n, uint8_t{'z'});
    left -= n;
    return n;
  }
  // Lets the same class act as a failing target: used as the output of a copy, it raises at the
  // first piece.
  void Write(const uint8_t*, size_t) override { throw std::runtime_error("read only"); }
  void Close() override {}
  bool IsClosed() const override { return false; }
  size_t left;
  std::vector<size_t> asked;
};

TEST_F(RMSGlobalTest, CopyStreamReadsInPiecesOf2048) {
  CountingStream input(5000);
  vorta::MemoryStream output;
  RMSGlobal::CopyStream(input, output);
  // 5000 bytes come as 2048, 2048 and 904. The short third read does not end the copy; a fourth
  // one, returning 0, does.
  EXPECT_EQ(input.asked, (std::vector<size_t>{2048, 2048, 2048, 2048}));
  EXPECT_EQ(output.Length(), 5000);

  // An error is logged, not raised.
  CountingStream again(10);
  CountingStream readOnly(0);
  // The input has 10 bytes to give, so the copy gets as far as a write and the target raises
  // there.
  EXPECT_NO_THROW(RMSGlobal::CopyStream(again, readOnly));
  EXPECT_TRUE(capture.Contains("CopyStream: read only"));
}

TEST_F(RMSGlobalTest, DigestsAgreeAndTheTaskWaitsAfterEvery64Reads) {
  struct Case {
    size_t size;
    int steps;  // MoveNext calls until the task ends
  };
  // 64 reads of 65536 bytes are 4194304 bytes. At exactly that size the task waits after the 64th
  // read and then finds the end; one more byte is read after the same wait. Both need two steps,
  // while the small files need one.
  for (const Case c : {Case{0, 1}, Case{1000, 1}, Case{64 * 65536, 2}, Case{64 * 65536 + 1, 2}}) {
    SCOPED_TRACE(c.size);
    std::string bytes(c.size, '\0');
    // The cast keeps the low byte, so the content runs through a pattern of 256 different values
    // and is not one repeated byte.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    const std::string path = dir.Write("digest.bin", bytes).generic_string();
    const std::string md5 = RMSGlobal::GetFileMD5(path);
    EXPECT_TRUE(Matches(md5, "[0-9a-f]{32}")) << md5;
    // With no bytes to digest the result is a fixed value, the well-known MD5 of empty input.
    if (c.size == 0) {
      EXPECT_EQ(md5, "d41d8cd98f00b204e9800998ecf8427e");
    }
    // zlib computes the reference over the same bytes in memory. The result is compared as a
    // 64-bit number, so a checksum with its top bit set must not come back negative.
    EXPECT_EQ(RMSGlobal::GetFileCRC(path),
              static_cast<int64_t>(crc32(crc32(0, nullptr, 0),
                                         reinterpret_cast<const Bytef*>(bytes.data()),
                                         static_cast<uInt>(bytes.size()))));

    std::optional<std::string> async;
    vorta::Enumerator task =
        RMSGlobal::GetFileMD5Async(path, [&](const std::string& d) { async = d; });
    // Starts at 1 because the loop body does not run for the last MoveNext, the one that returns
    // false.
    int steps = 1;
    while (task.MoveNext()) {
      // The digest may be delivered only in the final step; a call during an earlier one would
      // hand over a result that covers part of the file.
      EXPECT_FALSE(async.has_value()) << "called back before the last step";
      ++steps;
    }
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(async, md5);
  }
  // A missing file raises, so it cannot be mistaken for an empty one, which has a valid digest.
  EXPECT_THROW(RMSGlobal::GetFileMD5((dir / "missing").generic_string()), vorta::IoError);
}

TEST_F(RMSGlobalTest, DesTextCipher) {
  // printf 'Catalogue line 1' | openssl enc -des-cbc -provider legacy -provider default
  //   -K $(printf 20240611 | xxd -p) -iv $(printf 11060242 | xxd -p) -base64 -A
  if (ProjectSetting::PROJECT_ENCRYPT_KEY != "20240611" ||
      ProjectSetting::PROJECT_ENCRYPT_IV != "11060242") {
    // The expected texts below hold for one key and IV only, so a build configured with others
    // skips the test and does not fail it.
    GTEST_SKIP() << "the vector is for the default list cipher key and IV";
  }
  // The 16 characters fill two blocks of 8 exactly, so padding adds a third: 24 bytes, or 32
  // characters in Base64.
  EXPECT_EQ(RMSGlobal::DEScrypt("Catalogue line 1"), "+7iape4Cfv2yhSAwI3jdHedLsJjHz+nC");
  EXPECT_EQ(RMSGlobal::DEScrypt(""), "NUtYlB9rkY8=");
  EXPECT_EQ(RMSGlobal::DESdecrypt("+7iape4Cfv2yhSAwI3jdHedLsJjHz+nC"), "Catalogue line 1");
  const std::string text = "名前 = \"x\"; 0123456789";
  // Multi-byte characters have to survive the round trip, since the cipher works on the bytes of
  // the text.
  EXPECT_EQ(RMSGlobal::DESdecrypt(RMSGlobal::DEScrypt(text)), text);

  // Not Base64; eight zero bytes that do not end in valid padding; not whole blocks.
  for (const char* bad : {"not base64!", "AAAAAAAAAAA=", "AAAA"}) {
    EXPECT_THROW(RMSGlobal::DESdecrypt(bad), artifact::crypto::CryptographicError) << bad;
  }
}

TEST_F(RMSGlobalTest, SaveAndLoadFiles) {
  const std::vector<uint8_t> data = {1, 2, 3};
  // The old content is longer than the new, so a save that overwrote in place without shortening
  // the file would leave old bytes behind and fail the comparison.
  dir.Write("persistent/save.bin", "old content, longer");
  EXPECT_TRUE(RMSGlobal::SaveFile(data, "save.bin"));
  EXPECT_EQ(RMSGlobal::LoadFile("save.bin"), data);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "persistent"), fs::directory_iterator()), 1);

  // The parent folder does not exist and is not created; the failure comes back as false and as a
  // log line, not as an exception.
  EXPECT_FALSE(RMSGlobal::SaveFile(data, "no/such/folder.bin"));
  bool saveLine = false;
  for (const std::string& m : capture.Messages()) {
    // The line must be longer than its fixed start, meaning that some error text follows. The text
    // itself comes from the system, so it is not compared.
    saveLine = saveLine || (m.starts_with("Save no/such/folder.bin failed. ") &&
                            m.size() > std::string("Save no/such/folder.bin failed. ").size());
  }
  EXPECT_TRUE(saveLine);

  // No value for a missing file, as distinct from an empty list of bytes for an empty one.
  EXPECT_EQ(RMSGlobal::LoadFile("missing.bin"), std::nullopt);
  bool loadLine = false;
  for (const std::string& m : capture.Messages()) {
    loadLine = loadLine || m.starts_with("Load missing.bin No Found! ");
  }
  EXPECT_TRUE(loadLine);
}

// Scripted name lookups and pings; a ping finishes when its entry in `answers` is set.
class FakePing : public vorta::net::Ping {
 public:
  bool IsDone() const override { return done; }
  int TimeMs() const override { return time; }
  bool done = false;
  int time = -1;
};

// Replaces the real service, so that neither name lookups nor pings touch the network and the test
// decides when each address answers.
class FakePingService : public vorta::net::PingService {
 public:
  std::optional<std::vector<std::string>> Resolve(const std::string& host) override {
    auto found = hosts.find(host);
    // A host that was not entered has no result at all, which is how the "unknown" host in the
    // test fails its lookup.
    if (found == hosts.end()) return std::nullopt;
    return found->second;
  }
  std::shared_ptr<vorta::net::Ping> Start(const std::string& address, int) override {
    auto ping = std::make_shared<FakePing>();
    // The test and the code being tested share this object, so setting its fields later is seen as
    // the answer. A second ping to the same address would take the place of the first in the map.
    pings[address] = ping;
    return ping;
  }
  std::map<std::string, std::vector<std::string>> hosts;
  std::map<std::string, std::shared_ptr<FakePing>> pings;
};

TEST_F(RMSGlobalTest, PingHostCountsAndTakesTheFirstAnsweringHost) {
  auto owned = std::make_unique<FakePingService>();
  // Taken before the move. Only ownership changes hands, so the reference stays valid while the
  // service is installed.
  FakePingService& fake = *owned;
  vorta::net::PingService::Install(std::move(owned));
  fake.hosts["one"] = {"10.0.0.1", "10.0.0.2"};
  fake.hosts["two"] = {"10.0.0.3"};

  // A negative index means that no host has been chosen yet, and the first one to answer replaces
  // it.
  RMSGlobal::HTTP_PATH_INDEX = -1;
  auto total = std::make_shared<PingHostSignal>();
  total->Count = 3;
  RMSGlobal::PingHost(0, "one", 2000, total);
  RMSGlobal::PingHost(1, "two", 2000, total);
  RMSGlobal::PingHost(2, "unknown", 2000, total);  // no addresses: never counted
  stepper.Frames(2);
  // Two frames have run, but no ping has finished and none has reached its time limit, so no host
  // is counted.
  EXPECT_EQ(total->RecvCount, 0);

  fake.pings["10.0.0.3"]->done = true;
  // No frame runs between setting the flag and the time, so the code sees both at once.
  fake.pings["10.0.0.3"]->time = 12;
  stepper.Frames(1);
  EXPECT_EQ(RMSGlobal::HTTP_PATH_INDEX, 1);
  // Host "two" has a single address, so its one answer completes it.
  EXPECT_EQ(total->RecvCount, 1);
  EXPECT_TRUE(
      capture.Contains("Ping HostName:two\nPing:10.0.0.3 Time:12\n" + std::string(16, '-')));

  fake.pings["10.0.0.1"]->done = true;
  fake.pings["10.0.0.1"]->time = 30;
  stepper.Frames(1);
  EXPECT_EQ(RMSGlobal::HTTP_PATH_INDEX, 1) << "the first answering host stays chosen";
  EXPECT_EQ(total->RecvCount, 1) << "one of two addresses of the host answered";
  // 2.1 seconds is just past the 2000 milliseconds given to PingHost, so the address that never
  // answered is given up and host "one" can be completed.
  stepper.RunFor(2.1);  // the other times out
  // A host counts once all its addresses have answered or timed out, even if one failed. The total
  // stays at 2 of 3 because the unknown host never adds to it.
  EXPECT_EQ(total->RecvCount, 2);
  EXPECT_TRUE(capture.Contains("Ping HostName:one\nPing:10.0.0.1 Time:30\nPing:10.0.0.2 Fail\n" +
                               std::string(16, '-')));
}

TEST_F(RMSGlobalTest, HolderPoolsKeepAtMost64AndResetTakenHolders) {
  auto& pool = RMSGlobal::StringPool();
  std::vector<std::shared_ptr<AssetSystem::Output<std::string>>> taken;
  // All 70 are taken before the first is given back, so they are 70 different holders and not one
  // used over and over.
  for (int i = 0; i < 70; ++i) taken.push_back(pool.New());
  taken.front()->Data = "left over";
  auto first = taken.front();
  for (auto& h : taken) pool.Store(std::move(h));
  // Of the 70 returned, 64 are kept and the other 6 are let go.
  EXPECT_EQ(pool.Count(), 64u);
  // Storing text holders leaves the pool of another type untouched.
  EXPECT_EQ(RMSGlobal::TexturePool().Count(), 0u);
  // Taken again, a holder has no data.
  for (int i = 0; i < 64; ++i) EXPECT_FALSE(pool.New()->Data.has_value());
}

TEST_F(RMSGlobalTest, ResetStaticsRestoresEveryField) {
  // Copies of the defaults, taken before anything is changed, since the lines below overwrite the
  // tables themselves.
  const std::vector<std::string> hosts = RMSGlobal::PROJECT_HTTP_ADDRESS();
  const std::string original = RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS();
  ASSERT_FALSE(hosts.empty());
  RMSGlobal::PROJECT_NAME = "X";
  RMSGlobal::PROJECT_HTTP_ADDRESS() = {"changed"};
  RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() = "changed";
  RMSGlobal::PROJECT_MAIN_SCENE = RMSGlobal::GAME_SCENES = RMSGlobal::GAMEFPS_SCENES = "s";
  RMSGlobal::PROJECT_SCENE_PATH = "p";
  RMSGlobal::CAHCE_SERVER_IP = "1.2.3.4";
  RMSGlobal::HTTP_PING_TIME_OUT = 1;
  // Must be a valid index here, so that a path built from the changed values gets cached before
  // the reset.
  RMSGlobal::HTTP_PATH_INDEX = 0;
  const std::string cached = RMSGlobal::HTTP_PATH();
  EXPECT_EQ(cached, "https://changed/X/TW/");
  RMSGlobal::HTTP_PATH_INDEX = 3;
  RMSGlobal::RESOURCES_VERSION_PATH = RMSGlobal::RESOURCES_VERSION = "7";
  RMSGlobal::RESOURCES_VERSION_CODE = "7";
  RMSGlobal::SetContentRoot("http://elsewhere/");
  // Puts one holder in the pool, so that the count of 0 checked after the reset shows that it was
  // emptied.
  RMSGlobal::StringPool().Store(RMSGlobal::StringPool().New());

  RMSGlobal::ResetStatics();
  EXPECT_EQ(RMSGlobal::PROJECT_NAME, "VQN");
  EXPECT_EQ(RMSGlobal::PROJECT_HTTP_ADDRESS(), hosts);
  EXPECT_EQ(RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS(), original);
  // The three scene settings share one default and were all overwritten above, so each has to be
  // restored on its own.
  for (const std::string* scene :
       {&RMSGlobal::PROJECT_MAIN_SCENE, &RMSGlobal::GAME_SCENES, &RMSGlobal::GAMEFPS_SCENES}) {
    EXPECT_EQ(*scene, "Assets/01.Scenes/Main.vorta");
  }
  EXPECT_EQ(RMSGlobal::PROJECT_SCENE_PATH, "Assets/01.Scenes/");
  EXPECT_EQ(RMSGlobal::CAHCE_SERVER_IP, "");
  EXPECT_EQ(RMSGlobal::HTTP_PING_TIME_OUT, 2000);
  EXPECT_EQ(RMSGlobal::HTTP_PATH_INDEX, 0);
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_PATH, "");
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION, "");
  EXPECT_EQ(RMSGlobal::RESOURCES_VERSION_CODE, "");
  EXPECT_EQ(RMSGlobal::ContentRoot(), "");
  EXPECT_EQ(RMSGlobal::StringPool().Count(), 0u);
  EXPECT_EQ(RMSGlobal::HTTP_PATH(), "https://" + hosts.front() + "/VQN/TW/")
      << "the cache was dropped";
}

}  // namespace
