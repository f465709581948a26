/*
 * Table-driven checks of the array, log and math helpers. The array cases fix how far a vector
 * grows and that its old items stay in front, and how null and empty vectors compare. The log
 * cases pass the stored text through a getter and a setter, so no real console is needed.
 */
#include <gtest/gtest.h>

#include "serializer/util/array_util.h"
#include "serializer/util/log_util.h"
#include "serializer/util/math_util.h"

namespace {

using Kestrune::Utilities::ArrayUtil;
using Kestrune::Utilities::LogUtil;
using Kestrune::Utilities::MathUtil;

TEST(ArrayUtilTest, EnsureCapacityDouble) {
  struct Case {
    size_t length;
    int size;
    size_t expected;
  } cases[] = {
      {0, 5, 8},  {0, 3, 4},  {0, 1, 4}, {0, 4, 4},  // missing: power of two, at least 4
      {4, 9, 16}, {4, 4, 4},  {4, 2, 4}, {3, 4, 6},  // existing: doubled until large enough
      {0, 0, 0},  {2, -1, 2},                        // nothing asked: unchanged
  };
  for (const auto& c : cases) {
    std::vector<int> a(c.length);
    // Values start at 1, so an item lost and replaced by a zero would fail the check below.
    for (size_t i = 0; i < a.size(); ++i) a[i] = int(i) + 1;
    ArrayUtil::EnsureCapacityDouble(a, c.size);
    EXPECT_EQ(a.size(), c.expected) << c.length << " to " << c.size;
    for (size_t i = 0; i < c.length; ++i) EXPECT_EQ(a[i], int(i) + 1);  // old items in front
  }
}

TEST(ArrayUtilTest, EnsureCapacityIsExact) {
  std::vector<int> a;
  ArrayUtil::EnsureCapacity(a, 3);
  EXPECT_EQ(a.size(), 3u);
  a = {7, 8};
  ArrayUtil::EnsureCapacity(a, 5);
  EXPECT_EQ(a, (std::vector<int>{7, 8, 0, 0, 0}));
  // A smaller request never shrinks the vector: the five items from the step before remain.
  ArrayUtil::EnsureCapacity(a, 2);
  EXPECT_EQ(a.size(), 5u);
}

TEST(ArrayUtilTest, Equal) {
  const std::vector<int> empty, one{1}, other{2}, two{1, 2};
  // The last argument decides whether null counts as equal to an empty vector; two nulls are equal
  // even without it.
  EXPECT_TRUE(ArrayUtil::Equal<int>(nullptr, &empty, true));
  EXPECT_FALSE(ArrayUtil::Equal<int>(nullptr, &empty, false));
  EXPECT_TRUE(ArrayUtil::Equal<int>(nullptr, nullptr, false));
  EXPECT_FALSE(ArrayUtil::Equal<int>(&one, nullptr, true));
  EXPECT_TRUE(ArrayUtil::Equal(&one, &one, false));
  EXPECT_FALSE(ArrayUtil::Equal(&one, &other, false));
  EXPECT_FALSE(ArrayUtil::Equal(&one, &two, true));
}

TEST(LogUtilTest, LogToConsoleKeepsTheLastLines) {
  struct Case {
    std::string before;
    int maxLines;
    std::string after;
  } cases[] = {
      {"", 3, "d"},
      {"a", 3, "a\nd"},
      {"a\nb", 3, "a\nb\nd"},
      {"a\nb\nc", 3, "b\nc\nd"},
      {"a\nb\nc\ne", 3, "b\nc\ne\nd"},  // over the limit already: the count stays
      {"a", 0, "d"},
  };
  for (const auto& c : cases) {
    std::string log = c.before;
    // The lambdas share one string, so the setter's result can be read back directly.
    LogUtil::LogToConsole(
        "d", c.maxLines, [&] { return log; }, [&](const std::string& s) { log = s; });
    EXPECT_EQ(log, c.after) << c.before;
  }
  // There is no result to compare; the call only has to return normally.
  LogUtil::CrossPlatformLogError("ignored");
}

TEST(MathUtilTest, Clamp) {
  EXPECT_EQ(MathUtil::Clamp(-1, 0, 5), 0);
  EXPECT_EQ(MathUtil::Clamp(9, 0, 5), 5);
  EXPECT_EQ(MathUtil::Clamp(3, 0, 5), 3);
  EXPECT_EQ(MathUtil::Clamp(3, 5, 0), 5);  // min wins when the bounds cross
}

}  // namespace
