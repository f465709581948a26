#pragma once
// The client's culture, fixed once for the whole system.
//
// Culture contract. The current culture is the invariant culture and nothing changes it:
//  - numbers: '.' decimal separator, ',' group separator in groups of three, '-' negative
//    sign, "NaN", "Infinity", "-Infinity"; percent "n %" / "-n %" (0.5 as {0:P} is "50.00 %");
//    two decimals by default for F, N, P and C; currency symbol U+00A4 ("¤n", "(¤n)");
//  - general format of a float shows at most 7 significant digits and of a double at most 15
//    (not the shortest round-trip text; "R" gives that); every format first reduces a float or
//    double to those digits, and rounding to fewer digits is half away from zero;
//  - dates: '/' date separator and ':' time separator in patterns, long time "HH:mm:ss", short
//    time "HH:mm", short date "MM/dd/yyyy", long date "dddd, dd MMMM yyyy", English month and
//    day names, "AM"/"PM", Gregorian calendar;
//  - case rules: the simple (one to one) Unicode case mappings, independent of any language.
// The composite formatter (engine/text/format.h) and the date patterns
// (engine/text/date_time.h) implement this culture and no other.
//
// Collation contract. CultureCompare is ICU's root collator at its default strength
// (tertiary, punctuation not ignorable, no numeric ordering): letters compare alphabetically
// before case is looked at and lower case sorts before upper case at the same letter
// ("a" < "A" < "b"); punctuation sorts before digits and digits before letters; among the
// characters that bundle names use, '_' < '-' < '.' < '/' < '0'..'9' < letters
// ("a_b" < "a-b" < "a.b" < "a/b" < "a0" < "aa"); shorter text that is a prefix sorts first;
// case differences count only after all letters, first difference first ("Ui/A" < "UI/a").
// Every ordered digest of the system (the bundle-list digest, version-part comparison) and
// every writer of ordered lists that such a digest is checked against uses this comparison.
#include <string>
#include <string_view>

namespace vorta::text {

// Negative, zero or positive as a sorts before, equal to or after b. Invalid UTF-8 compares
// as U+FFFD. Thread-safe.
int CultureCompare(std::string_view a, std::string_view b);

struct CultureLess {
  bool operator()(std::string_view a, std::string_view b) const { return CultureCompare(a, b) < 0; }
};

// Invariant-culture case mappings (simple, per code point).
std::string ToLowerInvariant(std::string_view text);
std::string ToUpperInvariant(std::string_view text);

}  // namespace vorta::text
