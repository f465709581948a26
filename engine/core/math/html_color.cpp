/*
 * Turns text into a colour by one of two routes: a leading '#' sends the rest to the hex parser,
 * and other text is matched against a fixed name table in a linear walk. Both routes scale bytes
 * through FromBytes, so a name and its hex form compare exactly equal.
 */
#include "engine/core/math/html_color.h"

#include <cstdint>

namespace vorta {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Color FromBytes(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

// Red is not masked, so rgb must fit in 24 bits: 0xffa500 gives 255, 165, 0.
Color FromRgb(uint32_t rgb) { return FromBytes(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff); }

// Only a is folded to lower case, so b must already be lower case, as the table names are.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

std::optional<Color> ParseHex(std::string_view digits) {
  const std::size_t n = digits.size();
  if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
  // Alpha starts at 255, so the forms without an alpha part come out opaque.
  uint32_t channels[4] = {0, 0, 0, 255};
  const bool doubled = n <= 4;
  const std::size_t count = doubled ? n : n / 2;
  for (std::size_t i = 0; i < count; ++i) {
    int hi = HexDigit(digits[doubled ? i : 2 * i]);
    // A short form uses its one digit for both halves of the byte: '8' gives 8 * 16 + 8 = 136.
    int lo = doubled ? hi : HexDigit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    channels[i] = static_cast<uint32_t>(hi * 16 + lo);
  }
  return FromBytes(channels[0], channels[1], channels[2], channels[3]);
}

}  // namespace

const std::vector<std::pair<std::string_view, Color>>& HtmlColorNames() {
  // The views point at string literals, so they stay valid for the whole run.
  static const std::vector<std::pair<std::string_view, Color>> names = {
      {"aqua", FromRgb(0x00ffff)},      {"black", FromRgb(0x000000)},
      {"blue", FromRgb(0x0000ff)},      {"brown", FromRgb(0xa52a2a)},
      {"cyan", FromRgb(0x00ffff)},      {"darkblue", FromRgb(0x00008b)},
      {"fuchsia", FromRgb(0xff00ff)},   {"gray", FromRgb(0x808080)},
      {"green", FromRgb(0x008000)},     {"grey", FromRgb(0x808080)},
      {"lightblue", FromRgb(0xadd8e6)}, {"lime", FromRgb(0x00ff00)},
      {"magenta", FromRgb(0xff00ff)},   {"maroon", FromRgb(0x800000)},
      {"navy", FromRgb(0x000080)},      {"olive", FromRgb(0x808000)},
      {"orange", FromRgb(0xffa500)},    {"purple", FromRgb(0x800080)},
      {"red", FromRgb(0xff0000)},       {"silver", FromRgb(0xc0c0c0)},
      {"teal", FromRgb(0x008080)},      {"white", FromRgb(0xffffff)},
      {"yellow", FromRgb(0xffff00)},
  };
  return names;
}

std::optional<Color> ParseHtmlColor(std::string_view text) {
  // This must come before front(), which is undefined on an empty view.
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') return ParseHex(text.substr(1));
  for (const auto& [name, colour] : HtmlColorNames()) {
    if (SameIgnoringCase(text, name)) return colour;
  }
  return std::nullopt;
}

}  // namespace vorta
