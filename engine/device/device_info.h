#pragma once
// Device, graphics, processor and memory figures of the machine the client runs on.
//
// Headless, there is no graphics device: the graphics figures are fixed stand-in values. The
// processor and system-memory figures come from the operating system (/proc/cpuinfo,
// /proc/meminfo, sysconf), with fixed fallbacks where a figure is not available. The memory
// counters describe the process heap as the C library's allocator reports it.
#include <cstdint>
#include <string>
#include <string_view>

namespace vorta {

// Graphics API kinds; a headless run reports Null.
enum class GraphicsDeviceType : int {
  Null = 4,
  OpenGLES2 = 8,
  OpenGLES3 = 11,
  Vulkan = 21,
};
std::string_view GraphicsDeviceTypeName(GraphicsDeviceType type);

class DeviceInfo {
 public:
  static std::string DeviceModel();
  // The machine's own name (host name); "localhost" when it has none.
  static std::string DeviceName();
  static std::string GraphicsDeviceName();
  static GraphicsDeviceType GraphicsDeviceKind();
  static std::string GraphicsDeviceVersion();
  // MB.
  static int GraphicsMemorySize();
  static int ProcessorCount();
  // MHz; 0 when unknown.
  static int ProcessorFrequency();
  static std::string ProcessorType();
  // MB.
  static int SystemMemorySize();

  // Parsers of the operating system's texts, exposed for tests.
  // "MemTotal:  16318412 kB" -> MB (integer division); 0 when the line is missing.
  static int ParseMemTotalMB(std::string_view meminfo);
  // The first "model name" (or, on Arm, "Hardware" / "Processor") value; "" when none.
  static std::string ParseProcessorType(std::string_view cpuinfo);
  // The first "cpu MHz" value, truncated; 0 when none.
  static int ParseProcessorMHz(std::string_view cpuinfo);
};

// Heap counters in bytes: reserved from the system, handed out, and the difference. The
// profiler's used-heap figure is the bytes handed out; a test may fix it.
class MemoryCounters {
 public:
  static int64_t UsedHeapSize();
  // A fixed figure for UsedHeapSize (negative: the allocator's again).
  static void SetUsedHeapSizeOverride(int64_t bytes);
  static int64_t TotalReservedMemory();
  static int64_t TotalAllocatedMemory();
  static int64_t TotalUnusedReservedMemory();
};

}  // namespace vorta
