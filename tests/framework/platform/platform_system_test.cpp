/*
 * Compares what g_platform reports about the processor, memory and system with the text files
 * Linux provides. Processor and distribution fields are checked only where the files have them;
 * MemTotal is required.
 */
#include <framework/platform/platform.h>

#include "testsupport.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformSystemTest, ReportsProcessorFromCpuInfo)
{
    const std::string cpuInfo = readText("/proc/cpuinfo");
    const std::string name = g_platform.getCPUName();
    if(cpuInfo.find("model name") != std::string::npos) {
        EXPECT_FALSE(name.empty());
        // With the colon before and the line end after it, the name has to match up to the end of
        // a value, so one cut short fails.
        EXPECT_NE(cpuInfo.find(": " + name + "\n"), std::string::npos);
    }
    if(cpuInfo.find("cpu MHz") != std::string::npos) {
        EXPECT_GT(g_platform.getCPUSpeedMHz(), 0);
    }
    EXPECT_GE(g_platform.getCPUCores(), 1);
}

TEST(PlatformSystemTest, ReportsMemoryInBytes)
{
    // /proc/meminfo counts in kibibytes.
    const std::string memInfo = readText("/proc/meminfo");
    const auto start = memInfo.find("MemTotal:");
    ASSERT_NE(start, std::string::npos);
    // 9 is the length of "MemTotal:"; stod skips the blanks and stops before the unit.
    const double kib = std::stod(memInfo.substr(start + 9));
    EXPECT_NEAR(g_platform.getTotalSystemMemory(), kib * 1024, kib * 1024 * 0.01);
}

TEST(PlatformSystemTest, NamesDistributionAndWidth)
{
    const std::string name = g_platform.getOSName();
    const std::string release = readText("/etc/os-release");
    const auto start = release.find("PRETTY_NAME=\"");
    if(start != std::string::npos) {
        const auto valueStart = start + 13;
        // 13 characters lead up to the value. rfind at position 0 tests only the start, so more
        // text, such as the width, may follow.
        EXPECT_EQ(name.rfind(release.substr(valueStart, release.find('"', valueStart) - valueStart), 0), 0u);
    }
#if defined(__x86_64__) || defined(__aarch64__)
    EXPECT_TRUE(name.ends_with(", 64-bit")) << name;
#endif
}

}
