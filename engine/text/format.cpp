/*
 * Expands a composite pattern in one left-to-right pass. TryFormat alternates between CopyEscaped,
 * which copies literal text up to the next item, and its own parsing of that item's index,
 * alignment and format. FormatValue then renders the chosen argument by the type it holds, and the
 * result is padded and appended. A failure drops the partial output as nullopt, which FormatOrRaw
 * replaces with the pattern.
 */
#include "engine/text/format.h"

#include "engine/text/number_format.h"
#include "engine/text/utf.h"

namespace vorta::text {
namespace {

// Parsing stops adding digits once a number reaches this, so the largest value is 999,999 * 10 + 9
// = 9,999,999 and an int cannot overflow.
constexpr int kLimit = 1'000'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Copies text, "{{" and "}}" read as one brace, up to an unpaired `stop` brace (left at pos) or
// the end; false at an unpaired brace of the other kind.
bool CopyEscaped(std::string_view f, std::size_t& pos, char stop, std::string& out) {
  while (pos < f.size()) {
    const char ch = f[pos];
    if (ch == '{' || ch == '}') {
      // Pairs are taken from the left, so "{{{0}" gives one literal brace and then opens an item.
      if (pos + 1 < f.size() && f[pos + 1] == ch) {
        out.push_back(ch);
        pos += 2;
        continue;
      }
      return ch == stop;
    }
    out.push_back(ch);
    ++pos;
  }
  return true;
}

}  // namespace

std::optional<std::string> FormatValue(const FormatArg& arg, std::string_view format) {
  return std::visit(
      [&](const auto& v) -> std::optional<std::string> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return std::string();
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::string(v ? "True" : "False");
        } else if constexpr (std::is_same_v<T, int64_t>) {
          // The byte width matters for hexadecimal: an 8-bit -1 is held in 64 bits, and a width of
          // 1 makes "X" show FF.
          return detail::FormatSigned(v, arg.bytes(), format);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          return detail::FormatUnsigned(v, arg.bytes(), format);
        } else if constexpr (std::is_same_v<T, float>) {
          return detail::FormatFloat(v, format);
        } else if constexpr (std::is_same_v<T, double>) {
          return detail::FormatDouble(v, format);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return v;  // a format given for text is ignored
        } else {
          return FormatDateTime(v, format);
        }
      },
      arg.value());
}

std::string ToText(const FormatArg& value) {
  return FormatValue(value, {}).value_or(std::string());
}

std::optional<std::string> TryFormat(std::string_view f, std::span<const FormatArg> args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  std::size_t pos = 0;
  const std::size_t len = f.size();
  while (true) {
    if (!CopyEscaped(f, pos, '{', out)) return std::nullopt;
    // CopyEscaped succeeds both at the end and at an opening brace; the position tells them apart.
    if (pos == len) break;
    ++pos;  // '{'
    if (pos == len || !IsDigit(f[pos])) return std::nullopt;
    int index = 0;
    do {
      index = index * 10 + (f[pos++] - '0');
      // The item still needs its closing brace, and this check keeps f[pos] in the loop condition
      // in range.
      if (pos == len) return std::nullopt;
    } while (IsDigit(f[pos]) && index < kLimit);
    if (index >= static_cast<int>(args.size())) return std::nullopt;
    while (pos < len && f[pos] == ' ') ++pos;
    bool left = false;
    int width = 0;
    if (pos < len && f[pos] == ',') {
      ++pos;
      while (pos < len && f[pos] == ' ') ++pos;
      if (pos == len) return std::nullopt;
      if (f[pos] == '-') {
        left = true;
        if (++pos == len) return std::nullopt;
      }
      if (!IsDigit(f[pos])) return std::nullopt;
      do {
        width = width * 10 + (f[pos++] - '0');
        if (pos == len) return std::nullopt;
      } while (IsDigit(f[pos]) && width < kLimit);
    }
    while (pos < len && f[pos] == ' ') ++pos;
    std::string itemFormat;
    if (pos < len && f[pos] == ':') {
      ++pos;
      // A doubled closing brace belongs to the format, so "{0:x}}" runs to the end and fails the
      // next check.
      if (!CopyEscaped(f, pos, '}', itemFormat)) return std::nullopt;
    }
    if (pos == len || f[pos] != '}') return std::nullopt;
    ++pos;
    std::optional<std::string> text = FormatValue(args[index], itemFormat);
    if (!text) return std::nullopt;
    // Measured only when an alignment is given: width 5 and "abc" give 3 units and 2 spaces, while
    // longer text is kept whole.
    const std::size_t units = width > 0 ? Utf16Length(*text) : 0;
    const std::size_t pad = units < static_cast<std::size_t>(width) ? width - units : 0;
    if (!left) out.append(pad, ' ');
    out += *text;
    if (left) out.append(pad, ' ');
  }
  return out;
}

std::string FormatOrRaw(std::string_view pattern, std::span<const FormatArg> args) {
  std::optional<std::string> text = TryFormat(pattern, args);
  return text ? std::move(*text) : std::string(pattern);
}

}  // namespace vorta::text
