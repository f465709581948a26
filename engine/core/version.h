#pragma once
// Version of the engine layer, shown in start-up logs.
namespace vorta {
const char* EngineVersion();
}  // namespace vorta
