#pragma once

// PNG and animated PNG codec over zlib and libdeflate. Decoding turns a file into full-size RGBA canvases, one
// per animation frame, each already composed over the previous ones (dispose and blend applied). Every decode
// keeps its state on the stack, so any number of threads may decode at once.

#include <cstddef>
#include <cstdint>
#include <sstream>

// Result of load_apng; all fields are zero until a decode succeeds. Release it with free_apng.
struct apng_data {
    // Canvases of width * height * 4 bytes each, one after another; rows top to bottom, pixels R, G, B, A.
    // An animated file has frame_count + 1 canvases: canvas 0 holds the default image when the image data
    // precedes the first frame control (blank otherwise) and animation frame k is canvas k + 1.
    // A still file has one canvas.
    unsigned char* frames;
    uint32_t width;
    uint32_t height;
    // Readers take frame k from canvas first_frame_index + k: 1 for an animated file, 0 for a still one.
    uint32_t first_frame_index;
    // Number of frame controls read (0 for a still image); equals frame_count after an animated decode.
    uint32_t last_frame_index;
    uint8_t bytes_per_pixel; // always 4
    uint8_t color_type;      // always 6 (RGBA)
    uint32_t frame_count;    // 1 for a still image
    uint32_t play_count;     // 0 = endless; 0 for a still image
    // One delay per animation frame in milliseconds (saturated at 65535); null for a still image.
    uint16_t* delays_ms;
};

// Results of load_apng: 0 on success, one of these on failure.
enum : int {
    APNG_OK = 0,
    APNG_BAD_SIGNATURE = -1,   // not a PNG, or the first chunk is not a 13-byte header
    APNG_NO_MEMORY = -2,       // a buffer could not be allocated
    APNG_BAD_SIZE = -3,        // width or height is 0 or above 65536
    APNG_TOO_LARGE = -5,       // the canvases would exceed the caller's pixel limit
    APNG_BAD_FORMAT = -6,      // colour type and bit depth that PNG does not define, or an unknown method
    APNG_BAD_FRAME = -7,       // a frame rectangle that is empty or leaves the image
    APNG_BAD_FRAME_COUNT = -8, // frame controls disagree with the animation control, or it announces 0 frames
    APNG_BAD_DATA = -9,        // the compressed image data is damaged or too short
};

// Largest total number of canvas pixels (width * height * number of canvases) a decode accepts by default.
constexpr uint64_t APNG_DEFAULT_MAX_PIXELS = uint64_t(1) << 26;

// Decodes the PNG or APNG file held by the stream (from its start). A file that simply ends early (before
// its end chunk) still succeeds: frames that were not reached stay blank, or hold the previous frame.
int load_apng(std::stringstream& stream, apng_data* apng, uint64_t maxPixels = APNG_DEFAULT_MAX_PIXELS);
int load_apng(const unsigned char* data, std::size_t size, apng_data* apng,
              uint64_t maxPixels = APNG_DEFAULT_MAX_PIXELS);

// Releases the canvases and delays of a successful decode and clears the record.
void free_apng(apng_data* apng);

// Holds a decode's result and releases it on every way out of the holder's scope.
struct ApngRecord {
    apng_data data{};

    ApngRecord() = default;
    ApngRecord(const ApngRecord&) = delete;
    ApngRecord& operator=(const ApngRecord&) = delete;
    ~ApngRecord() { free_apng(&data); }
};

// A short English text for a load_apng result, for log lines.
const char* apng_error_text(int result);

// Writes an 8-bit PNG of width * height pixels of `channels` bytes each (1 gray, 2 gray and alpha, 3 RGB,
// 4 RGBA), rows top to bottom without padding. Returns 0, or -1 for bad arguments, -2 when compression fails.
int save_png(std::stringstream& stream, uint32_t width, uint32_t height, int channels, const unsigned char* pixels);
