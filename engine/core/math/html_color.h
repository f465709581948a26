#pragma once
// HTML colour text to Color.
//
// Accepted forms (hex digits and names in any case, no surrounding blanks):
//   #RGB, #RGBA        each digit doubled (#f80 is #ff8800); alpha 1 when absent
//   #RRGGBB, #RRGGBBAA
//   a name from this fixed list, with its standard HTML value:
//     aqua #00ffff, black #000000, blue #0000ff, brown #a52a2a, cyan #00ffff,
//     darkblue #00008b, fuchsia #ff00ff, gray #808080, green #008000, grey #808080,
//     lightblue #add8e6, lime #00ff00, magenta #ff00ff, maroon #800000, navy #000080,
//     olive #808000, orange #ffa500, purple #800080, red #ff0000, silver #c0c0c0,
//     teal #008080, white #ffffff, yellow #ffff00 (all with alpha 1)
// Channels are bytes divided by 255. Anything else gives no colour; the caller decides what
// that means. "#" followed by CommonUtils::ToHex's text parses back to that colour's bytes.
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/math/color.h"

namespace vorta {

std::optional<Color> ParseHtmlColor(std::string_view text);

// The named colours, in the order listed above (tests and tools walk it).
const std::vector<std::pair<std::string_view, Color>>& HtmlColorNames();

}  // namespace vorta
