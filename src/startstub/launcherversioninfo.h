#pragma once

#include <cstdint>
#include <span>
#include <string>

// The launcher family's mark: the string table and key that carry it in an executable's version resource.
constexpr const char* LauncherIdTable = "040904E4";
constexpr const char* LauncherIdKey = "WynLauncherID";

// What one executable's version resource says about it.
struct LauncherVersionInfo {
    // The resource has a fixed file-version block of at least 52 bytes.
    bool valid = false;
    // The file version (not the product version).
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
    // The four parts packed from major (high) to revision (low), so versions compare as numbers.
    uint64_t version = 0;
    // The launcher-family key's value, empty when absent.
    std::string launcherId;
};

// Reads the version resource of the executable at path. A missing or unreadable file, one that isn't a Windows
// executable, and one whose headers or resources are truncated or inconsistent all give an invalid result.
LauncherVersionInfo readLauncherVersionInfo(const std::string& path);
// The same for an executable image held in memory.
LauncherVersionInfo readLauncherVersionInfo(std::span<const uint8_t> image);
