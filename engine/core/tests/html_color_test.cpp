// HTML colour text: every accepted form and name in both cases, and the texts refused.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/core/math/html_color.h"

namespace {

using vorta::Color;
using vorta::ParseHtmlColor;

// Scales bytes to the 0..1 floats of Color: 0xff becomes 1 and 0x88 (136) about 0.533.
Color Bytes(int r, int g, int b, int a = 255) {
  return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

std::string Upper(std::string s) {
  // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(HtmlColorTest, HexFormsInBothCases) {
  // The short forms double each digit, so #f80 equals #ff8800, and alpha is full when the text
  // leaves it out.
  const std::vector<std::pair<std::string, Color>> cases = {
      {"#f80", Bytes(0xff, 0x88, 0x00)},    {"#f80c", Bytes(0xff, 0x88, 0x00, 0xcc)},
      {"#1a2b3c", Bytes(0x1a, 0x2b, 0x3c)}, {"#1a2b3c4d", Bytes(0x1a, 0x2b, 0x3c, 0x4d)},
      {"#000000", Bytes(0, 0, 0)},          {"#ffffff00", Bytes(255, 255, 255, 0)},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseHtmlColor(text), expected) << text;
    EXPECT_EQ(ParseHtmlColor(Upper(text)), expected) << Upper(text);
  }
}

TEST(HtmlColorTest, EveryListedNameInBothCases) {
  // Pins the size of the name table, so adding or dropping a name must be matched here.
  ASSERT_EQ(vorta::HtmlColorNames().size(), 23u);
  for (const auto& [name, colour] : vorta::HtmlColorNames()) {
    std::string text(name);
    EXPECT_EQ(ParseHtmlColor(text), colour) << text;
    EXPECT_EQ(ParseHtmlColor(Upper(text)), colour) << text;
    // Only the first letter is raised, which covers mixed case.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    EXPECT_EQ(ParseHtmlColor(text), colour) << text;
    EXPECT_EQ(colour.a, 1.0f);
  }
  EXPECT_EQ(ParseHtmlColor("orange"), Bytes(0xff, 0xa5, 0x00));
  EXPECT_EQ(ParseHtmlColor("grey"), ParseHtmlColor("gray"));
}

TEST(HtmlColorTest, MalformedTextGivesNoColour) {
  // Near misses: wrong digit counts, non-hex characters, a missing or doubled #, part of a name,
  // and stray whitespace.
  for (const char* text :
       {"", "#", "#12345", "#1234567", "#123456789", "#GG0000", "#12 456", "123456", "ff0000",
        "reddish", "re", " red", "red ", "#ff0000 ", "navy\n", "##ff0000"}) {
    EXPECT_FALSE(ParseHtmlColor(text)) << '"' << text << '"';
  }
  // The explicit length keeps the NUL in the string; a parser that stopped there would see "red"
  // and accept it.
  EXPECT_FALSE(ParseHtmlColor(std::string("red\0", 4)));
}

}  // namespace
