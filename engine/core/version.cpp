/*
 * Holds the version as a string literal, valid for the whole run.
 */
#include "engine/core/version.h"

namespace vorta {
const char* EngineVersion() { return "vorta 0.1"; }
}  // namespace vorta
