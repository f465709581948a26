#pragma once
#include <cstdint>

namespace SpecialCollection {

// Outcome of the callback-driven removes of the pooled containers.
enum class RemoveResult : int32_t { Removed = 0, FoundButNotRemoved = 1, NotFound = 2 };

}  // namespace SpecialCollection
