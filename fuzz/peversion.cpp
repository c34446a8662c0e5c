// Version resources of Windows executables: any input is refused or read without a read outside it, and a
// result is either wholly empty or self-consistent.
#include <startstub/launcherversioninfo.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const LauncherVersionInfo info = readLauncherVersionInfo(std::span(data, size));
    if(!info.valid) {
        if(info.version || info.major || info.minor || info.build || info.revision || !info.launcherId.empty())
            std::abort();
        return 0;
    }
    const uint64_t packed =
        uint64_t(info.major) << 48 | uint64_t(info.minor) << 32 | uint64_t(info.build) << 16 | info.revision;
    // A value's length is a 16-bit count of UTF-16 units, each at most three bytes of UTF-8.
    if(info.version != packed || info.launcherId.size() > 3 * 0xFFFF)
        std::abort();
    return 0;
}
