#include <startstub/launcherversioninfo.h>

#include <startstub/littleendian.h>
#include <startstub/peformaterror.h>
#include <startstub/peimage.h>
#include <startstub/versionblock.h>

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fixed block must reach past its file version (bytes 8..15) and be the whole 52-byte structure.
constexpr std::size_t MinFixedInfoSize = 52;

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string wideToUtf8(std::u16string_view text)
{
    std::string out;
    for(std::size_t i = 0; i < text.size(); ++i) {
        uint32_t code = text[i];
        if(code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if(code >= 0xD800 && code <= 0xDFFF)
            code = 0xFFFD;
        if(code < 0x80) {
            out += char(code);
        } else if(code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else if(code < 0x10000) {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | code >> 18);
            out += char(0x80 | (code >> 12 & 0x3F));
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

LauncherVersionInfo readFrom(const PeImage& image)
{
    LauncherVersionInfo info;
    const std::vector<uint8_t> resource = image.versionResource();
    if(resource.empty())
        return info;
    const VersionBlock block(resource);
    const std::span<const uint8_t> fixed = block.fixedInfo();
    if(fixed.size() < MinFixedInfoSize)
        return info;
    const uint32_t mostSignificant = le32(&fixed[8]);
    const uint32_t leastSignificant = le32(&fixed[12]);
    info.major = uint16_t(mostSignificant >> 16);
    info.minor = uint16_t(mostSignificant);
    info.build = uint16_t(leastSignificant >> 16);
    info.revision = uint16_t(leastSignificant);
    info.version = uint64_t(mostSignificant) << 32 | leastSignificant;

    if(auto id = block.queryString(LauncherIdTable, LauncherIdKey); id && !id->empty()) {
        // Resource compilers differ on whether the stored length counts the terminating NUL.
        if(id->back() == u'\0')
            id->pop_back();
        info.launcherId = wideToUtf8(*id);
    }
    info.valid = true;
    return info;
}

// Closes the descriptor however the reading ends.
struct FileDescriptor {
    int fd;
    ~FileDescriptor()
    {
        if(fd >= 0)
            close(fd);
    }
};

}

LauncherVersionInfo readLauncherVersionInfo(const std::string& path)
{
    // Not blocking: opening a named pipe that merely ends in ".exe" would otherwise wait for a writer.
    const FileDescriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat status {};
    if(file.fd < 0 || fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    try {
        const PeImage image(uint64_t(status.st_size), [&file](uint64_t offset, std::span<uint8_t> out) {
            std::size_t done = 0;
            while(done < out.size()) {
                const ssize_t got = pread(file.fd, out.data() + done, out.size() - done, off_t(offset + done));
                if(got <= 0)
                    throw PeFormatError("executable shrank or could not be read");
                done += std::size_t(got);
            }
        });
        return readFrom(image);
    } catch(const PeFormatError&) {
        return {};
    }
}

LauncherVersionInfo readLauncherVersionInfo(std::span<const uint8_t> bytes)
{
    try {
        const PeImage image(bytes.size(), [bytes](uint64_t offset, std::span<uint8_t> out) {
            // An empty span may hold no pointer at all, which memcpy must not be given even for no bytes.
            if(!out.empty())
                std::memcpy(out.data(), bytes.data() + offset, out.size());
        });
        return readFrom(image);
    } catch(const PeFormatError&) {
        return {};
    }
}
