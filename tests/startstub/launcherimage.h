#pragma once

#include <startstub/startstub.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

// Generates small Windows executables that carry a version resource: headers, one ".rsrc" section with a
// three-level resource tree and the version block. They hold no code; only their headers and resources
// are ever read.
struct LauncherImageOptions {
    std::array<uint16_t, 4> version{1, 0, 0, 0};
    // The launcher-family key's value; none leaves the key out.
    std::optional<std::string> launcherId = std::string(LauncherFamilyId);
    // Whether the stored length of the key's value counts its terminating NUL.
    bool countNul = true;
    std::string table = "040904E4";
    std::string key = "WynLauncherID";
    // PE32+ (64-bit) headers, else PE32.
    bool pe32Plus = true;
    // The fixed file-information block's length (52 in a sound resource).
    uint16_t fixedInfoLength = 52;
};

// Where the parts of a generated image lie, for tests that damage one of them.
struct LauncherImage {
    std::vector<uint8_t> bytes;
    std::size_t peHeader = 0;
    std::size_t optionalHeader = 0;
    std::size_t sectionHeader = 0;
    std::size_t resourceRoot = 0;
    std::size_t typeEntry = 0;
    std::size_t languageEntry = 0;
    std::size_t dataEntry = 0;
    std::size_t versionBlock = 0;
    std::size_t launcherIdNode = 0;

    void put16(std::size_t at, uint16_t value)
    {
        bytes[at] = uint8_t(value);
        bytes[at + 1] = uint8_t(value >> 8);
    }
    void put32(std::size_t at, uint32_t value)
    {
        put16(at, uint16_t(value));
        put16(at + 2, uint16_t(value >> 16));
    }
};

namespace launcherimage {

using Bytes = std::vector<uint8_t>;

inline void align4(Bytes& out)
{
    while(out.size() % 4)
        out.push_back(0);
}

inline void append16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void append32(Bytes& out, uint32_t value)
{
    append16(out, uint16_t(value));
    append16(out, uint16_t(value >> 16));
}

inline Bytes utf16(const std::string& ascii, bool nul)
{
    Bytes out;
    for(const char c : ascii)
        append16(out, uint8_t(c));
    if(nul)
        append16(out, 0);
    return out;
}

// One node of the version tree; children are placed at 4-byte boundaries. childOffsets receives where each
// child starts within the node.
inline Bytes node(const std::string& key, uint16_t type, uint16_t valueLength, const Bytes& value,
                  const std::vector<Bytes>& children = {}, std::vector<std::size_t>* childOffsets = nullptr)
{
    Bytes out(6, 0);
    const Bytes keyUnits = utf16(key, true);
    out.insert(out.end(), keyUnits.begin(), keyUnits.end());
    align4(out);
    out.insert(out.end(), value.begin(), value.end());
    for(const Bytes& child : children) {
        align4(out);
        if(childOffsets)
            childOffsets->push_back(out.size());
        out.insert(out.end(), child.begin(), child.end());
    }
    out[0] = uint8_t(out.size());
    out[1] = uint8_t(out.size() >> 8);
    out[2] = uint8_t(valueLength);
    out[3] = uint8_t(valueLength >> 8);
    out[4] = uint8_t(type);
    return out;
}

inline Bytes stringNode(const std::string& key, const std::string& value, bool countNul = true)
{
    return node(key, 1, uint16_t(value.size() + (countNul ? 1 : 0)), utf16(value, true));
}

// The version block; idNode receives the offset of the launcher-family key's node within it (0 if none).
inline Bytes versionBlock(const LauncherImageOptions& options, std::size_t& idNode)
{
    Bytes fixed;
    append32(fixed, 0xFEEF04BD);
    append32(fixed, 0x00010000);
    append32(fixed, uint32_t(options.version[0]) << 16 | options.version[1]);
    append32(fixed, uint32_t(options.version[2]) << 16 | options.version[3]);
    // A product version unlike the file version, so that reading the wrong one shows.
    append32(fixed, 0x00090009);
    append32(fixed, 0x00090009);
    fixed.resize(options.fixedInfoLength, 0);

    std::vector<Bytes> strings = {stringNode("CompanyName", "Wrenfield"), stringNode("FileVersion", "1.0.0.0")};
    if(options.launcherId)
        strings.push_back(stringNode(options.key, *options.launcherId, options.countNul));
    strings.push_back(stringNode("ProductName", "Wrenfield"));
    std::vector<std::size_t> stringOffsets, tableOffsets, infoOffsets, rootOffsets;
    const Bytes table = node(options.table, 1, 0, {}, strings, &stringOffsets);
    const Bytes info = node("StringFileInfo", 1, 0, {}, {table}, &tableOffsets);
    Bytes translation;
    append32(translation, 0x04E40409);
    const Bytes var = node("VarFileInfo", 1, 0, {}, {node("Translation", 0, 4, translation)});
    // The variable block comes first, so that a lookup has to step over a sibling.
    const Bytes root = node("VS_VERSION_INFO", 0, options.fixedInfoLength, fixed, {var, info}, &rootOffsets);
    idNode = options.launcherId ? rootOffsets[1] + tableOffsets[0] + stringOffsets[2] : 0;
    return root;
}

}

inline LauncherImage makeLauncherImage(const LauncherImageOptions& options = {})
{
    using namespace launcherimage;
    constexpr uint32_t SectionRva = 0x1000;
    constexpr uint32_t SectionFileOffset = 0x200;
    LauncherImage image;

    // Resource section: root (type 16) -> name table (id 1) -> language table (0x409) -> data entry -> block.
    Bytes rsrc;
    const auto directory = [&rsrc](uint32_t id, uint32_t target) {
        const std::size_t at = rsrc.size();
        rsrc.resize(at + 12, 0);
        append16(rsrc, 0);
        append16(rsrc, 1);
        append32(rsrc, id);
        append32(rsrc, target);
        return at + 16;
    };
    const std::size_t typeEntry = directory(16, 0x80000000 | 24);
    directory(1, 0x80000000 | 48);
    const std::size_t languageEntry = directory(0x409, 72);
    std::size_t idNode = 0;
    const Bytes block = versionBlock(options, idNode);
    append32(rsrc, SectionRva + 88);
    append32(rsrc, uint32_t(block.size()));
    append32(rsrc, 1252);
    append32(rsrc, 0);
    rsrc.insert(rsrc.end(), block.begin(), block.end());
    const uint32_t rawSize = uint32_t((rsrc.size() + 0x1FF) & ~std::size_t(0x1FF));

    Bytes& out = image.bytes;
    out.resize(0x40, 0);
    out[0] = 'M';
    out[1] = 'Z';
    out[0x3C] = 0x40;
    image.peHeader = out.size();
    append32(out, 0x00004550);
    append16(out, options.pe32Plus ? 0x8664 : 0x014C);
    append16(out, 1);
    append32(out, 0);
    append32(out, 0);
    append32(out, 0);
    const uint16_t directoriesOffset = options.pe32Plus ? 112 : 96;
    append16(out, uint16_t(directoriesOffset + 16 * 8));
    append16(out, 0x0022);
    image.optionalHeader = out.size();
    Bytes optional(directoriesOffset + 16 * 8, 0);
    optional[0] = 0x0B;
    optional[1] = options.pe32Plus ? 0x02 : 0x01;
    optional[directoriesOffset - 4] = 16;
    const std::size_t resourceDirectory = directoriesOffset + 2 * 8;
    for(int i = 0; i < 4; ++i) {
        optional[resourceDirectory + i] = uint8_t(SectionRva >> (8 * i));
        optional[resourceDirectory + 4 + i] = uint8_t(rsrc.size() >> (8 * i));
    }
    out.insert(out.end(), optional.begin(), optional.end());
    image.sectionHeader = out.size();
    for(const char c : std::string(".rsrc\0\0\0", 8))
        out.push_back(uint8_t(c));
    append32(out, uint32_t(rsrc.size()));
    append32(out, SectionRva);
    append32(out, rawSize);
    append32(out, SectionFileOffset);
    out.resize(SectionFileOffset, 0);
    rsrc.resize(rawSize, 0);
    out.insert(out.end(), rsrc.begin(), rsrc.end());

    image.resourceRoot = SectionFileOffset;
    image.typeEntry = SectionFileOffset + typeEntry;
    image.languageEntry = SectionFileOffset + languageEntry;
    image.dataEntry = SectionFileOffset + 72;
    image.versionBlock = SectionFileOffset + 88;
    image.launcherIdNode = idNode ? image.versionBlock + idNode : 0;
    return image;
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder()
    {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("korin-startstub-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path() const { return m_path.string(); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream(file(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return file(name);
    }

private:
    std::filesystem::path m_path;
};
