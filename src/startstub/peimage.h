#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

// A Windows executable (PE32 or PE32+) read through random access, so that only its headers and the one
// resource wanted are read, never the whole file. Every offset and size taken from the file is checked
// against the image before use; a contradiction throws PeFormatError.
class PeImage {
public:
    // Fills out with the bytes at offset; the range has been checked to lie inside the image.
    using ReadAt = std::function<void(uint64_t offset, std::span<uint8_t> out)>;

    PeImage(uint64_t size, ReadAt readAt);

    // The bytes of the version resource (type 16, name 1, first language), empty when the image has none.
    std::vector<uint8_t> versionResource() const;

private:
    struct Section {
        uint32_t virtualAddress;
        uint32_t rawOffset;
        uint32_t rawSize;
    };

    void readHeaders();
    std::vector<uint8_t> read(uint64_t offset, uint64_t length) const;
    uint16_t u16(uint64_t offset) const;
    uint32_t u32(uint64_t offset) const;
    // The file offset of length bytes at a relative virtual address; they must lie in a section's file data.
    uint64_t fileOffset(uint64_t rva, uint64_t length) const;
    // The data field of the entry with the given id in the resource directory at rva (any entry when id is
    // negative), or nothing when absent.
    std::optional<uint32_t> findResourceEntry(uint64_t rva, int64_t id) const;

    uint64_t m_size;
    ReadAt m_readAt;
    std::vector<Section> m_sections;
    uint32_t m_resourceRva = 0;
};
