/*
 * Makes three engine value classes usable from Lua scripts. Each binder function describes one
 * class to a given Lua state, and the register function at the end hands these binders to the
 * registry under the names scripts use. Scripts can build a date themselves through New, which
 * goes through one checked helper; the reader and the text asset are bound with no way to
 * construct them here.
 */
#include "app/lua_bind_engine_values.h"

#include <memory>
#include <string>

#include "engine/assets/text_asset.h"
#include "engine/io/binary_reader.h"
#include "engine/lua/binder.h"
#include "engine/text/date_time.h"
#include "engine/types/errors.h"

namespace {

using vorta::BinaryReader;
using vorta::DateTime;

// Turns an empty FromParts result into an ArgumentError, so a script gets an error and not a nil
// date. A refused 2023, 2, 30 reads "no such date: 2023-2-30", without zero padding.
std::shared_ptr<DateTime> MakeDate(int year, int month, int day, int hour, int minute, int second) {
  auto date = DateTime::FromParts(year, month, day, hour, minute, second);
  if (!date) {
    throw vorta::ArgumentError("no such date: " + std::to_string(year) + "-" +
                               std::to_string(month) + "-" + std::to_string(day));
  }
  return std::make_shared<DateTime>(*date);
}

// New picks its overload by argument count: New(2024, 5, 1) reaches MakeDate as 2024, 5, 1, 0, 0,
// 0, which is midnight.
void BindDateTime(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<DateTime>(state, "Vorta.DateTime")
      .Static(
          "New", [](int y, int m, int d) { return MakeDate(y, m, d, 0, 0, 0); },
          [](int y, int m, int d, int h, int min, int s) { return MakeDate(y, m, d, h, min, s); })
      .Property("Year", &DateTime::Year)
      .Property("Month", &DateTime::Month)
      .Property("Day", &DateTime::Day)
      .Property("Hour", &DateTime::Hour)
      .Property("Minute", &DateTime::Minute)
      .Property("Second", &DateTime::Second)
      .Property("DayOfWeek", &DateTime::DayOfWeek)
      .Property("Ticks", &DateTime::Ticks);
}

void BindBinaryReader(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<BinaryReader>(state, "Vorta.BinaryReader")
      .Property("Position", &BinaryReader::Position)
      .Property("Length", &BinaryReader::Length)
      .Method("ReadByte", &BinaryReader::ReadByte)
      .Method("ReadInt32", &BinaryReader::ReadInt32)
      .Method("ReadString", &BinaryReader::ReadString);
}

void BindTextAsset(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<vorta::TextAsset>(state, "Vorta.TextAsset")
      .Property("text", [](const vorta::TextAsset& asset) { return asset.Text(); });
}

}  // namespace

void RegisterEngineValueBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("Vorta.DateTime", &BindDateTime);
  registry.Add("Vorta.BinaryReader", &BindBinaryReader);
  registry.Add("Vorta.TextAsset", &BindTextAsset);
}
