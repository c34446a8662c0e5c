/*
 * Finds the version resource of a Windows executable through a caller-supplied read function,
 * without loading the whole file. The constructor checks the headers and keeps the resource tree's
 * address and the section table; versionResource then walks the tree by type, name and language to
 * the data. Addresses in the tree are memory addresses, which fileOffset maps to file positions
 * through the sections, and read checks each range against the file size. Contradictory or
 * truncated input throws PeFormatError, while an absent resource gives an empty result.
 */
#include <startstub/peimage.h>

#include <startstub/littleendian.h>
#include <startstub/peformaterror.h>

#include <algorithm>
#include <utility>

namespace {

constexpr uint16_t DosSignature = 0x5A4D;    // "MZ"
constexpr uint32_t PeSignature = 0x00004550; // "PE\0\0"
constexpr uint64_t PeHeaderPointer = 0x3C;
constexpr uint64_t CoffHeaderSize = 20;
constexpr uint64_t SectionHeaderSize = 40;
constexpr uint64_t DirectoryEntrySize = 8;
constexpr uint64_t ResourceDirectoryIndex = 2;
constexpr uint64_t ResourceTableHeaderSize = 16;
constexpr uint64_t ResourceEntrySize = 8;
constexpr uint64_t ResourceDataEntrySize = 16;
// Set in an entry's offset when it leads to another table; the other 31 bits are the offset from
// the start of the resource tree.
constexpr uint32_t ResourceSubdirectory = 0x80000000;
constexpr int64_t VersionResourceType = 16;
constexpr int64_t VersionResourceName = 1;
constexpr int64_t AnyLanguage = -1;
// A version resource begins with its own 16-bit length: nothing past its first 64 KiB belongs to it.
constexpr uint64_t MaxVersionResourceSize = 0xFFFF;

// The two header formats differ in the width of some fields, which moves the directory count and
// the directories behind it.
struct OptionalHeaderLayout {
    uint16_t magic;
    uint64_t directoryCountOffset;
    uint64_t directoriesOffset;
};
constexpr OptionalHeaderLayout OptionalHeaderLayouts[] = {
    {0x10B, 92, 96},   // PE32
    {0x20B, 108, 112}, // PE32+
};

}

PeImage::PeImage(uint64_t size, ReadAt readAt) : m_size(size), m_readAt(std::move(readAt))
{
    // Uses m_size and m_readAt, so both must be set by then.
    readHeaders();
}

void PeImage::readHeaders()
{
    if(u16(0) != DosSignature)
        throw PeFormatError("not an executable");
    const uint64_t peHeader = u32(PeHeaderPointer);
    if(u32(peHeader) != PeSignature)
        throw PeFormatError("no PE header");
    const uint64_t coff = peHeader + 4;
    const uint16_t sectionCount = u16(coff + 2);
    const uint16_t optionalSize = u16(coff + 16);
    const uint64_t optional = coff + CoffHeaderSize;

    // A header too short for its magic counts as 0, which matches no layout and is refused below.
    const uint16_t magic = optionalSize >= 2 ? u16(optional) : 0;
    const auto layout = std::find_if(std::begin(OptionalHeaderLayouts), std::end(OptionalHeaderLayouts),
                                     [magic](const OptionalHeaderLayout& l) { return l.magic == magic; });
    if(layout == std::end(OptionalHeaderLayouts) || optionalSize < layout->directoriesOffset)
        throw PeFormatError("unknown or short optional header");
    const uint32_t directoryCount = u32(optional + layout->directoryCountOffset);
    // The count must exceed 2 for entry 2 to exist. In PE32 that entry starts at 96 + 2 * 8 = 112,
    // so the optional header must have at least 120 bytes.
    if(directoryCount > ResourceDirectoryIndex) {
        const uint64_t entry = layout->directoriesOffset + ResourceDirectoryIndex * DirectoryEntrySize;
        if(entry + DirectoryEntrySize > optionalSize)
            throw PeFormatError("data directories overrun the optional header");
        m_resourceRva = u32(optional + entry);
    }

    const std::vector<uint8_t> table = read(optional + optionalSize, sectionCount * SectionHeaderSize);
    m_sections.reserve(sectionCount);
    for(uint64_t at = 0; at < table.size(); at += SectionHeaderSize) {
        // The raw size lies at byte 16 and the raw offset at byte 20, so they are read in reverse
        // to suit Section's field order.
        const Section section{le32(&table[at + 12]), le32(&table[at + 20]), le32(&table[at + 16])};
        // Added in 64 bits, as two large 32-bit values would wrap round and pass.
        if(uint64_t(section.rawOffset) + section.rawSize > m_size)
            throw PeFormatError("section data past the end of the file");
        m_sections.push_back(section);
    }
}

std::vector<uint8_t> PeImage::versionResource() const
{
    if(m_resourceRva == 0)
        return {};
    const auto type = findResourceEntry(m_resourceRva, VersionResourceType);
    if(!type)
        return {};
    if(!(*type & ResourceSubdirectory))
        throw PeFormatError("resource type without a name table");
    const auto name = findResourceEntry(m_resourceRva + (*type & ~ResourceSubdirectory), VersionResourceName);
    if(!name)
        return {};
    if(!(*name & ResourceSubdirectory))
        throw PeFormatError("resource name without a language table");
    const auto language = findResourceEntry(m_resourceRva + (*name & ~ResourceSubdirectory), AnyLanguage);
    if(!language)
        return {};
    if(*language & ResourceSubdirectory)
        throw PeFormatError("resource tree deeper than three levels");

    // The language entry's offset counts from the resource tree, but the address inside the data
    // entry is relative to the image, so m_resourceRva is not added to it below.
    const std::vector<uint8_t> entry =
        read(fileOffset(uint64_t(m_resourceRva) + *language, ResourceDataEntrySize), ResourceDataEntrySize);
    const uint64_t length = std::min<uint64_t>(le32(&entry[4]), MaxVersionResourceSize);
    if(length == 0)
        return {};
    return read(fileOffset(le32(&entry[0]), length), length);
}

std::optional<uint32_t> PeImage::findResourceEntry(uint64_t rva, int64_t id) const
{
    const std::vector<uint8_t> header = read(fileOffset(rva, ResourceTableHeaderSize), ResourceTableHeaderSize);
    // Named entries come first, then those with numeric ids; both are scanned, as a name never equals an id.
    const uint64_t count = uint64_t(le16(&header[12])) + le16(&header[14]);
    if(count == 0)
        return std::nullopt;
    const uint64_t entriesSize = count * ResourceEntrySize;
    const std::vector<uint8_t> entries = read(fileOffset(rva + ResourceTableHeaderSize, entriesSize), entriesSize);
    // The id is 64 bits wide, so the -1 of AnyLanguage can't equal a stored 32-bit id; it takes
    // the first entry.
    for(uint64_t at = 0; at < entriesSize; at += ResourceEntrySize)
        if(id == AnyLanguage || le32(&entries[at]) == id)
            return le32(&entries[at + 4]);
    return std::nullopt;
}

uint64_t PeImage::fileOffset(uint64_t rva, uint64_t length) const
{
    for(const Section& section : m_sections) {
        if(rva < section.virtualAddress)
            continue;
        // Bytes past a section's file data exist only in memory (zero-filled); they are not read from here.
        const uint64_t within = rva - section.virtualAddress;
        // The whole range must lie in one section. With address 0x1000, raw offset 0x400 and raw
        // size 0x200, 16 bytes at 0x1010 are found at 0x410, but 16 bytes at 0x11F8 end at 0x208
        // and don't fit.
        if(within + length <= section.rawSize)
            return uint64_t(section.rawOffset) + within;
    }
    throw PeFormatError("address outside the sections' file data");
}

std::vector<uint8_t> PeImage::read(uint64_t offset, uint64_t length) const
{
    // Testing the offset first keeps the subtraction from wrapping, and both tests come before the
    // allocation, so a forged length can't ask for more than the file's size.
    if(offset > m_size || length > m_size - offset)
        throw PeFormatError("truncated executable");
    std::vector<uint8_t> bytes(length);
    m_readAt(offset, bytes);
    return bytes;
}

uint16_t PeImage::u16(uint64_t offset) const
{
    // The temporary vector lives until the end of the full expression, so its data is still there
    // while le16 reads it.
    return le16(read(offset, 2).data());
}

uint32_t PeImage::u32(uint64_t offset) const
{
    return le32(read(offset, 4).data());
}
