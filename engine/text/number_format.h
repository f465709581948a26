#pragma once
// Number formatting behind the composite formatter (format.h documents the rules).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorta::text::detail {

std::optional<std::string> FormatSigned(int64_t value, int bytes, std::string_view format);
std::optional<std::string> FormatUnsigned(uint64_t value, int bytes, std::string_view format);
std::optional<std::string> FormatFloat(float value, std::string_view format);
std::optional<std::string> FormatDouble(double value, std::string_view format);

}  // namespace vorta::text::detail
