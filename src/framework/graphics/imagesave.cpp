/*
 * Turns RGBA pixels into BMP, JPEG or PNG bytes in memory and then writes the finished bytes to
 * disk. Each save function takes the same path: check the arguments, check the target path and
 * make its folder, encode, write; the first step that fails logs and ends the save. The target's
 * folder is handled through g_resources with a path relative to the write directory, while the
 * file itself is written with system calls on the full path. Encoding finishes before a file is
 * opened, so an encoder failure never touches the disk.
 */
#include <framework/graphics/imagesave.h>

#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/util/stdext/format.h>

#include <stb_image_write.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The encoders count in int: images are kept well below the sizes where their arithmetic would wrap.
constexpr int64_t MaxPixelBytes = int64_t(1) << 30;

bool validArgs(const char* function, const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    // The cast makes the product 64-bit, as 65536 × 65536 would overflow int. An image of 16384 ×
    // 16384 needs exactly 2^30 bytes and just passes; one more row is refused.
    if(pixels && width > 0 && height > 0 && int64_t(width) * height * 4 <= MaxPixelBytes)
        return true;
    g_logger.warning(stdext::format("[ImageSave] %s called with invalid args (path='%s', w=%d, h=%d)", function, path,
                                    width, height));
    return false;
}

// Makes sure the folder of a target path inside the write directory exists. Paths that could leave the
// write directory (a parent reference, a backslash that another system reads as a separator) are refused.
bool ensureDirectoryForFile(const std::string& path)
{
    const std::string writeDir = g_resources.getWriteDir();
    std::string rel;
    bool inside = !writeDir.empty() && path.starts_with(writeDir);
    if(inside) {
        rel = path.substr(writeDir.size());
        // "/data/user2/x" is not inside "/data/user": the part after the directory must begin a new name.
        inside = writeDir.ends_with('/') || rel.empty() || rel.front() == '/';
    }
    if(!inside) {
        g_logger.warning(stdext::format("[ImageSave] path '%s' is not under writeDir '%s'", path, writeDir));
        return false;
    }
    // Only the relative part is searched for dots, so the write directory's own name may contain
    // them. The test is plain text: a file named "a..b.png" is refused too.
    if(rel.find("..") != std::string::npos || path.find('\\') != std::string::npos) {
        g_logger.warning(stdext::format("[ImageSave] path '%s' is refused: it may leave the write directory", path));
        return false;
    }
    // A write directory ending in a slash leaves "ss/a.png" here; the added slash gives both forms
    // the same shape.
    if(rel.empty() || rel.front() != '/')
        rel.insert(rel.begin(), '/');
    // For "/ss/a.png" the folder is "/ss". For "/a.png" the last slash is at 0: the file lies in
    // the write directory itself and no folder is needed.
    const std::size_t lastSlash = rel.rfind('/');
    return lastSlash == 0 || ImageSave::ensureDirectory(rel.substr(0, lastSlash));
}

// Collects an encoder's output; the encoders are C code, so nothing may be thrown through them.
struct EncodedBytes {
    std::string bytes;
    // Stays set once a piece is lost, since append has no return value to report it with.
    bool failed = false;

    static void append(void* context, void* data, int size)
    {
        auto* self = static_cast<EncodedBytes*>(context);
        try {
            self->bytes.append(static_cast<const char*>(data), std::size_t(size));
        } catch(const std::exception&) {
            self->failed = true;
        }
    }
};

// Appends the lowest bytes of value, least significant first: 40 in 4 bytes becomes 28 00 00 00 in
// hex.
void putLE(std::string& out, std::uint32_t value, int bytes)
{
    for(int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string encodeBmp(const std::uint8_t* pixels, int width, int height)
{
    constexpr std::uint32_t HeadersSize = 14 + 40;
    const std::size_t rowBytes = std::size_t(width) * 3;
    // Rounds up to a multiple of 4: a width of 3 gives 9 bytes and a stride of 12, a width of 4
    // stays at 12.
    const std::size_t stride = (rowBytes + 3) & ~std::size_t(3);
    // Fits 32 bits because the stride is at most 4 × width, so validArgs' limit of 2^30 bytes
    // covers the padded rows too.
    const auto imageSize = static_cast<std::uint32_t>(stride * height);

    std::string out;
    out.reserve(HeadersSize + imageSize);
    out += "BM";
    putLE(out, HeadersSize + imageSize, 4); // file size
    putLE(out, 0, 4);                       // two reserved words
    putLE(out, HeadersSize, 4);             // offset of the pixel rows
    putLE(out, 40, 4);                      // information header size
    putLE(out, std::uint32_t(width), 4);
    putLE(out, std::uint32_t(height), 4); // positive: rows are stored bottom to top
    putLE(out, 1, 2);                     // planes
    putLE(out, 24, 2);                    // bits per pixel
    putLE(out, 0, 4);                     // no compression
    putLE(out, imageSize, 4);
    putLE(out, 0, 4); // horizontal and vertical resolution unknown
    putLE(out, 0, 4);
    putLE(out, 0, 4); // no palette
    putLE(out, 0, 4);
    for(int y = height - 1; y >= 0; --y) {
        const std::uint8_t* pixel = pixels + std::size_t(y) * width * 4;
        for(int x = 0; x < width; ++x, pixel += 4) {
            // BMP stores blue, green, red; the fourth source byte, alpha, is skipped.
            out.push_back(static_cast<char>(pixel[2]));
            out.push_back(static_cast<char>(pixel[1]));
            out.push_back(static_cast<char>(pixel[0]));
        }
        out.append(stride - rowBytes, '\0');
    }
    return out;
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while(done < bytes.size()) {
        // One call may take only part of the bytes, so the next starts after those already
        // written.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if(written < 0 && errno == EINTR)
            continue;
        if(written <= 0) {
            // A return of 0 sets no errno, and the caller reports errno as the reason.
            if(written == 0)
                errno = EIO;
            return false;
        }
        done += std::size_t(written);
    }
    return true;
}

// Creates a fresh temporary file beside the target; -1 with errno set when none can be made.
int createTemporary(const std::string& path, std::string& temporary)
{
    // Shared by all threads, so two simultaneous saves of one path get different temporary names.
    static std::atomic<unsigned> counter{0};
    for(int attempt = 0; attempt < 100; ++attempt) {
        temporary = stdext::format("%s.tmp-%d-%u", path, int(getpid()), counter.fetch_add(1));
        // O_EXCL makes an existing file of that name an error instead of opening it for writing.
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another attempt; a missing permission, say, would fail again.
        if(fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes)
{
    std::string temporary;
    const int fd = createTemporary(path, temporary);
    if(fd < 0) {
        g_logger.warning(stdext::format("[ImageSave] cannot create '%s': %s", temporary, std::strerror(errno)));
        return false;
    }
    bool ok = writeAll(fd, bytes);
    // Kept at once, because close and unlink below may overwrite errno.
    int error = ok ? 0 : errno;
    // close can report a write error that came late, so it must succeed before the rename; an
    // earlier error keeps its own reason.
    if(::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if(ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if(!ok) {
        ::unlink(temporary.c_str());
        g_logger.warning(stdext::format("[ImageSave] failed to write '%s': %s", path, std::strerror(error)));
    }
    return ok;
}

}

namespace ImageSave {

bool ensureDirectory(const std::string& dir)
{
    if(g_resources.directoryExists(dir))
        return true;
    std::string name = dir;
    // makeDir gets the name without outer slashes: "/ss/2024/" becomes "ss/2024".
    if(!name.empty() && name.front() == '/')
        name.erase(0, 1);
    if(!name.empty() && name.back() == '/')
        name.pop_back();
    if(name.empty())
        return false;
    try {
        g_resources.makeDir(name);
    } catch(const std::exception&) {
        g_logger.warning(stdext::format("[ImageSave] failed to create directory '%s'", dir));
        return false;
    }
    // The lookup, not makeDir's return, decides whether the folder counts as created.
    if(!g_resources.directoryExists(dir)) {
        g_logger.warning(stdext::format("[ImageSave] directory '%s' did not appear after makeDir", dir));
        return false;
    }
    return true;
}

bool saveBMP(const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    // The arguments are checked first, so an invalid call creates no folder.
    if(!validArgs("saveBMP", path, pixels, width, height) || !ensureDirectoryForFile(path))
        return false;
    return writeFileAtomically(path, encodeBmp(pixels, width, height));
}

bool saveJPEG(const std::string& path, const std::uint8_t* pixels, int width, int height, int quality)
{
    if(!validArgs("saveJPEG", path, pixels, width, height) || !ensureDirectoryForFile(path))
        return false;
    EncodedBytes encoded;
    // Both checks are needed: the encoder cannot see that append ran out of memory and may still
    // report success.
    if(!stbi_write_jpg_to_func(EncodedBytes::append, &encoded, width, height, 4, pixels, std::clamp(quality, 1, 100)) ||
       encoded.failed) {
        g_logger.warning(stdext::format("[ImageSave] stbi_write_jpg failed for '%s'", path));
        return false;
    }
    return writeFileAtomically(path, encoded.bytes);
}

bool savePNG(const std::string& path, const std::uint8_t* pixels, int width, int height)
{
    if(!validArgs("savePNG", path, pixels, width, height) || !ensureDirectoryForFile(path))
        return false;
    EncodedBytes encoded;
    // The last argument is the distance between rows in bytes; width * 4 means rows without gaps,
    // and validArgs keeps it within int.
    if(!stbi_write_png_to_func(EncodedBytes::append, &encoded, width, height, 4, pixels, width * 4) || encoded.failed) {
        g_logger.warning(stdext::format("[ImageSave] stbi_write_png failed for '%s'", path));
        return false;
    }
    return writeFileAtomically(path, encoded.bytes);
}

}
