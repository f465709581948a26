/*
 * Checks JSON parsing, printing, member lookup, typed reads and file round trips. Parse and file
 * errors come back as nullopt with optional text, never as an exception the caller must catch.
 * Typed reads go through ReadMember, which fills an output variable and returns Ok, Absent or
 * WrongType. OrderedJson is used where the order of members matters to the result.
 */
#include "engine/io/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/temp_dir.h"

namespace vorta::io {
namespace {

TEST(Json, ParseSkipsAByteOrderMarkAndReportsErrors) {
  auto parsed = ParseJson("\xEF\xBB\xBF{\"a\":1}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)["a"], 1);
  std::string error;
  EXPECT_EQ(ParseJson("{", &error), std::nullopt);
  EXPECT_FALSE(error.empty());
  // Empty text is an error, not a null value.
  EXPECT_EQ(ParseJson(""), std::nullopt);
}

TEST(Json, ParseRefusesNestingBeyondTheLimit) {
  // Builds balanced brackets: a depth of 3 gives "[[[]]]".
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit itself is allowed; one level more is refused.
  EXPECT_TRUE(ParseJson(nested(kMaxJsonDepth)).has_value());
  std::string error;
  EXPECT_EQ(ParseJson(nested(kMaxJsonDepth + 1), &error), std::nullopt);
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
  // Extreme depth must end in the same plain refusal rather than exhaust the call stack.
  EXPECT_EQ(ParseJson(nested(200000)), std::nullopt);
  // Brackets inside strings, escaped quotes included, are text.
  const std::string text = "[\"\\\"" + std::string(1000, '[') + "\"]";
  auto parsed = ParseJson(text);
  ASSERT_TRUE(parsed.has_value());
  // One quote plus 1000 brackets makes 1001 characters. Taking the escaped quote for the end of
  // the string would count those brackets as nesting.
  EXPECT_EQ((*parsed)[0].get<std::string>().size(), 1001u);
}

TEST(Json, IndentedOutputKeepsMemberOrderInOrderedJson) {
  auto doc =
      ParseJson<OrderedJson>(R"({"Version":"1.0","Bundles":[{"Name":"b","Size":2}],"A":null})");
  ASSERT_TRUE(doc.has_value());
  // Indented output uses two spaces per level and has no newline at the end.
  EXPECT_EQ(DumpJson(*doc, true),
            "{\n"
            "  \"Version\": \"1.0\",\n"
            "  \"Bundles\": [\n"
            "    {\n"
            "      \"Name\": \"b\",\n"
            "      \"Size\": 2\n"
            "    }\n"
            "  ],\n"
            "  \"A\": null\n"
            "}");
  EXPECT_EQ(DumpJson(*doc), R"({"Version":"1.0","Bundles":[{"Name":"b","Size":2}],"A":null})");
  // Non-ASCII stays UTF-8; invalid UTF-8 does not throw.
  EXPECT_EQ(DumpJson(Json("\xC3\xA9")), "\"\xC3\xA9\"");
  // The invalid byte is printed as the replacement character U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(DumpJson(Json(std::string("\xFF"))), "\"\xEF\xBF\xBD\"");
}

TEST(Json, MembersMatchExactlyFirstThenIgnoringCase) {
  const auto doc = *ParseJson<OrderedJson>(R"({"version":"lower","Version":"exact","NAME":"n"})");
  // The exact spelling wins even though "version" comes earlier in the document.
  EXPECT_EQ(*FindMember(doc, "Version"), "exact");
  EXPECT_EQ(*FindMember(doc, "VERSION"), "lower");  // first case-insensitive match
  EXPECT_EQ(*FindMember(doc, "Name"), "n");
  EXPECT_EQ(FindMember(doc, "Missing"), nullptr);
  // A value that is not an object has no members, so the lookup gives a null pointer.
  EXPECT_EQ(FindMember(Json::array(), "x"), nullptr);
}

TEST(Json, ReadMemberIsStrictAboutTypesAndRanges) {
  const auto doc = *ParseJson(R"({
    "i": 42, "neg": -1, "big": 70000, "f": 1.5, "whole": 2.0, "s": "5", "b": true, "n": null,
    "u64": 18446744073709551615
  })");
  // Starts at a value that is not in the document, so a read that stores nothing cannot pass.
  int32_t i = -7;
  EXPECT_EQ(ReadMember(doc, "i", i), JsonRead::Ok);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(ReadMember(doc, "s", i), JsonRead::WrongType);      // no text to number
  EXPECT_EQ(ReadMember(doc, "whole", i), JsonRead::WrongType);  // a float is not an integer
  EXPECT_EQ(ReadMember(doc, "u64", i), JsonRead::WrongType);
  // A null member is treated like a missing one, not as a wrong type.
  EXPECT_EQ(ReadMember(doc, "n", i), JsonRead::Absent);
  EXPECT_EQ(ReadMember(doc, "none", i), JsonRead::Absent);
  EXPECT_EQ(i, 42);  // untouched by the refusals

  uint16_t u = 0;
  // 70000 is above the uint16_t maximum of 65535; a plain cast would quietly store 70000 - 65536 =
  // 4464. Likewise -1 would turn into 65535.
  EXPECT_EQ(ReadMember(doc, "big", u), JsonRead::WrongType);
  EXPECT_EQ(ReadMember(doc, "neg", u), JsonRead::WrongType);
  uint64_t u64 = 0;
  EXPECT_EQ(ReadMember(doc, "u64", u64), JsonRead::Ok);
  EXPECT_EQ(u64, 18446744073709551615ull);
  int64_t i64 = 0;
  // The largest uint64_t does not fit int64_t, where a cast would give -1.
  EXPECT_EQ(ReadMember(doc, "u64", i64), JsonRead::WrongType);
  EXPECT_EQ(ReadMember(doc, "neg", i64), JsonRead::Ok);
  EXPECT_EQ(i64, -1);

  double d = 0;
  EXPECT_EQ(ReadMember(doc, "i", d), JsonRead::Ok);  // an integer is a number
  EXPECT_EQ(d, 42.0);
  EXPECT_EQ(ReadMember(doc, "b", d), JsonRead::WrongType);
  std::string s;
  EXPECT_EQ(ReadMember(doc, "s", s), JsonRead::Ok);
  EXPECT_EQ(s, "5");
  EXPECT_EQ(ReadMember(doc, "i", s), JsonRead::WrongType);
  bool b = false;
  // Asked for as "B" but stored as "b": typed reads ignore case too when there is no exact match.
  EXPECT_EQ(ReadMember(doc, "B", b), JsonRead::Ok);
  EXPECT_TRUE(b);
  // A non-zero number does not count as true.
  EXPECT_EQ(ReadMember(doc, "i", b), JsonRead::WrongType);
}

TEST(Json, FilesRoundTrip) {
  testing_support::TempDir dir;
  const std::string path = (dir / "Package.json").string();
  OrderedJson doc = {{"b", 1}, {"a", "x"}};
  ASSERT_TRUE(WriteJsonFile(path, doc, true));
  EXPECT_EQ(dir.Read("Package.json").substr(0, 1), "{");  // no byte-order mark
  auto back = ReadJsonFile<OrderedJson>(path);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, doc);
  // Sorted keys would put "a" first, so this shows that the order survives the file.
  EXPECT_EQ(back->begin().key(), "b");

  dir.Write("bad.json", "{\"a\":");
  std::string error;
  EXPECT_EQ(ReadJsonFile((dir / "bad.json").string(), &error), std::nullopt);
  // The parse error names the file, so a caller can report it without adding the path.
  EXPECT_NE(error.find("bad.json"), std::string::npos);
  EXPECT_EQ(ReadJsonFile((dir / "missing.json").string()), std::nullopt);
}

}  // namespace
}  // namespace vorta::io
