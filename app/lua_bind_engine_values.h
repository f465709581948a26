#pragma once
// What the scripts see of engine classes that cross into Lua: Vorta.DateTime (New(year, month,
// day[, hour, minute, second]), Year, Month, Day, Hour, Minute, Second, DayOfWeek, Ticks) and
// Vorta.BinaryReader (Position, Length, ReadByte, ReadInt32, ReadString) as bound instances,
// and the loaded text asset Vorta.TextAsset (text, read-only). The engine folders themselves
// hold no Lua.
#include "engine/lua/binding_registry.h"

void RegisterEngineValueBindings(vorta::lua::BindingRegistry& registry);
