/*
 * Checks the text ordering, the case mapping and the string pool through their public calls. The
 * ordering test first compares pairs in both directions and then sorts a list, so a comparison
 * that is right for pairs but inconsistent as a sort order also shows up. The pool test compares
 * data pointers, because sharing one copy can't be seen from equal text.
 */
#include "engine/text/culture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/text/intern_pool.h"

namespace vorta::text {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(Culture, RootCollationOrder) {
  // The order field is the expected sign. Digits compare one by one, not as numbers, so "a10"
  // comes before "a2".
  const struct {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"a", "a", 0},        {"a", "A", -1},      {"A", "b", -1},     {"ab", "Ab", -1},
      {"Ab", "b", -1},      {"a", "ab", -1},     {"a_b", "a-b", -1}, {"a-b", "a.b", -1},
      {"a.b", "a/b", -1},   {"a/b", "a0", -1},   {"a9", "aa", -1},   {"a10", "a2", -1},
      {"ui/x", "UI/x", -1}, {"UI/x", "uix", -1}, {"_a", "a", -1},    {"x\xFF", "x", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sign(CultureCompare(c.a, c.b)), c.order) << c.a << " ? " << c.b;
    EXPECT_EQ(Sign(CultureCompare(c.b, c.a)), -c.order) << c.b << " ? " << c.a;
  }
  std::vector<std::string> names = {"ui/b", "UI/a", "ui_a", "ui-a", "ui.a", "ui/a", "ui0", "Ui/A"};
  std::sort(names.begin(), names.end(), CultureLess());
  // Case decides only between names whose letters are otherwise equal: "UI/a" follows "ui/a" and
  // "Ui/A" but still precedes "ui/b".
  EXPECT_EQ(names, (std::vector<std::string>{"ui_a", "ui-a", "ui.a", "ui/a", "Ui/A", "UI/a", "ui/b",
                                             "ui0"}));
}

TEST(Culture, InvariantCaseMappings) {
  EXPECT_EQ(ToLowerInvariant("Assets/UI/\xC3\x89t\xC3\xA9.PNG"), "assets/ui/\xC3\xA9t\xC3\xA9.png");
  EXPECT_EQ(ToUpperInvariant("stra\xC3\x9F"
                             "e \xCE\xB1"),
            "STRA\xC3\x9F"
            "E \xCE\x91");  // no expansion
  EXPECT_EQ(ToLowerInvariant("\xFF"), "\xEF\xBF\xBD");
}

TEST(InternPool, EqualTextsShareOneCopy) {
  InternPool pool;
  std::string a = "Bundles/ui.bundle";
  const std::string_view first = pool.Intern(a);
  a[0] = 'X';  // the pool keeps its own copy
  const std::string_view second = pool.Intern("Bundles/ui.bundle");
  EXPECT_EQ(first.data(), second.data());
  EXPECT_EQ(second, "Bundles/ui.bundle");
  EXPECT_NE(pool.Intern("other").data(), first.data());
  EXPECT_EQ(pool.Find("Bundles/ui.bundle").data(), first.data());
  // A miss returns a view with null data and adds nothing, so the size below stays at 2.
  EXPECT_EQ(pool.Find("missing").data(), nullptr);
  EXPECT_EQ(pool.Size(), 2u);
  pool.Clear();
  EXPECT_EQ(pool.Size(), 0u);
  EXPECT_EQ(InternPool::Shared().Intern("x").data(), InternPool::Shared().Intern("x").data());
}

}  // namespace
}  // namespace vorta::text
