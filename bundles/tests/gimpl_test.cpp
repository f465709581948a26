/*
 * Tests how GImpl turns objects into JSON text and back, in memory and through files, with an
 * optional conversion of the text on either side. A small entry type takes the successful paths,
 * and a type whose conversion throws takes the failing ones. Failures do not escape as exceptions:
 * reads give none, and errors go to the log, usually as a line naming the operation and then a
 * description. The tests clear the log between steps so that each exact comparison sees only its
 * own lines.
 */
#include "bundles/gimpl.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::GImpl;
using AssetSystem::Settings;
using bundles_test::HubTest;

// The smallest type with a text and a number. The defaulted comparison lets an optional result be
// compared with an entry directly.
class Entry {
 public:
  std::string Name;
  int64_t FileLength = 0;
  bool operator==(const Entry&) const = default;
};

// A template over the JSON type, so it also serves one that keeps insertion order. The expected
// texts have Name before FileLength, which is the order of these assignments and not the
// alphabetical one.
template <class J>
void to_json(J& j, const Entry& e) {
  j = J::object();
  j["Name"] = e.Name;
  j["FileLength"] = e.FileLength;
}

template <class J>
void from_json(const J& j, Entry& e) {
  // at throws on a missing key and get_to on a value of the wrong type; these exceptions are what
  // the failing reads turn into log lines.
  j.at("Name").get_to(e.Name);
  j.at("FileLength").get_to(e.FileLength);
}

// A type whose conversion fails.
class Unwritable {};
// Throws from inside the conversion, which lets the tests reach the failure path of writing with a
// known message.
template <class J>
void to_json(J&, const Unwritable&) {
  throw std::runtime_error("cannot write this");
}

const Entry kEntry{"ui/main.vorta3d", 2048};

// Leaves out other levels, so the tests can compare the error lines exactly and in order.
std::vector<std::string> Errors(const testing_support::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& e : log.Entries()) {
    if (e.level == vorta::LogLevel::Error) out.push_back(e.message);
  }
  return out;
}

class GImplTest : public HubTest {
 protected:
  std::string Path(const std::string& rel) const { return dir.str() + "/" + rel; }
  testing_support::TempDir dir;
};

TEST_F(GImplTest, FromJson) {
  EXPECT_EQ(GImpl::FromJson<Entry>("{\"Name\":\"ui/main.vorta3d\",\"FileLength\":2048}"), kEntry);
  // An empty text counts as nothing to read, not as a mistake: the result is none and the log
  // stays empty.
  EXPECT_EQ(GImpl::FromJson<Entry>(""), std::nullopt);
  EXPECT_TRUE(log.Entries().empty());

  EXPECT_EQ(GImpl::FromJson<Entry>("{"), std::nullopt);
  std::vector<std::string> errors = Errors(log);
  // Two lines: the first names the call and quotes the text, the second describes the parse error,
  // whose wording is not checked.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "[Error] GImpl.FromJson json:{");
  EXPECT_FALSE(errors[1].empty());

  log.Clear();
  // The quoted number is refused and not converted to 2048.
  EXPECT_EQ(GImpl::FromJson<Entry>("{\"Name\":\"a\",\"FileLength\":\"2048\"}"), std::nullopt);
  EXPECT_EQ(Errors(log).size(), 2u);

  // The conversion runs first; a text it fails on is logged as given.
  const std::string wrapped = Settings::TextToFile(*GImpl::ToJson(kEntry));
  EXPECT_EQ(
      GImpl::FromJson<Entry>(wrapped, [](const std::string& s) { return Settings::FileToText(s); }),
      kEntry);
  log.Clear();
  // The conversion itself fails here, and it is reported in the same way as a parse error.
  EXPECT_EQ(GImpl::FromJson<Entry>("not base64!",
                                   [](const std::string& s) { return Settings::FileToText(s); }),
            std::nullopt);
  errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "[Error] GImpl.FromJson json:not base64!");
}

TEST_F(GImplTest, FromJsonFile) {
  const std::string missing = Path("none.json");
  EXPECT_EQ(GImpl::FromJsonFile<Entry>(missing), std::nullopt);
  // One line only, since the missing file is found before there is any text to parse.
  EXPECT_EQ(Errors(log), std::vector<std::string>{
                             "[Error] GImpl.FromJsonFile Info: File not found Path:" + missing});

  // The three bytes in front are the UTF-8 byte order mark, which has to be skipped before
  // parsing. The hex escape ends at the brace, as that is no hex digit.
  dir.Write("bom.json", "\xEF\xBB\xBF{\"Name\":\"ui/main.vorta3d\",\"FileLength\":2048}");
  EXPECT_EQ(GImpl::FromJsonFile<Entry>(Path("bom.json")), kEntry);
  dir.Write("empty.json", "");
  log.Clear();
  // An empty file behaves as an empty text does: none, without an error.
  EXPECT_EQ(GImpl::FromJsonFile<Entry>(Path("empty.json")), std::nullopt);
  EXPECT_TRUE(Errors(log).empty());

  dir.Write("bad.json", "[1,");
  EXPECT_EQ(GImpl::FromJsonFile<Entry>(Path("bad.json")), std::nullopt);
  const std::vector<std::string> errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "[Error] GImpl.FromJsonFile Path:" + Path("bad.json"));
}

TEST_F(GImplTest, FromJsonFormatTxtFile) {
  EXPECT_EQ(GImpl::FromJsonFormatTxtFile<Entry>(std::nullopt), std::nullopt);
  EXPECT_EQ(Errors(log),
            std::vector<std::string>{"[Error] GImpl.FromJsonFormatTxtFile path is null!"});

  // A missing file: none, silently, and its folder is made.
  log.Clear();
  const std::string list = Path("AssetBundles/sub/Manifest.bytes");
  // Unlike FromJsonFile, this reader takes a missing file as a normal state. It creates the parent
  // folder but not the file itself.
  EXPECT_EQ(GImpl::FromJsonFormatTxtFile<Entry>(list), std::nullopt);
  EXPECT_TRUE(log.Entries().empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir / "AssetBundles/sub"));
  EXPECT_FALSE(std::filesystem::exists(list));

  dir.Write("AssetBundles/sub/Manifest.bytes",
            "\xEF\xBB\xBF{\n  \"Name\": \"ui/main.vorta3d\",\n  \"FileLength\": 2048\n}");
  EXPECT_EQ(GImpl::FromJsonFormatTxtFile<Entry>(list), kEntry);

  dir.Write("AssetBundles/sub/Manifest.bytes", "{\"Name\":");
  EXPECT_EQ(GImpl::FromJsonFormatTxtFile<Entry>(list), std::nullopt);
  const std::vector<std::string> errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  // The space at the end belongs to the message; the comparison is exact.
  EXPECT_EQ(errors[0], "[Error] GImpl.FromJsonFormatTxtFile Load file failed. Path:" + list + " ");
}

TEST_F(GImplTest, ToJson) {
  EXPECT_EQ(GImpl::ToJson(kEntry), "{\"Name\":\"ui/main.vorta3d\",\"FileLength\":2048}");
  // The third argument asks for indented text; the empty braces stand for no conversion.
  EXPECT_EQ(GImpl::ToJson(kEntry, {}, true),
            "{\n  \"Name\": \"ui/main.vorta3d\",\n  \"FileLength\": 2048\n}");
  // The conversion receives the finished text, so the brackets enclose the whole object.
  EXPECT_EQ(GImpl::ToJson(kEntry, [](const std::string& s) { return "<" + s + ">"; }),
            "<{\"Name\":\"ui/main.vorta3d\",\"FileLength\":2048}>");
  EXPECT_TRUE(log.Entries().empty());

  EXPECT_EQ(GImpl::ToJson(Unwritable()), std::nullopt);
  const std::vector<std::string> errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("[Error] GImpl.ToJson type:", 0), 0u) << errors[0];
  // The type text may have more around the class name, so the test only looks for the name inside
  // it.
  EXPECT_NE(errors[0].find("Unwritable"), std::string::npos) << errors[0];
  EXPECT_EQ(errors[1], "cannot write this");
}

TEST_F(GImplTest, ToJsonFile) {
  GImpl::ToJsonFile(std::nullopt, kEntry);
  EXPECT_EQ(Errors(log), std::vector<std::string>{"[Error] GImpl.ToJsonFile path is null!"});

  const std::string path = Path("Cache/ManifestCache.json");
  // Writes into a folder that does not exist yet, and the matching conversion reads the entry
  // back.
  GImpl::ToJsonFile(path, kEntry, [](const std::string& s) { return Settings::TextToFile(s); });
  EXPECT_EQ(GImpl::FromJsonFile<Entry>(
                path, [](const std::string& s) { return Settings::FileToText(s); }),
            kEntry);

  log.Clear();
  GImpl::ToJsonFile(Path("Cache/never.json"), Unwritable());
  EXPECT_EQ(Errors(log).front(),
            "[Error] GImpl.ToJsonFile SerializeObject failed. Path:" + Path("Cache/never.json"));
  // The object is turned into text before the file is created, so a failure leaves no empty file
  // behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "Cache/never.json"));
}

TEST_F(GImplTest, ToJsonFormatTxtFile) {
  GImpl::ToJsonFormatTxtFile(std::nullopt, kEntry);
  EXPECT_EQ(Errors(log),
            std::vector<std::string>{"[Error] GImpl.ToJsonFormatTxtFile path is null!"});

  const std::string list = Path("AssetBundles/Manifest.bytes");
  // Writes another entry first, so the comparison below shows that the second write replaced the
  // content.
  GImpl::ToJsonFormatTxtFile(list, Entry{"old", 1});
  GImpl::ToJsonFormatTxtFile(list, kEntry);
  EXPECT_EQ(dir.Read("AssetBundles/Manifest.bytes"),
            "{\n  \"Name\": \"ui/main.vorta3d\",\n  \"FileLength\": 2048\n}");
  // Written through a temporary file that is gone afterwards.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "AssetBundles"),
                          std::filesystem::directory_iterator()),
            1);

  // A failure leaves what was there: here the target is a folder.
  log.Clear();
  // A folder stands where the file should go, and its subfolder makes any removal visible.
  std::filesystem::create_directories(dir / "AssetBundles/Folder.bytes/keep");
  GImpl::ToJsonFormatTxtFile(Path("AssetBundles/Folder.bytes"), kEntry);
  const std::vector<std::string> errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "[Error] GImpl.ToJsonFormatTxtFile Save file failed. Path:" +
                           Path("AssetBundles/Folder.bytes") + " ");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "AssetBundles/Folder.bytes/keep"));
  // The conversion fails before the existing list is replaced, so the earlier entry can still be
  // read.
  GImpl::ToJsonFormatTxtFile(list, Unwritable());
  EXPECT_EQ(GImpl::FromJsonFormatTxtFile<Entry>(list), kEntry);
}

// Without parameters the text is logged as it is, so JSON with braces in it passes unchanged. With
// parameters, {0} and {1} are replaced in order, the number as plain digits.
TEST_F(GImplTest, LogErrorFormatsOnlyWithParameters) {
  GImpl::LogError("{\"a\":{0}}");
  GImpl::LogError("Path:{0} size {1}", "x.json", 12);
  EXPECT_EQ(Errors(log), (std::vector<std::string>{"{\"a\":{0}}", "Path:x.json size 12"}));
}

}  // namespace
