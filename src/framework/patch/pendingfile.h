#pragma once

#include "bytesource.h"

#include <filesystem>

// A file written front to back under path + ".part" and renamed to path once complete, so a failure never
// leaves a partial file where the complete one is expected. Throws PatchError when the file cannot be
// created, written or renamed.
class PendingFile : public ByteSink {
public:
    explicit PendingFile(std::filesystem::path path);
    // Removes the partial file unless committed.
    ~PendingFile() override;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    void write(std::span<const uint8_t> data) override;
    void commit();

private:
    std::filesystem::path m_path;
    std::filesystem::path m_tempPath;
    int m_fd = -1;
};
