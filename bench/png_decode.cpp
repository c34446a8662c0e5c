// Our PNG decoder against stb_image on the same files, in megabytes of RGBA pixels per second.
#include <framework/graphics/apngloader.h>

#include <benchmark/benchmark.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Encoded PNG bytes paired with the amount of decoded output they stand for, so both decoders are
// credited with the same volume for the same input.
struct File {
    std::string bytes;
    std::size_t pixelBytes = 0; // decoded RGBA size
};

// Appending rather than assigning keeps the result whole however many pieces the writer delivers;
// context must point to a live std::string.
void appendTo(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

// A picture with smooth areas and noise, as icons and sprites have, written by stb_image_write.
File synthetic(int side, int channels)
{
    std::vector<uint8_t> pixels(std::size_t(side) * side * channels);
    uint32_t noise = 1;
    for(int y = 0; y < side; ++y)
        for(int x = 0; x < side; ++x)
            for(int c = 0; c < channels; ++c) {
                // The generator starts from a fixed seed and wraps modulo 2^32, so every run
                // encodes the same picture. It advances for smooth samples too.
                noise = noise * 1664525 + 1013904223;
                // Tiles of 64 pixels form diagonal bands, one in three noisy: x=64, y=128 gives
                // 1+2=3, rough; x=64, y=0 gives 1, smooth.
                const bool rough = (x / 64 + y / 64) % 3 == 0;
                // The shift leaves noise of 0 to 31, and the cast wraps the gradient: x=100,
                // y=100, c=0 is smooth and gives 300, stored as 44.
                pixels[(std::size_t(y) * side + x) * channels + c] =
                    uint8_t(x * (c + 1) + y * 2 + (rough ? (noise >> 27) : 0));
            }
    File file;
    stbi_write_png_to_func(appendTo, &file.bytes, side, side, channels, pixels.data(), side * channels);
    // Four bytes per pixel whatever the channel count, because the decoded form is RGBA: a gray
    // 1024x1024 picture also counts 4194304 bytes.
    file.pixelBytes = std::size_t(side) * side * 4;
    return file;
}

// The largest PNG files shipped on this machine that both decoders read as still images.
const std::vector<File>& machineFiles()
{
    // The static initializer scans and reads the disk once; later calls reuse the list.
    static const std::vector<File> files = [] {
        std::vector<std::pair<std::uintmax_t, std::filesystem::path>> found;
        std::error_code error;
        for(std::filesystem::recursive_directory_iterator it("/usr/share", error), end; it != end; it.increment(error))
            if(!error && it->path().extension() == ".png" && it->is_regular_file(error))
                found.emplace_back(it->file_size(error), it->path());
        // Sorting through reverse iterators leaves the largest size first, with ties ordered by
        // path.
        std::sort(found.rbegin(), found.rend());
        std::vector<File> out;
        for(const auto& [size, path] : found) {
            // Only accepted files count towards the 20, so rejected ones make room for smaller
            // candidates.
            if(out.size() == 20)
                break;
            std::ifstream in(path, std::ios::binary);
            File file{std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
            apng_data image{};
            if(load_apng(reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size(), &image) != 0)
                continue;
            file.pixelBytes = std::size_t(image.width) * image.height * 4;
            // Taken before free_apng, which releases the image.
            const bool still = image.frame_count == 1;
            free_apng(&image);
            if(still)
                out.push_back(std::move(file));
        }
        return out;
    }();
    return files;
}

std::vector<File> filesFor(int64_t kind)
{
    switch(kind) {
    case 0:
        return {synthetic(1024, 4)};
    case 1:
        return {synthetic(1024, 3)};
    case 2:
        return {synthetic(1024, 1)};
    default:
        return machineFiles();
    }
}

// The order must match the cases of filesFor, and kind must lie in 0 to 3 since it indexes the
// array directly.
const char* labelFor(int64_t kind)
{
    static const char* const labels[] = {"rgba 1024x1024", "rgb 1024x1024", "gray 1024x1024", "machine files"};
    return labels[kind];
}

void BM_DecodeOurs(benchmark::State& state)
{
    // Built before the timed loop, so encoding and disk reads stay out of the figure.
    const std::vector<File> files = filesFor(state.range(0));
    std::size_t bytes = 0;
    for(auto _ : state)
        for(const File& file : files) {
            apng_data image{};
            load_apng(reinterpret_cast<const unsigned char*>(file.bytes.data()), file.bytes.size(), &image);
            benchmark::DoNotOptimize(image.frames);
            // Freeing is inside the timed loop here and in the stb_image benchmark, so both pay
            // for releasing their output.
            free_apng(&image);
            bytes += file.pixelBytes;
        }
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel(labelFor(state.range(0)));
}

void BM_DecodeStbImage(benchmark::State& state)
{
    const std::vector<File> files = filesFor(state.range(0));
    std::size_t bytes = 0;
    for(auto _ : state)
        for(const File& file : files) {
            int width = 0, height = 0, components = 0;
            // The final 4 forces RGBA output whatever the file holds; components receives the
            // file's own channel count.
            stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.bytes.data()),
                                                    int(file.bytes.size()), &width, &height, &components, 4);
            benchmark::DoNotOptimize(pixels);
            stbi_image_free(pixels);
            bytes += file.pixelBytes;
        }
    // The library expects the total over all iterations, hence the running sum.
    state.SetBytesProcessed(int64_t(bytes));
    state.SetLabel(labelFor(state.range(0)));
}

BENCHMARK(BM_DecodeOurs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeStbImage)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}
