#pragma once
// How a cached asset is held (which eviction list it sits in) and where it came from (how it
// is released).
namespace ResourceManagement {

enum class ResAllocKind : int { None = 0, Fixed = 1, OnDemand = 2, Disposable = 4 };
enum class ResAllocType : int { None = 0, Resource = 1, Bundle = 2, Template = 3, Custom = 4 };

}  // namespace ResourceManagement
