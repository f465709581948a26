/*
 * Answers each query by asking the operating system afresh; only the used-heap override is kept
 * between calls. Processor type and system memory read a /proc text whole, hand it to a parser,
 * and fall back to uname or sysconf when the parser finds nothing usable. The parsers take plain
 * text and share FindField, so they work without the real files. The heap counters each take their
 * own mallinfo2 snapshot.
 */
#include "engine/device/device_info.h"

#include <malloc.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vorta {

namespace {

// Streams the content instead of asking for a length first, since /proc files report a size of
// zero. A file that cannot be opened gives "", in which the parsers find no field.
std::string ReadProcFile(const char* path) {
  std::ifstream in(path);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The value after ':' of the first line whose key (before ':') is `key`; nothing when none.
bool FindField(std::string_view text, std::string_view key, std::string_view& value) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The npos case ends the loop after a last line without a newline; end + 1 would wrap to 0
    // there and parse the same text forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // The whole trimmed key must match, so "model name\t: X" answers to "model name" but not to
    // "model". Later colons stay in the value, which is a view into the caller's text.
    if (Trim(line.substr(0, colon)) == key) {
      value = Trim(line.substr(colon + 1));
      return true;
    }
  }
  return false;
}

std::string Machine() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.machine;
}

}  // namespace

std::string_view GraphicsDeviceTypeName(GraphicsDeviceType type) {
  switch (type) {
    case GraphicsDeviceType::Null: return "Null";
    case GraphicsDeviceType::OpenGLES2: return "OpenGLES2";
    case GraphicsDeviceType::OpenGLES3: return "OpenGLES3";
    case GraphicsDeviceType::Vulkan: return "Vulkan";
  }
  return "";
}

std::string DeviceInfo::DeviceModel() { return "Vorta Headless (" + Machine() + ")"; }

std::string DeviceInfo::DeviceName() {
  char name[256] = {};
  // The zeroed buffer's last byte is withheld from gethostname, so even a name that fills the rest
  // stays terminated.
  if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

std::string DeviceInfo::GraphicsDeviceName() { return "Null Device"; }
GraphicsDeviceType DeviceInfo::GraphicsDeviceKind() { return GraphicsDeviceType::Null; }
std::string DeviceInfo::GraphicsDeviceVersion() { return "NULL 1.0 [headless]"; }
int DeviceInfo::GraphicsMemorySize() { return 0; }

int DeviceInfo::ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure, hence the floor of one processor.
  return n > 0 ? static_cast<int>(n) : 1;
}

int DeviceInfo::ProcessorFrequency() { return ParseProcessorMHz(ReadProcFile("/proc/cpuinfo")); }

std::string DeviceInfo::ProcessorType() {
  std::string type = ParseProcessorType(ReadProcFile("/proc/cpuinfo"));
  return type.empty() ? Machine() : type;
}

int DeviceInfo::SystemMemorySize() {
  int mb = ParseMemTotalMB(ReadProcFile("/proc/meminfo"));
  if (mb > 0) return mb;
  long pages = sysconf(_SC_PHYS_PAGES);
  long size = sysconf(_SC_PAGE_SIZE);
  // Widening comes before the product, which could overflow a 32-bit long: 1048576 pages of 4096
  // bytes are 2^32 bytes, and the shift gives 4096 MB.
  return pages > 0 && size > 0 ? static_cast<int>(static_cast<int64_t>(pages) * size >> 20) : 0;
}

int DeviceInfo::ParseMemTotalMB(std::string_view meminfo) {
  std::string_view value;
  if (!FindField(meminfo, "MemTotal", value)) return 0;
  // "16318412 kB"
  long long kb = std::strtoll(std::string(value).c_str(), nullptr, 10);
  // strtoll stops at the space before the unit, so 16318412 becomes 15935 MB. Text without digits
  // parses as 0 and takes the zero branch.
  return kb > 0 ? static_cast<int>(kb / 1024) : 0;
}

std::string DeviceInfo::ParseProcessorType(std::string_view cpuinfo) {
  std::string_view value;
  // Each key is searched over the whole text before the next is tried, so "model name" wins even
  // when "Hardware" comes first. An empty value moves on to the next key.
  for (std::string_view key : {"model name", "Hardware", "Processor"}) {
    if (FindField(cpuinfo, key, value) && !value.empty()) return std::string(value);
  }
  return {};
}

int DeviceInfo::ParseProcessorMHz(std::string_view cpuinfo) {
  std::string_view value;
  if (!FindField(cpuinfo, "cpu MHz", value)) return 0;
  double mhz = std::strtod(std::string(value).c_str(), nullptr);
  return mhz > 0 ? static_cast<int>(mhz) : 0;
}

int64_t MemoryCounters::TotalReservedMemory() {
  struct mallinfo2 m = mallinfo2();
  // mallinfo2 reports memory-mapped blocks apart from the arena, so hblkhd is added both here and
  // in TotalAllocatedMemory.
  return static_cast<int64_t>(m.arena + m.hblkhd);
}

int64_t MemoryCounters::TotalAllocatedMemory() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
}

namespace {
// Negative means no override, which leaves 0 usable as a fixed figure.
int64_t g_usedHeapOverride = -1;
}  // namespace

int64_t MemoryCounters::UsedHeapSize() {
  return g_usedHeapOverride >= 0 ? g_usedHeapOverride : TotalAllocatedMemory();
}

void MemoryCounters::SetUsedHeapSizeOverride(int64_t bytes) { g_usedHeapOverride = bytes; }

int64_t MemoryCounters::TotalUnusedReservedMemory() {
  struct mallinfo2 m = mallinfo2();
  return static_cast<int64_t>(m.fordblks);
}

}  // namespace vorta
