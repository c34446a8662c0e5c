#pragma once

#include "bytesource.h"

#include <filesystem>

// A file read by position (pread), so several readers can share one descriptor without seeking.
// Throws PatchError when the file cannot be opened or its size cannot be told.
class FileSource : public ByteSource {
public:
    explicit FileSource(const std::filesystem::path& path);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    uint64_t size() const override { return m_size; }
    bool readAt(uint64_t pos, std::span<uint8_t> out) override;

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};
