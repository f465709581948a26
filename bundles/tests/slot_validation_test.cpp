/*
 * Checks how Settings reports function slots that were left empty, and how its text encoding
 * treats bytes. Validate looks at one slot and logs an error line when it is empty;
 * ValidateAllEntry goes through the slots in a fixed order. The tests set slots to null, run the
 * check and read the slot names back out of the captured log with EmptySlots. The slots are shared
 * static state of Settings, so emptying one affects any code that calls it afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"

namespace {

using AssetSystem::Settings;
using bundles_test::HubTest;

// The names in the validation lines, in logged order.
std::vector<std::string> EmptySlots(const testing_support::LogCapture& log) {
  std::vector<std::string> names;
  for (const auto& entry : log.Entries()) {
    const std::string& m = entry.message;
    // The rfind call with position 0 is a starts-with test; other errors in the log are skipped.
    if (entry.level != vorta::LogLevel::Error || m.rfind("Entry:", 0) != 0) continue;
    // Takes the text between "Entry:" (6 characters) and the first "(". In "Entry:Get(" the
    // bracket is at index 9, so 9 - 6 = 3 characters give "Get".
    names.push_back(m.substr(6, m.find('(') - 6));
  }
  return names;
}

TEST_F(HubTest, ValidateReportsAnEmptySlot) {
  Settings::GetFunc empty;
  // True means the slot is empty, the reverse of what the name may suggest. The filled slot on the
  // next line returns false and logs nothing, hence the single error.
  EXPECT_TRUE(Settings::Validate("Get", empty));
  EXPECT_FALSE(Settings::Validate("Get", Settings::Get));
  ASSERT_EQ(log.Count(vorta::LogLevel::Error), 1u);
  const std::string line = log.Entries()[0].message;
  EXPECT_EQ(line, "Entry:Get(" + artifact::bundles::SlotTypeName(typeid(Settings::GetFunc)) +
                      ") is null.");
  // The check above builds its expected text with the same SlotTypeName helper, so it would pass
  // whatever that returned. This one spells out the readable type.
  EXPECT_NE(line.find("std::function<std::string (eVarFlag)>"), std::string::npos) << line;
}

TEST_F(HubTest, ValidateAllEntryOrder) {
  // The default bindings fill every slot.
  EXPECT_FALSE(Settings::ValidateAllEntry());
  EXPECT_TRUE(EmptySlots(log).empty());

  // Every checked slot, emptied: the fixed order. Notice, NoticeFinished, Events and
  // GetFileCRCAsync are not checked.
  Settings::Set = nullptr;
  Settings::Get = nullptr;
  Settings::GetBool = nullptr;
  Settings::SetBool = nullptr;
  Settings::StartCoroutine = nullptr;
  Settings::StopCoroutine = nullptr;
  Settings::DeCompressAsync = nullptr;
  Settings::CompressSwitch = nullptr;
  Settings::CompressThreadSafe = nullptr;
  Settings::Compress = nullptr;
  Settings::DeCompress = nullptr;
  Settings::DeCompressThreadSafe = nullptr;
  Settings::DeCompressBytesThreadSafe = nullptr;
  Settings::CompressBytes = nullptr;
  Settings::DeCompressBytes = nullptr;
  Settings::DeCompressBytesF = nullptr;
  // TextEncoding is an object holding several functions. Emptying GetString alone is enough to
  // have it reported, under the name of the object.
  Settings::TextEncoding.GetString = nullptr;
  Settings::EncryptFunction = nullptr;
  Settings::DecryptFunction = nullptr;
  // Emptied although it is not checked, so the exact comparison below also proves that it stays
  // out of the report. The same goes for Notice, NoticeFinished and Events.
  Settings::GetFileCRCAsync = nullptr;
  Settings::GetFileCRC = nullptr;
  Settings::GetFileCRCLite = nullptr;
  Settings::GetFileMD5 = nullptr;
  Settings::GetFileMD5Async = nullptr;
  Settings::GetParentFolder = nullptr;
  Settings::GetFileName = nullptr;
  Settings::GetFileNameWithoutExtension = nullptr;
  Settings::Combine = nullptr;
  Settings::CombineWithHashFolder = nullptr;
  Settings::VersionCompare = nullptr;
  Settings::GetCompressFlag = nullptr;
  Settings::SetCompressFlag = nullptr;
  Settings::OnDisplayConnectToFTPFail = nullptr;
  Settings::Notice = nullptr;
  Settings::NoticeFinished = nullptr;
  Settings::Events = nullptr;
  // LogFunction stays: the lines go through D, not through it.
  log.Clear();
  EXPECT_FALSE(Settings::ValidateAllEntry());
  // Compares the whole list, so a missing, extra or reordered name fails. The order is that of
  // ValidateAllEntry, not that of the assignments above: a new checked slot must be added here at
  // its place in that order.
  EXPECT_EQ(EmptySlots(log), (std::vector<std::string>{"Set",
                                                       "Get",
                                                       "GetBool",
                                                       "SetBool",
                                                       "StartCoroutine",
                                                       "StopCoroutine",
                                                       "DeCompressAsync",
                                                       "CompressSwitch",
                                                       "CompressThreadSafe",
                                                       "Compress",
                                                       "DeCompress",
                                                       "DeCompressThreadSafe",
                                                       "DeCompressBytesThreadSafe",
                                                       "CompressBytes",
                                                       "DeCompressBytes",
                                                       "DeCompressBytesF",
                                                       "TextEncoding",
                                                       "EncryptFunction",
                                                       "DecryptFunction",
                                                       "GetFileCRC",
                                                       "GetFileCRCLite",
                                                       "GetFileMD5",
                                                       "GetFileMD5Async",
                                                       "GetParentFolder",
                                                       "GetFileName",
                                                       "GetFileNameWithoutExtension",
                                                       "Combine",
                                                       "CombineWithHashFolder",
                                                       "VersionCompare",
                                                       "GetCompressFlag",
                                                       "SetCompressFlag",
                                                       "OnDisplayConnectToFTPFail"}));
  // LogFunction is itself a checked slot, which takes the 32 names above to 33. The lines still
  // reach the log while it is empty.
  Settings::LogFunction = nullptr;
  log.Clear();
  Settings::ValidateAllEntry();
  EXPECT_EQ(EmptySlots(log).size(), 33u);
}

TEST_F(HubTest, TextEncodingIsUtf8) {
  // One character of three UTF-8 bytes must come out as the same three bytes, with no mark in
  // front.
  const auto bytes = Settings::TextEncoding.GetBytes("\xE6\xA2\x9D");
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xE6, 0xA2, 0x9D}));
  // 0xFF can never occur in UTF-8. Decoding keeps the valid "a" and puts the replacement character
  // U+FFFD (EF BF BD) in place of the bad byte, without throwing.
  const std::vector<uint8_t> bad = {'a', 0xFF};
  EXPECT_EQ(Settings::TextEncoding.GetString(bad), "a\xEF\xBF\xBD");
}

}  // namespace
