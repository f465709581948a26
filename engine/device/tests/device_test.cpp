/*
 * Checks the DeviceInfo parsers on fixed processor and memory texts, then checks the live queries
 * against bounds loose enough for whatever machine runs the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/device/device_info.h"

namespace {

using vorta::DeviceInfo;

TEST(DeviceInfo, ParsesTheSystemTexts) {
  // Two processors with different values show that the first entry wins, and the clock is cut to
  // whole MHz: 2199.998 gives 2199.
  const char* x86 =
      "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
      "cpu MHz\t\t: 2199.998\n\nprocessor\t: 1\nmodel name\t: other\ncpu MHz\t\t: 1000.0\n";
  // This text has neither a model name nor a clock line, so the type comes from the Hardware line
  // and the clock is 0.
  const char* arm =
      "processor\t: 0\nBogoMIPS\t: 38.40\nFeatures\t: fp asimd\n\nHardware\t: Qualcomm SM8150\n";
  EXPECT_EQ(DeviceInfo::ParseProcessorType(x86), "Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(DeviceInfo::ParseProcessorMHz(x86), 2199);
  EXPECT_EQ(DeviceInfo::ParseProcessorType(arm), "Qualcomm SM8150");
  EXPECT_EQ(DeviceInfo::ParseProcessorMHz(arm), 0);
  EXPECT_EQ(DeviceInfo::ParseProcessorType(""), "");

  // Kilobytes are divided by 1024 and truncated: 16318412 / 1024 is about 15935.9, giving 15935. A
  // missing or unreadable total gives 0.
  EXPECT_EQ(DeviceInfo::ParseMemTotalMB("MemTotal:       16318412 kB\nMemFree:  1 kB\n"), 15935);
  EXPECT_EQ(DeviceInfo::ParseMemTotalMB("MemFree:  1 kB\n"), 0);
  EXPECT_EQ(DeviceInfo::ParseMemTotalMB("MemTotal: garbage\n"), 0);
}

TEST(DeviceInfo, FiguresOfThisMachine) {
  EXPECT_GE(DeviceInfo::ProcessorCount(), 1);
  EXPECT_GT(DeviceInfo::SystemMemorySize(), 0);
  EXPECT_FALSE(DeviceInfo::ProcessorType().empty());
  EXPECT_FALSE(DeviceInfo::DeviceName().empty());
  EXPECT_EQ(vorta::GraphicsDeviceTypeName(DeviceInfo::GraphicsDeviceKind()), "Null");
  EXPECT_EQ(vorta::MemoryCounters::TotalReservedMemory(),
            vorta::MemoryCounters::TotalAllocatedMemory() +
                vorta::MemoryCounters::TotalUnusedReservedMemory());
}

}  // namespace
