/*
 * Checks the hub's switches, its compression kind chosen by name, and the byte compression that
 * goes by such names. All of it works on static state in Settings, so the steps inside a test
 * build on one another: a value set early is what later refusals must leave untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/compression/compress_manager.h"
#include "bundles/compress_kind.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"

namespace {

using AssetSystem::Settings;
using bundles_test::HubTest;

TEST_F(HubTest, SwitchTable) {
  // Plain numbers are cast to the enum so that values such as -1 and 1000 can be asked for too;
  // they read as false and do not throw.
  const std::vector<std::pair<int, bool>> rows = {
      {0, false}, {1, true},   {2, true},   {3, false},  {4, true},
      {5, false}, {6, false},  {7, false},  {8, true},   {9, true},
      {10, true}, {11, false}, {12, false}, {-1, false}, {1000, false},
  };
  for (const auto& [flag, value] : rows) {
    EXPECT_EQ(Settings::GetBool(static_cast<eBoolVarFlag>(flag)), value) << flag;
  }
  EXPECT_FALSE(Settings::JsonIndented());

  Settings::SetBool(eBoolVarFlag::UploadToFTP, false);
  EXPECT_FALSE(Settings::GetBool(eBoolVarFlag::UploadToFTP));
  // Any other flag is ignored.
  Settings::SetBool(eBoolVarFlag::EncryptText, false);
  // Both calls ask for the opposite of the present value, so a write that got through would show.
  Settings::SetBool(eBoolVarFlag::LogDebugInfo, true);
  EXPECT_TRUE(Settings::GetBool(eBoolVarFlag::EncryptText));
  EXPECT_FALSE(Settings::GetBool(eBoolVarFlag::LogDebugInfo));
}

TEST_F(HubTest, CompressFlagByName) {
  EXPECT_EQ(Settings::GetCompressFlag(), "Dont");
  Settings::SetCompressFlag("LZ4");
  EXPECT_EQ(Settings::GetCompressFlag(), "LZ4");
  // This switch is not stored by itself: it follows the compression kind, true for LZ4 here and
  // false again after "6" below.
  EXPECT_TRUE(Settings::GetBool(eBoolVarFlag::DeCompressMultiThread));
  // A text naming no kind changes nothing.
  for (const char* text : {"fast", "lz4", "gzip", "", " 2", "2 ", "+-2", "0x2", "99999999999"}) {
    // LZ4 from above must survive each text. Spaces, a double sign, hex and a number too large are
    // all refused, not partly read.
    Settings::SetCompressFlag(text);
    EXPECT_EQ(Settings::CompressFlag.load(), eCompress::LZ4) << text;
  }
  // A decimal number names a kind, defined or not.
  Settings::SetCompressFlag("6");
  EXPECT_EQ(Settings::GetCompressFlag(), "Dont");
  EXPECT_FALSE(Settings::GetBool(eBoolVarFlag::DeCompressMultiThread));
  Settings::SetCompressFlag("+2");
  // One leading sign is accepted, so "+2" is kind 2, GZip. -7 has no name and is given back as its
  // number.
  EXPECT_EQ(Settings::GetCompressFlag(), "GZip");
  Settings::SetCompressFlag("-7");
  EXPECT_EQ(Settings::GetCompressFlag(), "-7");
  EXPECT_EQ(artifact::bundles::ParseCompressKind("BZip2"), eCompress::BZip2);
  EXPECT_EQ(artifact::bundles::CompressKindName(eCompress::None), "None");
}

TEST_F(HubTest, DecompressBytesByKindName) {
  const std::string text = "one bundle list, compressed";
  const auto gzip = CompressManager::Inst().Compress(
      std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), eCompress::GZip);
  ASSERT_TRUE(gzip.has_value());
  const auto inflated = Settings::DeCompressBytesF(*gzip, "GZip");
  ASSERT_TRUE(inflated.has_value());
  EXPECT_EQ(std::string(inflated->begin(), inflated->end()), text);
  // Names are case-sensitive: nothing is decompressed.
  EXPECT_FALSE(Settings::DeCompressBytesF(*gzip, "gzip").has_value());
  // The byte slots use BytesCompressFlag (GZip).
  const auto round = Settings::DeCompressBytes(*Settings::CompressBytes(*inflated));
  ASSERT_TRUE(round.has_value());
  EXPECT_EQ(*round, *inflated);
}

}  // namespace
