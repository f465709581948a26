/*
 * Tests the binary form of bundle data: values are turned into bytes and back, in memory and
 * through files, optionally with a conversion of the bytes on each side. The serializers are
 * registered in a global list before each test, which the conversions depend on. Most tests start
 * from one sample list with its members filled in and compare results through their JSON text.
 * Failures give none instead of throwing, so those tests read the captured log to see what was
 * reported.
 */
#include "bundles/gimpl_binary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bundles/asset_bundle_system_register.h"
#include "bundles/tests/hub_fixture.h"
#include "bundles/tests/list_fixture.h"
#include "engine/io/files.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::GImpl;
using ListPtr = std::shared_ptr<AssetBundleList>;
using Bytes = std::vector<uint8_t>;

// Keeps only the error messages, in order, so that lines of other levels do not disturb the exact
// comparisons below.
std::vector<std::string> Errors(const testing_support::LogCapture& log) {
  std::vector<std::string> out;
  for (const auto& e : log.Entries()) {
    if (e.level == vorta::LogLevel::Error) out.push_back(e.message);
  }
  return out;
}

class GImplBinaryTest : public bundles_test::HubTest {
 protected:
  // Registration runs again for each test on the same global list, so repeating it must do no
  // harm.
  void SetUp() override {
    HubTest::SetUp();
    RegisterBundlesSerializerEvents(artifact::serializer::RegisterEventList::Global());
  }
  std::string Path(const std::string& rel) const { return dir.str() + "/" + rel; }

  // Two entries: the first gets distinct values in many members, the second stays mostly empty, so
  // both kinds go through the round trip.
  static ListPtr SampleList() {
    auto list = std::make_shared<AssetBundleList>(bundles_test::MakeList({
        bundles_test::MakeEntry("ui/main", "0123456789abcdef0123456789abcdef", "hd"),
        bundles_test::MakeEntry("scene/town", "m", ""),
    }));
    // Every member has a value: the binary form reads null texts and arrays as empty.
    for (const auto& entry : *list->Bundles()) {
      entry->SetDependencies(std::vector<std::string>{});
      entry->SetFiles(vorta::List<std::string>{});
      entry->SetFileTime(*vorta::DateTime::FromParts(2023, 12, 31, 23, 59, 59));
    }
    AssetBundleInfo& first = *(*list->Bundles())[0];
    first.SetTag(eAssetTag::DeferredDownload | eAssetTag::UsedInSceneOnly);
    first.SetCatalog(3);
    // The largest unsigned 32-bit value; it would come back as -1 if it passed through a signed
    // 32-bit integer.
    first.SetCRC(4294967295);
    first.SetFileLength(2048);
    first.SetDependencies(std::vector<std::string>{"scene/town.vorta3d"});
    first.SetFiles(vorta::List<std::string>{"Assets/ui/main.prefab", "Assets/ui/icon.png"});
    // The 250 after the seconds shows whether the part below one second survives.
    first.SetFileTime(*vorta::DateTime::FromParts(2024, 5, 6, 7, 8, 9, 250));
    list->SetVersion("1.0.0.5");
    list->SetBuildTime(*vorta::DateTime::FromParts(2024, 5, 1, 12, 0, 0));
    list->SetMD5("ffeeddccbbaa99887766554433221100");
    return list;
  }

  testing_support::TempDir dir;
};

TEST_F(GImplBinaryTest, TagIsOneInt32ThroughTheRegisteredSerializer) {
  const std::optional<Bytes> bytes =
      GImpl::ToBinary(eAssetTag::DeferredDownload | eAssetTag::UsedInSceneOnly);
  ASSERT_TRUE(bytes);
  // Header (table position, 100, 2, "eAssetTag"), the int32 17, then the table.
  ASSERT_GE(bytes->size(), 26u);
  EXPECT_EQ(Bytes(bytes->begin() + 12, bytes->begin() + 22),
            (Bytes{9, 'e', 'A', 's', 's', 'e', 't', 'T', 'a', 'g'}));
  // Both flags are stored together in one integer, lowest byte first.
  EXPECT_EQ(Bytes(bytes->begin() + 22, bytes->begin() + 26), (Bytes{17, 0, 0, 0}));
  EXPECT_EQ(GImpl::FromBinary<eAssetTag>(bytes),
            eAssetTag::DeferredDownload | eAssetTag::UsedInSceneOnly);
}

TEST_F(GImplBinaryTest, BundleListRoundTripsThroughMemoryAndFiles) {
  const ListPtr list = SampleList();
  // Compares the JSON dumps, so a failure shows the differing text. The assertion leaves only this
  // lambda; the test goes on with its next check.
  const auto expectSame = [&](const ListPtr& read) {
    ASSERT_TRUE(read);
    EXPECT_EQ(vorta::io::DumpJson(vorta::io::OrderedJson(*read), true),
              vorta::io::DumpJson(vorta::io::OrderedJson(*list), true));
  };
  // convertFunc on both sides, one undoing the other.
  const GImpl::BinaryConvert flip = [](const Bytes& in) {
    Bytes out = in;
    // XOR with the same byte twice restores the input, so one function serves for both directions.
    for (uint8_t& b : out) b ^= 0x5A;
    return out;
  };
  // A failed read becomes a null pointer here, which expectSame reports instead of opening an
  // empty optional.
  expectSame(GImpl::FromBinary<ListPtr>(GImpl::ToBinary(list)).value_or(nullptr));
  expectSame(GImpl::FromBinary<ListPtr>(GImpl::ToBinary(list, flip), flip).value_or(nullptr));

  const std::string path = Path("lists/Manifest.bin");  // the folder is made
  GImpl::ToBinaryFile(path, list);
  expectSame(GImpl::FromBinaryFile<ListPtr>(path).value_or(nullptr));
  // A shorter list over the longer file leaves none of the old bytes.
  GImpl::ToBinaryFile(path, std::make_shared<AssetBundleList>(bundles_test::MakeList({})));
  // Compared with the in-memory form byte for byte, since a reader could overlook a leftover tail.
  EXPECT_EQ(vorta::io::ReadAllBytes(path),
            GImpl::ToBinary(std::make_shared<AssetBundleList>(bundles_test::MakeList({}))));
  EXPECT_EQ(Errors(log), std::vector<std::string>{});
}

TEST_F(GImplBinaryTest, EntriesWithUnsafeFileNamesAreRefusedAsTheJsonReaderRefusesThem) {
  const ListPtr list = SampleList();
  (*list->Bundles())[1]->SetFileName("../../outside.so");
  // Writing accepts the name that climbs out of the folder; the check is made on reading. It drops
  // that entry alone and keeps the rest of the list.
  const std::optional<ListPtr> read = GImpl::FromBinary<ListPtr>(GImpl::ToBinary(list));
  ASSERT_TRUE(read);
  ASSERT_EQ((*read)->Bundles()->size(), 1u);
  EXPECT_EQ((*(*read)->Bundles())[0]->BundleName(), "ui/main");
  const std::vector<std::string> errors = Errors(log);
  ASSERT_EQ(errors.size(), 1u);
  // The entry number in the message counts from 0, so the second entry is 1.
  EXPECT_NE(errors[0].find("entry 1 (scene/town) refused: FileName \"../../outside.so\""),
            std::string::npos);
}

// Each failure gives none. Where a cause is known beyond the first line, a second line describes
// it, hence the counts of 2.
TEST_F(GImplBinaryTest, FailuresLogTheirLineAndTheDescriptionAndGiveNone) {
  // None in, none out, silently.
  EXPECT_EQ(GImpl::FromBinary<ListPtr>(std::nullopt), std::nullopt);
  EXPECT_EQ(Errors(log), std::vector<std::string>{});

  const std::string missing = Path("none.bin");
  EXPECT_EQ(GImpl::FromBinaryFile<ListPtr>(missing), std::nullopt);
  // A missing file is a single line, as there is no further description to add.
  EXPECT_EQ(Errors(log), std::vector<std::string>{
                             "[Error] GImpl.FromBinaryFile Info: File not found Path:" + missing});

  // Cutting the stream in half keeps the header but loses the later data, so the reader fails only
  // after it has begun.
  Bytes cut = *GImpl::ToBinary(SampleList());
  cut.resize(cut.size() / 2);
  const std::string corrupt = Path("corrupt.bin");
  ASSERT_TRUE(vorta::io::WriteAllBytes(corrupt, cut));
  log.Clear();
  EXPECT_EQ(GImpl::FromBinaryFile<ListPtr>(corrupt), std::nullopt);
  std::vector<std::string> errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "[Error] GImpl.FromBinaryFile Path:" + corrupt);

  // A stream of another root type: the front's line is the description.
  log.Clear();
  // The bytes are intact but hold a tag, so the reader must compare the root type before it builds
  // a list.
  EXPECT_EQ(GImpl::FromBinary<ListPtr>(GImpl::ToBinary(eAssetTag::None)), std::nullopt);
  errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "[Error] GImpl.FromBinary");
  EXPECT_EQ(errors[1], "Root type of file is not AssetBundleSystem.AssetBundleList.");

  log.Clear();
  // Without a path nothing can be written; this is reported in one line and does not throw.
  GImpl::ToBinaryFile(std::nullopt, SampleList());
  EXPECT_EQ(Errors(log), std::vector<std::string>{"[Error] GImpl.ToBinaryFile path is null!"});
  log.Clear();
  EXPECT_EQ(GImpl::ToBinary(ListPtr()), std::nullopt);
  errors = Errors(log);
  ASSERT_EQ(errors.size(), 2u);
  // Only the start is compared, because the type text after it is not fixed by this test.
  EXPECT_EQ(errors[0].rfind("[Error] GImpl.ToBinary type:", 0), 0u);
}

}  // namespace
