#pragma once
// What the scripts see of two engine value classes that cross into Lua as bound instances:
// Vorta.DateTime (New(year, month, day[, hour, minute, second]), Year, Month, Day, Hour,
// Minute, Second, DayOfWeek, Ticks) and Vorta.BinaryReader (Position, Length, ReadByte,
// ReadInt32, ReadString). The engine folders themselves hold no Lua.
#include "engine/lua/binding_registry.h"

void RegisterEngineValueBindings(vorta::lua::BindingRegistry& registry);
