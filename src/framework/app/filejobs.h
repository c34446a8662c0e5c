#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// File utilities for scripts. The MD5 digest and the gzip decompression run on a thread of their own
// each, with a state and a progress the logic thread polls; the rest runs on the calling thread. Paths are
// file-system paths, not paths of the virtual file system. Every function but the workers runs on the
// logic thread.
class FileJobs {
public:
    enum State : int { Idle = 0, Running = 1, Done = 2, Failed = 3 };

    FileJobs() = default;
    FileJobs(const FileJobs&) = delete;
    FileJobs& operator=(const FileJobs&) = delete;
    ~FileJobs() { stop(); }

    bool md5FileStart(const std::string& path);
    int md5FileState() const { return m_md5.state.load(std::memory_order_acquire); }
    double md5FileProgress() const { return m_md5.progress(); }
    // The digest as 32 lower-case hexadecimal digits once the job is done, else empty.
    std::string md5FileResult() const;

    bool decompressGzipStart(const std::string& inputPath, const std::string& outputPath);
    int decompressGzipState() const { return m_gzip.state.load(std::memory_order_acquire); }
    double decompressGzipProgress() const { return m_gzip.progress(); }

    // bzip2. A failure is logged and leaves no output file.
    void decompressFile(const std::string& inputPath, const std::string& outputPath);
    void createPatch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath);
    bool applyPatch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath);
    // Pieces named baseName_1 .. baseName_count; all but the last hold size / count bytes.
    bool splitFile(const std::string& path, const std::string& baseName, uint16_t count);
    bool joinFiles(const std::string& baseName, const std::string& outputPath, uint16_t count);

    // Cancels the running jobs, which end failed, and waits for their threads. Later starts are refused.
    void stop();

private:
    struct Job {
        std::atomic<int> state = Idle;
        std::atomic<int64_t> total = 0;
        std::atomic<int64_t> done = 0;
        std::thread thread;

        double progress() const;
        // Joins the thread of a finished run, so a new one can take its place.
        void reap();
    };

    void md5Worker(std::string path);
    void gzipWorker(std::string inputPath, std::string outputPath);
    bool cancelled() const { return m_cancel.load(std::memory_order_relaxed); }

    Job m_md5;
    Job m_gzip;
    // Written by the MD5 worker before its state becomes done, read only after.
    std::string m_md5Result;
    std::atomic<bool> m_cancel = false;
};
