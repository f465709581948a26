/*
 * Checks the date, division, list-search, file and enum-comparer helpers at their boundaries. Most
 * tests are tables of literal inputs and results. The lazy-sequence test counts callback calls to
 * show when work happens, and the file test works in a temporary folder, where each step builds on
 * the files left by the one before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/utils/date_time_helper.h"
#include "app/utils/enum_comparers.h"
#include "app/utils/file_helpers.h"
#include "app/utils/linq_util.h"
#include "app/utils/math_helper.h"
#include "engine/io/files.h"
#include "testing/temp_dir.h"

namespace {

using Kestrune::Utilities::Linq::LinqUtil;

// The result of FromParts is dereferenced unchecked, so callers must pass parts that form a real
// date.
vorta::DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  return *vorta::DateTime::FromParts(y, mo, d, h, mi, s, ms);
}

TEST(DateTimeHelperTest, OleDatesBothWays) {
  struct Case {
    double days;
    vorta::DateTime date;
  };
  // The whole part counts days from 30 December 1899 and the fraction is a time of day that runs
  // forward even for negative values: -1.25 is one day back, then 6:00. So -0.5 is noon on day
  // zero, the same moment as 0.5.
  for (const Case& c : {Case{0.0, At(1899, 12, 30)}, Case{1.5, At(1899, 12, 31, 12)},
                        Case{-1.25, At(1899, 12, 29, 6)}, Case{-0.5, At(1899, 12, 30, 12)},
                        Case{45292.75, At(2024, 1, 1, 18)}, Case{2958465.5, At(9999, 12, 31, 12)},
                        Case{-657434.0, At(100, 1, 1)}}) {
    EXPECT_EQ(DateTimeHelper::FromOADate(c.days), c.date) << c.days;
  }
  // The -0.5 row has no counterpart here, because noon on day zero has two encodings and cannot be
  // relied on to return the negative one.
  for (const Case& c : {Case{0.0, At(1899, 12, 30)}, Case{1.5, At(1899, 12, 31, 12)},
                        Case{-1.25, At(1899, 12, 29, 6)}, Case{45292.75, At(2024, 1, 1, 18)}}) {
    EXPECT_DOUBLE_EQ(DateTimeHelper::ToOADate(c.date), c.days);
  }
}

TEST(DateTimeHelperTest, OutOfRangeRaises) {
  // The first two values are one whole day beyond the accepted ends. NaN is included because it
  // fails every ordered comparison, so a check that only rejects values below or above the limits
  // would let it pass.
  for (double days : {2958466.0, -657435.0, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(DateTimeHelper::FromOADate(days), std::out_of_range) << days;
  }
  EXPECT_THROW(DateTimeHelper::ToOADate(At(99, 12, 31)), std::out_of_range);
  EXPECT_DOUBLE_EQ(DateTimeHelper::ToOADate(vorta::DateTime()), 0.0);
}

template <typename T>
void ExpectDivRem(T a, T b, T quotient, T remainder) {
  // No row expects 123, so a call that forgets to write the remainder fails.
  T r = 123;
  EXPECT_EQ(MathHelper::DivRem(a, b, r), quotient) << a << " / " << b;
  EXPECT_EQ(r, remainder) << a << " % " << b;
}

template <typename T>
void DivRemTable() {
  constexpr T kMin = std::numeric_limits<T>::min();
  constexpr T kMax = std::numeric_limits<T>::max();
  // Quotients round toward zero and a non-zero remainder takes the sign of the dividend: -7 / 2 is
  // -3 with remainder -1.
  ExpectDivRem<T>(7, -2, -3, 1);
  ExpectDivRem<T>(-7, 2, -3, -1);
  ExpectDivRem<T>(-7, -2, 3, -1);
  ExpectDivRem<T>(7, 0, 0, 7);
  ExpectDivRem<T>(0, 0, 0, 0);
  ExpectDivRem<T>(kMin, 0, 0, kMin);
  // The true quotient is one above the largest value, so plain division would be undefined here.
  ExpectDivRem<T>(kMin, -1, kMin, 0);
  ExpectDivRem<T>(kMax, -1, -kMax, 0);
  ExpectDivRem<T>(kMin, 2, kMin / 2, 0);
  // The minimum equals -kMax - 1, which gives quotient -1 and leaves -1.
  ExpectDivRem<T>(kMin, kMax, -1, -1);
}

TEST(MathHelperTest, DivRemInBothWidths) {
  DivRemTable<int32_t>();
  DivRemTable<int64_t>();
}

TEST(LinqUtilTest, IndexOfByPredicateAndByValue) {
  const std::vector<std::string> names = {"a", "bb", "cc"};
  EXPECT_EQ(LinqUtil::IndexOf(names, [](const std::string& s) { return s.size() == 2; }), 1);
  EXPECT_EQ(LinqUtil::IndexOf(names, [](const std::string& s) { return s.empty(); }), -1);
  EXPECT_EQ(LinqUtil::IndexOf(names, std::string("cc")), 2);
  EXPECT_EQ(LinqUtil::IndexOf(names, std::string("zz")), -1);
  const std::vector<const int*> pointers = {nullptr, nullptr};
  // A null pointer is not a predicate, so the by-value overload is chosen; of two equal items the
  // first index wins.
  EXPECT_EQ(LinqUtil::IndexOf(pointers, static_cast<const int*>(nullptr)), 0);
}

TEST(LinqUtilTest, WhereIndicesIsLazyAndRestartable) {
  struct Bag {
    std::string name;
    std::vector<int> items;
  };
  const std::vector<Bag> bags = {{"x", {1, 2, 3, 4}}, {"empty", {}}, {"y", {6, 7}}};
  int listCalls = 0;
  // The list lambda states a reference return type so that each bag's own vector is walked in
  // place; a deduced return type would copy it.
  auto sequence = LinqUtil::WhereIndices(
      bags,
      [&listCalls](const Bag& b) -> const std::vector<int>& {
        ++listCalls;
        return b.items;
      },
      [](int item) { return item % 2 == 0; });
  EXPECT_EQ(listCalls, 0);

  std::vector<std::pair<std::string, int>> seen;
  for (const auto& [bag, index] : sequence) seen.emplace_back(bag.name, index);
  // Indexes count within each bag's list: 2 and 4 sit at 1 and 3 in "x", and 6 sits at 0 in "y".
  // The empty bag is passed over.
  const std::vector<std::pair<std::string, int>> expected = {{"x", 1}, {"x", 3}, {"y", 0}};
  EXPECT_EQ(seen, expected);
  // One call per bag, the empty one included, since a list is loaded once when the walk reaches
  // its element.
  EXPECT_EQ(listCalls, 3);

  // A second walk starts again; one ended early stops asking for lists.
  seen.clear();
  listCalls = 0;
  for (const auto& [bag, index] : sequence) {
    seen.emplace_back(bag.name, index);
    break;
  }
  EXPECT_EQ(seen.size(), 1u);
  // The match at index 1 of the first bag ends the walk before the second bag's list is requested.
  EXPECT_EQ(listCalls, 1);

  // Lists returned by value are kept for the walk.
  auto byValue = LinqUtil::WhereIndices(
      bags, [](const Bag& b) { return std::vector<int>(b.items.rbegin(), b.items.rend()); },
      [](int item) { return item > 3; });
  std::vector<int> indices;
  for (const auto& pair : byValue) indices.push_back(pair.second);
  // The reversed lists are {4, 3, 2, 1}, {} and {7, 6}, so items above 3 sit at 0, then at 0 and
  // 1.
  EXPECT_EQ(indices, (std::vector<int>{0, 0, 1}));
}

TEST(FileHelpersTest, DirectoriesAndFiles) {
  testing_support::TempDir dir;
  const std::string deep = dir.str() + "/a/b/c";
  EXPECT_FALSE(DirectoryHelper::Exists(deep));
  EXPECT_TRUE(DirectoryHelper::CreateDirectory(deep));
  EXPECT_TRUE(DirectoryHelper::Exists(deep));
  // Creating a folder that already exists still counts as success.
  EXPECT_TRUE(DirectoryHelper::CreateDirectory(deep));

  const std::vector<uint8_t> bytes = {0, 1, 2, 255};
  ASSERT_TRUE(FileHelper::WriteAllBytes(deep + "/f.bin", bytes));
  // A name without a dot must also be listed below, although GetFiles passes the pattern "*.*".
  ASSERT_TRUE(FileHelper::WriteAllBytes(dir.str() + "/a/noext", std::vector<uint8_t>{9}));
  // The new content is shorter than the old, so leftover bytes would show in the read that
  // follows.
  ASSERT_TRUE(FileHelper::WriteAllBytes(deep + "/f.bin", std::vector<uint8_t>{7}));
  EXPECT_EQ(*vorta::io::ReadAllBytes(deep + "/f.bin"), std::vector<uint8_t>{7});
  // Writing does not create missing parent folders; that takes a CreateDirectory call first.
  EXPECT_FALSE(FileHelper::WriteAllBytes(dir.str() + "/missing/f.bin", bytes));

  const std::vector<std::string> files = {dir.str() + "/a/b/c/f.bin", dir.str() + "/a/noext"};
  // The vectors are compared in order, so this also fixes the listing order and would reveal a
  // temporary file left behind by a write.
  EXPECT_EQ(DirectoryHelper::GetFiles(dir.str()), files);
  EXPECT_TRUE(DirectoryHelper::GetFiles(dir.str() + "/none").empty());
  EXPECT_FALSE(DirectoryHelper::GetCurrentDirectory().empty());
}

TEST(EnumComparersTest, EqualityAndHashFollowTheValue) {
  const auto& gear = EGearComparer::comparer;
  EXPECT_TRUE(gear.Equals(EGear{7}, EGear{7}));
  EXPECT_FALSE(gear.Equals(EGear{7}, EGear{8}));
  EXPECT_EQ(gear.GetHashCode(EGear{255}), 255);
  EXPECT_EQ(EUISellComparer::comparer.GetHashCode(EUISell{-5}), -5);
  // 70000 needs more than 16 bits, so a hash narrowed to a short would fail.
  EXPECT_EQ(EFightFormulaAttributeComparer::comparer.GetHashCode(EFightFormulaAttribute{70000}),
            70000);

  // One comparer type serves as both hash and equality, and the repeated value is stored once.
  std::unordered_set<EMission, EMissionComparer, EMissionComparer> missions;
  missions.insert(EMission{1});
  missions.insert(EMission{1});
  missions.insert(EMission{2});
  EXPECT_EQ(missions.size(), 2u);
}

}  // namespace
