#include "engine/text/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vorta::text::detail {
namespace {

// A decimal number: value = 0.d1 d2 d3 ... x 10^scale; digits has no trailing zeros and is
// empty for zero.
struct Number {
  Number() = default;
  bool negative = false;
  std::string digits;
  int scale = 0;
};

void Trim(Number& n) {
  while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
  if (n.digits.empty()) n.scale = 0;
}

Number FromMagnitude(uint64_t magnitude, bool negative) {
  Number n;
  n.negative = negative;
  if (magnitude != 0) {
    n.digits = std::to_string(magnitude);
    n.scale = static_cast<int>(n.digits.size());
  }
  Trim(n);
  return n;
}

// `value` (finite) reduced to `precision` significant digits, correctly rounded.
Number FromDouble(double value, int precision) {
  Number n;
  n.negative = std::signbit(value);
  if (value == 0) return n;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(value));
  const char* p = buf;
  for (; *p != 'e'; ++p) {
    if (*p != '.') n.digits.push_back(*p);
  }
  n.scale = std::atoi(p + 1) + 1;
  Trim(n);
  return n;
}

double ToDouble(const Number& n) {
  if (n.digits.empty()) return 0;
  std::string text =
      std::string(n.negative ? "-0." : "0.") + n.digits + "e" + std::to_string(n.scale);
  return std::strtod(text.c_str(), nullptr);
}

// Keeps `pos` digits, rounding half away from zero; a result of zero loses its sign.
void Round(Number& n, int pos) {
  int i = 0;
  const int size = static_cast<int>(n.digits.size());
  while (i < pos && i < size) ++i;
  if (i == pos && i < size && n.digits[i] >= '5') {
    while (i > 0 && n.digits[i - 1] == '9') --i;
    if (i > 0) {
      ++n.digits[i - 1];
    } else {
      ++n.scale;
      n.digits[0] = '1';
      i = 1;
    }
  } else {
    while (i > 0 && n.digits[i - 1] == '0') --i;
  }
  n.digits.resize(i);
  if (i == 0) {
    n.scale = 0;
    n.negative = false;
  }
}

char DigitAt(const Number& n, std::size_t& cur) {
  return cur < n.digits.size() ? n.digits[cur++] : '0';
}

void AppendExponent(std::string& out, int value, char expChar, int minDigits, bool positiveSign) {
  out.push_back(expChar);
  if (value < 0) {
    out.push_back('-');
    value = -value;
  } else if (positiveSign) {
    out.push_back('+');
  }
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), '0');
  out += digits;
}

// Integer part (grouped by three when `grouped`) and `decimals` fraction digits.
void AppendFixed(std::string& out, const Number& n, int decimals, bool grouped) {
  std::size_t cur = 0;
  if (n.scale > 0) {
    for (int left = n.scale; left > 0; --left) {
      out.push_back(DigitAt(n, cur));
      if (grouped && left > 1 && (left - 1) % 3 == 0) out.push_back(',');
    }
  } else {
    out.push_back('0');
  }
  if (decimals > 0) {
    out.push_back('.');
    int digPos = n.scale;
    while (digPos < 0 && decimals > 0) {
      out.push_back('0');
      ++digPos;
      --decimals;
    }
    for (; decimals > 0; --decimals) out.push_back(DigitAt(n, cur));
  }
}

void AppendGeneral(std::string& out, const Number& n, int maxDigits, char expChar) {
  int digPos = n.scale;
  const bool scientific = digPos > maxDigits || digPos < -3;
  if (scientific) digPos = 1;
  std::size_t cur = 0;
  if (digPos > 0) {
    for (; digPos > 0; --digPos) out.push_back(DigitAt(n, cur));
  } else {
    out.push_back('0');
  }
  if (cur < n.digits.size() || digPos < 0) {
    out.push_back('.');
    for (; digPos < 0; ++digPos) out.push_back('0');
    while (cur < n.digits.size()) out.push_back(n.digits[cur++]);
  }
  if (scientific) AppendExponent(out, n.scale - 1, expChar, 2, true);
}

struct FormatCode {
  FormatCode(char l, int p) : letter(l), precision(p) {}
  char letter;    // 0: custom pattern
  int precision;  // -1: none given
};

// A letter and up to two digits is a standard format; anything else is custom.
FormatCode ParseFormatCode(std::string_view f) {
  if (f.empty()) return {'G', -1};
  const char c = f[0];
  if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return {0, -1};
  std::size_t i = 1;
  int n = -1;
  if (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    n = f[i++] - '0';
    while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
      n = n * 10 + (f[i++] - '0');
      if (n >= 10) break;
    }
  }
  if (i != f.size()) return {0, -1};
  return {c, n};
}

// Standard formats other than D, X and R; nullopt for an unknown letter.
std::optional<std::string> FormatStandard(Number n, char letter, int precision,
                                          int defaultPrecision) {
  std::string out;
  const char upper = static_cast<char>(letter & ~0x20);
  switch (upper) {
    case 'C': {
      if (precision < 0) precision = 2;
      Round(n, n.scale + precision);
      if (n.negative) out += '(';
      out += "\xC2\xA4";
      AppendFixed(out, n, precision, true);
      if (n.negative) out += ')';
      return out;
    }
    case 'F':
    case 'N': {
      if (precision < 0) precision = 2;
      Round(n, n.scale + precision);
      if (n.negative) out += '-';
      AppendFixed(out, n, precision, upper == 'N');
      return out;
    }
    case 'P': {
      if (precision < 0) precision = 2;
      if (!n.digits.empty()) n.scale += 2;
      Round(n, n.scale + precision);
      if (n.negative) out += '-';
      AppendFixed(out, n, precision, true);
      out += " %";
      return out;
    }
    case 'E': {
      if (precision < 0) precision = 6;
      ++precision;
      Round(n, precision);
      if (n.negative) out += '-';
      std::size_t cur = 0;
      out.push_back(DigitAt(n, cur));
      if (precision != 1) out.push_back('.');
      while (--precision > 0) out.push_back(DigitAt(n, cur));
      AppendExponent(out, n.digits.empty() ? 0 : n.scale - 1, letter, 3, true);
      return out;
    }
    case 'G': {
      if (precision < 1) precision = defaultPrecision;
      Round(n, precision);
      if (n.negative) out += '-';
      AppendGeneral(out, n, precision, letter == 'G' ? 'E' : 'e');
      return out;
    }
    default: return std::nullopt;
  }
}

// Start of section `section` (0 positive, 1 negative, 2 zero) of a custom pattern, or 0 when
// that section is missing or empty.
std::size_t FindSection(std::string_view f, int section) {
  if (section == 0) return 0;
  std::size_t src = 0;
  while (src < f.size()) {
    const char ch = f[src++];
    if (ch == '\'' || ch == '"') {
      while (src < f.size() && f[src++] != ch) {
      }
    } else if (ch == '\\') {
      if (src < f.size()) ++src;
    } else if (ch == ';') {
      if (--section != 0) continue;
      if (src < f.size() && f[src] != ';') return src;
      return 0;
    }
  }
  return 0;
}

// One section of a custom pattern, as a scan of it finds it. Counts are of digit
// placeholders ('#' and '0').
struct CustomSection {
  CustomSection() = default;
  std::size_t start = 0;        // where the section begins in the pattern
  int digitCount = 0;           // placeholders in all
  int decimalPos = -1;          // placeholders before the point
  int firstDigit = 0x7FFFFFFF;  // placeholders before the first '0'
  int lastDigit = 0;            // placeholders up to and including the last '0'
  bool thousandSeps = false;    // a ',' between placeholders of the integer part
  bool scientific = false;      // an 'E' or 'e' followed by exponent digits
  int scaleAdjust = 0;          // powers of ten: '%' and per mille add, ',' before the point takes
};

CustomSection ScanCustomSection(std::string_view f, std::size_t start) {
  CustomSection p;
  p.start = start;
  int thousandPos = -1, thousandCount = 0;
  std::size_t src = start;
  while (src < f.size() && f[src] != ';') {
    const char ch = f[src++];
    switch (ch) {
      case '#': ++p.digitCount; break;
      case '0':
        if (p.firstDigit == 0x7FFFFFFF) p.firstDigit = p.digitCount;
        ++p.digitCount;
        p.lastDigit = p.digitCount;
        break;
      case '.':
        if (p.decimalPos < 0) p.decimalPos = p.digitCount;
        break;
      case ',':
        if (p.digitCount > 0 && p.decimalPos < 0) {
          if (thousandPos >= 0) {
            if (thousandPos == p.digitCount) {
              ++thousandCount;
              break;
            }
            p.thousandSeps = true;
          }
          thousandPos = p.digitCount;
          thousandCount = 1;
        }
        break;
      case '%': p.scaleAdjust += 2; break;
      case '\'':
      case '"':
        while (src < f.size() && f[src++] != ch) {
        }
        break;
      case '\\':
        if (src < f.size()) ++src;
        break;
      case 'E':
      case 'e':
        if ((src < f.size() && f[src] == '0') ||
            (src + 1 < f.size() && (f[src] == '+' || f[src] == '-') && f[src + 1] == '0')) {
          while (++src < f.size() && f[src] == '0') {
          }
          p.scientific = true;
        }
        break;
      default:
        // Per mille sign U+2030 (E2 80 B0).
        if (ch == '\xE2' && f.substr(src, 2) == "\x80\xB0") {
          p.scaleAdjust += 3;
          src += 2;
        }
        break;
    }
  }
  if (p.decimalPos < 0) p.decimalPos = p.digitCount;
  if (thousandPos >= 0) {
    if (thousandPos == p.decimalPos) {
      p.scaleAdjust -= thousandCount * 3;
    } else {
      p.thousandSeps = true;
    }
  }
  return p;
}

// The section that formats `n`, with `n` scaled and rounded for it: the positive, negative or
// zero section, and the zero section after all when the value rounds to zero.
CustomSection ChooseCustomSection(Number& n, std::string_view f) {
  std::size_t start = FindSection(f, n.digits.empty() ? 2 : (n.negative ? 1 : 0));
  while (true) {
    const CustomSection p = ScanCustomSection(f, start);
    if (!n.digits.empty()) {
      n.scale += p.scaleAdjust;
      Round(n, p.scientific ? p.digitCount : n.scale + p.digitCount - p.decimalPos);
      if (n.digits.empty()) {
        const std::size_t zero = FindSection(f, 2);
        if (zero != start) {
          start = zero;
          continue;
        }
      }
    } else {
      n.negative = false;
      n.scale = 0;
    }
    return p;
  }
}

// The exponent that the 'E' or 'e' just read (`ch`, with `src` after it) asks for, moving `src`
// past its sign and digits; false, changing nothing, when no exponent digits follow.
bool AppendCustomExponent(std::string& out, std::string_view f, std::size_t& src, char ch,
                          int exp) {
  bool positiveSign = false;
  int zeros = 0;
  if (src < f.size() && f[src] == '0') {
    ++zeros;
  } else if (src + 1 < f.size() && f[src] == '+' && f[src + 1] == '0') {
    positiveSign = true;
  } else if (!(src + 1 < f.size() && f[src] == '-' && f[src + 1] == '0')) {
    return false;
  }
  while (++src < f.size() && f[src] == '0') ++zeros;
  if (zeros > 10) zeros = 10;
  AppendExponent(out, exp, ch, zeros, positiveSign);
  return true;
}

// The digits of `n`, already rounded for section `p`, handed out to the section's
// placeholders from left to right, with the group separators and the decimal point.
class CustomDigits {
 public:
  CustomDigits(const Number& n, const CustomSection& p) : n_(n), p_(p) {
    firstDigit_ = p.firstDigit < p.decimalPos ? p.decimalPos - p.firstDigit : 0;
    lastDigit_ = p.lastDigit > p.decimalPos ? p.decimalPos - p.lastDigit : 0;
    if (p.scientific) {
      digPos_ = p.decimalPos;
      adjust_ = 0;
    } else {
      digPos_ = n.scale > p.decimalPos ? n.scale : p.decimalPos;
      adjust_ = n.scale - p.decimalPos;
    }
    if (p.thousandSeps) {
      const int totalDigits = digPos_ + (adjust_ < 0 ? adjust_ : 0);
      const int numDigits = firstDigit_ > totalDigits ? firstDigit_ : totalDigits;
      for (int g = 3; numDigits > g; g += 3) groupPos_.push_back(g);
    }
  }

  // Integer digits beyond the placeholders, written before the first placeholder or point.
  void Overflow(std::string& out) {
    while (adjust_ > 0) {
      out.push_back(DigitAt(n_, cur_));
      MaybeGroup(out);
      --digPos_;
      --adjust_;
    }
  }

  // A '#' or '0'.
  void Placeholder(std::string& out) {
    char d;
    if (adjust_ < 0) {
      ++adjust_;
      d = digPos_ <= firstDigit_ ? '0' : '\0';
    } else {
      d = cur_ < n_.digits.size() ? n_.digits[cur_++] : (digPos_ > lastDigit_ ? '0' : '\0');
    }
    if (d != '\0') {
      out.push_back(d);
      MaybeGroup(out);
    }
    --digPos_;
  }

  // A '.': written once, where fraction digits follow.
  void Point(std::string& out) {
    if (digPos_ != 0 || decimalWritten_) return;
    if (lastDigit_ < 0 || (p_.decimalPos < p_.digitCount && cur_ < n_.digits.size())) {
      out.push_back('.');
      decimalWritten_ = true;
    }
  }

  int Exponent() const { return n_.digits.empty() ? 0 : n_.scale - p_.decimalPos; }

 private:
  void MaybeGroup(std::string& out) {
    if (p_.thousandSeps && digPos_ > 1 && !groupPos_.empty() && digPos_ == groupPos_.back() + 1) {
      out.push_back(',');
      groupPos_.pop_back();
    }
  }

  const Number& n_;
  const CustomSection& p_;
  int firstDigit_;  // integer positions that '0' placeholders fill
  int lastDigit_;   // minus the fraction positions that '0' placeholders fill
  int digPos_;      // position of the next placeholder, counted from the point
  int adjust_;      // > 0: integer digits beyond the placeholders; < 0: placeholders before them
  std::size_t cur_ = 0;
  std::vector<int> groupPos_;  // digit positions after which a group separator goes
  bool decimalWritten_ = false;
};

// Writes `n`, already rounded for section `p`, through that section of the pattern.
std::string RenderCustom(const Number& n, std::string_view f, const CustomSection& p) {
  CustomDigits digits(n, p);
  bool scientific = p.scientific;
  std::string out;
  if (n.negative && p.start == 0) out.push_back('-');
  std::size_t src = p.start;
  while (src < f.size() && f[src] != ';') {
    const char ch = f[src++];
    if (ch == '#' || ch == '0' || ch == '.') digits.Overflow(out);
    switch (ch) {
      case '#':
      case '0': digits.Placeholder(out); break;
      case '.': digits.Point(out); break;
      case ',': break;
      case '\'':
      case '"':
        while (src < f.size() && f[src] != ch) out.push_back(f[src++]);
        if (src < f.size()) ++src;
        break;
      case '\\':
        if (src < f.size()) out.push_back(f[src++]);
        break;
      case 'E':
      case 'e':
        if (scientific) {
          if (AppendCustomExponent(out, f, src, ch, digits.Exponent())) {
            scientific = false;
          } else {
            out.push_back(ch);
          }
        } else {
          out.push_back(ch);
          if (src < f.size() && (f[src] == '+' || f[src] == '-')) out.push_back(f[src++]);
          while (src < f.size() && f[src] == '0') out.push_back(f[src++]);
        }
        break;
      default: out.push_back(ch); break;
    }
  }
  return out;
}

std::string FormatCustom(Number n, std::string_view f) {
  const CustomSection section = ChooseCustomSection(n, f);
  return RenderCustom(n, f, section);
}

std::optional<std::string> FormatNumber(const Number& n, std::string_view format,
                                        int defaultPrecision) {
  const FormatCode code = ParseFormatCode(format);
  if (code.letter == 0) return FormatCustom(n, format);
  return FormatStandard(n, code.letter, code.precision, defaultPrecision);
}

std::optional<std::string> FormatInteger(uint64_t magnitude, bool negative, uint64_t bits,
                                         int bytes, std::string_view format) {
  const FormatCode code = ParseFormatCode(format);
  const char upper = static_cast<char>(code.letter & ~0x20);
  if ((upper == 'G' && code.precision < 1) || upper == 'D' || upper == 'R') {
    std::string digits = std::to_string(magnitude);
    if (static_cast<int>(digits.size()) < code.precision)
      digits.insert(0, code.precision - digits.size(), '0');
    return negative ? "-" + digits : digits;
  }
  if (upper == 'X') {
    if (bytes < 8) bits &= (uint64_t{1} << (8 * bytes)) - 1;
    const char* hex = code.letter == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string digits;
    do {
      digits.insert(digits.begin(), hex[bits & 0xF]);
      bits >>= 4;
    } while (bits != 0);
    if (static_cast<int>(digits.size()) < code.precision)
      digits.insert(0, code.precision - digits.size(), '0');
    return digits;
  }
  return FormatNumber(FromMagnitude(magnitude, negative), format, 20);
}

template <typename F>
std::optional<std::string> FormatBinary(F value, std::string_view format, int precision,
                                        int roundTripPrecision) {
  if (std::isnan(value)) return std::string("NaN");
  if (std::isinf(value)) return std::string(value > 0 ? "Infinity" : "-Infinity");
  const FormatCode code = ParseFormatCode(format);
  const char upper = static_cast<char>(code.letter & ~0x20);
  if (upper == 'R') {
    Number n = FromDouble(value, precision);
    if (static_cast<F>(ToDouble(n)) != value) {
      n = FromDouble(value, roundTripPrecision);
      precision = roundTripPrecision;
    }
    return FormatStandard(n, 'G', precision, precision);
  }
  if (upper == 'D' || upper == 'X') return std::nullopt;
  const int digits = precision;
  if ((upper == 'E' && code.precision > precision - 1) ||
      (upper == 'G' && code.precision > precision)) {
    precision = roundTripPrecision;
  }
  return FormatNumber(FromDouble(value, precision), format, digits);
}

}  // namespace

std::optional<std::string> FormatSigned(int64_t value, int bytes, std::string_view format) {
  const uint64_t magnitude =
      value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return FormatInteger(magnitude, value < 0, static_cast<uint64_t>(value), bytes, format);
}

std::optional<std::string> FormatUnsigned(uint64_t value, int bytes, std::string_view format) {
  return FormatInteger(value, false, value, bytes, format);
}

std::optional<std::string> FormatFloat(float value, std::string_view format) {
  return FormatBinary(value, format, 7, 9);
}

std::optional<std::string> FormatDouble(double value, std::string_view format) {
  return FormatBinary(value, format, 15, 17);
}

}  // namespace vorta::text::detail
