#pragma once

#include <cstdint>
#include <string>

// Writes buffers of RGBA pixels (4 bytes each, rows top to bottom, no padding) to files. The path is a full
// system path inside the virtual file system's write directory; missing folders below it are created. A file
// is written under a temporary name beside the target and renamed over it once complete, so a reader never
// sees half a file and a failed save leaves nothing behind. Every failure logs a warning and returns false.
// No state; safe on any thread as long as the write directory does not change meanwhile.
namespace ImageSave {

// A folder of the virtual file system (such as "/ss/2024"), created inside the write directory with its
// missing parents. True when it exists afterwards.
bool ensureDirectory(const std::string& dir);

// Uncompressed 24-bit BMP: 40-byte information header, rows bottom to top padded to 4 bytes, alpha dropped.
bool saveBMP(const std::string& path, const std::uint8_t* pixels, int width, int height);
// Baseline JPEG, alpha dropped; quality is clamped to 1..100.
bool saveJPEG(const std::string& path, const std::uint8_t* pixels, int width, int height, int quality);
// 8-bit RGBA PNG.
bool savePNG(const std::string& path, const std::uint8_t* pixels, int width, int height);

}
