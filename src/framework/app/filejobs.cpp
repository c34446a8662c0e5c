/*
 * Hashes, unpacks, patches, splits and joins files named by path. For the two threaded jobs, the
 * start function checks the input on the calling thread, resets the counters, sets the state to
 * Running and hands the paths to a worker, which publishes its outcome through the atomic state.
 * That state guards the digest string, so it is written last and read first. Both decompressors
 * write through PendingOutput, whose destructor discards whatever was not committed. stop() raises
 * a flag the workers test between blocks, then joins them.
 */
#include <framework/app/filejobs.h>

#include <framework/core/logger.h>
#include <framework/patch/patchreader.h>
#include <framework/patch/patchwriter.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/fstreams.h>

#include <bzlib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {
constexpr size_t Md5BlockSize = 65536;
constexpr size_t GzipChunkSize = 262144;
constexpr size_t CopyBlockSize = 65536;

// The result of fclose is dropped here, so code that must know whether the last buffered bytes
// were written has to flush or close the file itself.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File openFile(const std::string& path, const char* mode)
{
    return File(stdext::u8fopen(path, mode));
}

// The size of an open file, -1 when it cannot be told.
int64_t fileSize(FILE* file)
{
    if(fseeko(file, 0, SEEK_END) != 0)
        return -1;
    // The offset at the end is the size. The position then goes back to the start because
    // splitFile reads on from the same handle.
    const int64_t size = ftello(file);
    if(fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return size;
}

// Copies count bytes, or everything up to the end when count is negative.
bool copyBytes(FILE* in, FILE* out, int64_t count = -1)
{
    std::vector<char> block(CopyBlockSize);
    // A negative count never reaches zero, so that copy ends only through the short read below. A
    // count of zero copies nothing and succeeds.
    while(count != 0) {
        // With count 100000 the first pass asks for 65536 bytes and the second for the remaining
        // 34464.
        const size_t wanted = count < 0 ? block.size() : std::min<size_t>(block.size(), count);
        const size_t got = std::fread(block.data(), 1, wanted, in);
        if(got > 0 && std::fwrite(block.data(), 1, got, out) != got)
            return false;
        if(count > 0)
            count -= got;
        // A short read means end of file or an error. In a counted copy some of count is then
        // still outstanding, so it fails; an open-ended copy succeeds unless the stream reports an
        // error.
        if(got < wanted)
            return count <= 0 && !std::ferror(in);
    }
    return true;
}

// Output written under a temporary name and renamed into place once complete, so that a failure never
// leaves a partial file where the complete one is expected.
class PendingOutput {
public:
    explicit PendingOutput(std::string path) : m_path(std::move(path)), m_tempPath(m_path + ".part")
    {
        m_file = openFile(m_tempPath, "wb");
    }
    ~PendingOutput()
    {
        // Closed before the removal. After a commit that reached fclose the pointer is already
        // null and this does nothing.
        m_file.reset();
        if(!m_committed) {
            std::error_code ignored;
            std::filesystem::remove(m_tempPath, ignored);
        }
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    FILE* file() const { return m_file.get(); }
    // Needs an open file and may be called once, since it gives the handle up.
    bool commit()
    {
        // Buffered bytes may reach the disk only in fclose, so a full disk can first show there.
        // release() keeps the deleter from closing the file a second time; after an earlier write
        // error the handle stays for the destructor.
        const bool written = !std::ferror(m_file.get()) && std::fclose(m_file.release()) == 0;
        std::error_code error;
        if(written)
            std::filesystem::rename(m_tempPath, m_path, error);
        m_committed = written && !error;
        return m_committed;
    }

private:
    // Must stay declared before m_tempPath: members are initialised in this order, and the
    // temporary name is built from m_path after the constructor argument has been moved away.
    std::string m_path;
    std::string m_tempPath;
    File m_file;
    bool m_committed = false;
};

std::string toHex(const unsigned char* bytes, size_t size)
{
    static const char Digits[] = "0123456789abcdef";
    std::string hex;
    for(size_t i = 0; i < size; ++i) {
        // High half first: the byte 0xa7 becomes "a7".
        hex += Digits[bytes[i] >> 4];
        hex += Digits[bytes[i] & 0x0f];
    }
    return hex;
}

std::string pieceName(const std::string& baseName, int number)
{
    return baseName + "_" + std::to_string(number);
}

// Decompresses every bzip2 stream of the input, one after the other, as the command-line tool does.
bool decompressBzip2(FILE* in, FILE* out)
{
    std::vector<char> block(CopyBlockSize);
    // Bytes the library read beyond the end of one stream. They are the start of the next one and
    // are handed to its open call.
    std::vector<char> unused;
    for(;;) {
        int error = BZ_OK;
        BZFILE* stream = BZ2_bzReadOpen(&error, in, 0, 0, unused.data(), static_cast<int>(unused.size()));
        if(error != BZ_OK) {
            BZ2_bzReadClose(&error, stream);
            return false;
        }
        while(error == BZ_OK) {
            const int got = BZ2_bzRead(&error, stream, block.data(), static_cast<int>(block.size()));
            // A failed write is turned into a stream error, which ends this loop and makes the
            // function return false.
            if((error == BZ_OK || error == BZ_STREAM_END) && got > 0 &&
               std::fwrite(block.data(), 1, got, out) != static_cast<size_t>(got))
                error = BZ_IO_ERROR;
        }
        // Remembered now because the calls below overwrite error.
        const bool ended = error == BZ_STREAM_END;
        void* rest = nullptr;
        int restSize = 0;
        if(ended) {
            BZ2_bzReadGetUnused(&error, stream, &rest, &restSize);
            // Copied before the close, since rest points into memory owned by the stream.
            unused.assign(static_cast<char*>(rest), static_cast<char*>(rest) + restSize);
        }
        BZ2_bzReadClose(&error, stream);
        if(!ended)
            return false;
        if(unused.empty()) {
            // With nothing left over, one byte is peeked to tell the end of the file from another
            // stream, and is put back for the next open. Trailing bytes that are not bzip2
            // therefore make the next round fail.
            const int next = std::fgetc(in);
            if(next == EOF)
                return !std::ferror(in);
            std::ungetc(next, in);
        }
    }
}
}

double FileJobs::Job::progress() const
{
    // Also avoids a division by zero: an empty file reports 0 even when its job is done, so
    // completion is told by the state.
    const int64_t all = total.load();
    if(all <= 0)
        return 0;
    return std::clamp(static_cast<double>(done.load()) / static_cast<double>(all), 0.0, 1.0);
}

void FileJobs::Job::reap()
{
    // Assigning to a std::thread that is still joinable terminates the program, so the start
    // functions call this before they launch a worker.
    if(thread.joinable())
        thread.join();
}

std::string FileJobs::md5FileResult() const
{
    // The acquire load of Done pairs with the worker's release store, which makes the finished
    // string visible here.
    return md5FileState() == Done ? m_md5Result : std::string();
}

bool FileJobs::md5FileStart(const std::string& path)
{
    if(md5FileState() == Running || cancelled())
        return false;
    m_md5.reap();
    const File file = openFile(path, "rb");
    if(!file) {
        g_logger.error(stdext::format("md5_file: cannot open %s", path));
        m_md5.state.store(Failed, std::memory_order_release);
        return false;
    }
    const int64_t size = fileSize(file.get());
    if(size < 0) {
        g_logger.error(stdext::format("md5_file: unreadable %s", path));
        m_md5.state.store(Failed, std::memory_order_release);
        return false;
    }
    m_md5.total = size;
    m_md5.done = 0;
    m_md5Result.clear();
    // Set before the thread exists; otherwise a fast worker's final state could be overwritten
    // with Running and the job would never appear to end.
    m_md5.state.store(Running, std::memory_order_release);
    m_md5.thread = std::thread(&FileJobs::md5Worker, this, path);
    return true;
}

void FileJobs::md5Worker(std::string path)
{
    const File file = openFile(path, "rb");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if(!file || !context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        m_md5.state.store(Failed, std::memory_order_release);
        return;
    }
    std::vector<unsigned char> block(Md5BlockSize);
    size_t got = 0;
    do {
        if(cancelled()) {
            m_md5.state.store(Failed, std::memory_order_release);
            return;
        }
        got = std::fread(block.data(), 1, block.size(), file.get());
        EVP_DigestUpdate(context.get(), block.data(), got);
        // A block that is not full ends the loop: 150000 bytes are read as 65536, 65536 and 18928.
        // A file of exactly 65536 bytes takes a second read that returns 0.
        m_md5.done += got;
    } while(got == block.size());

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if(std::ferror(file.get()) || EVP_DigestFinal_ex(context.get(), digest, &digestSize) != 1) {
        m_md5.state.store(Failed, std::memory_order_release);
        return;
    }
    m_md5Result = toHex(digest, digestSize);
    m_md5.done = m_md5.total.load();
    m_md5.state.store(Done, std::memory_order_release);
}

bool FileJobs::decompressGzipStart(const std::string& inputPath, const std::string& outputPath)
{
    if(decompressGzipState() == Running || cancelled())
        return false;
    m_gzip.reap();
    const File file = openFile(inputPath, "rb");
    if(!file) {
        g_logger.error(stdext::format("decompress_gzip: cannot open input %s", inputPath));
        m_gzip.state.store(Failed, std::memory_order_release);
        return false;
    }
    const int64_t size = fileSize(file.get());
    // Zero is refused here, unlike for MD5: an empty file has a digest but holds no gzip stream.
    if(size <= 0) {
        g_logger.error(stdext::format("decompress_gzip: empty or unreadable input %s", inputPath));
        m_gzip.state.store(Failed, std::memory_order_release);
        return false;
    }
    m_gzip.total = size;
    m_gzip.done = 0;
    m_gzip.state.store(Running, std::memory_order_release);
    m_gzip.thread = std::thread(&FileJobs::gzipWorker, this, inputPath, outputPath);
    return true;
}

void FileJobs::gzipWorker(std::string inputPath, std::string outputPath)
{
    std::unique_ptr<gzFile_s, decltype(&gzclose)> in(gzopen(inputPath.c_str(), "rbe"), &gzclose);
    PendingOutput out(outputPath);
    bool ok = in && out.file();
    std::vector<char> chunk(GzipChunkSize);
    // Cancelling leaves ok true; the second test of the flag before the commit is what makes the
    // run fail.
    while(ok && !cancelled()) {
        const int got = gzread(in.get(), chunk.data(), static_cast<unsigned>(chunk.size()));
        // Input that is not gzip at all is passed through as it is by the reader; that is no success here.
        if(got <= 0 || gzdirect(in.get())) {
            ok = got == 0;
            break;
        }
        ok = std::fwrite(chunk.data(), 1, got, out.file()) == static_cast<size_t>(got);
        // The offset counts compressed bytes, the same unit as total. Adding up got would count
        // unpacked bytes and run past it.
        const int64_t consumed = gzoffset(in.get());
        if(consumed > 0)
            m_gzip.done = consumed;
    }
    int error = Z_OK;
    if(in)
        gzerror(in.get(), &error);
    // A truncated stream ends the reads quietly; only the error it leaves behind tells.
    ok = ok && !cancelled() && error == Z_OK && out.commit();
    if(ok)
        m_gzip.done = m_gzip.total.load();
    // A successful output is already closed and renamed at this point. After a failure the
    // temporary file goes only when out is destroyed, just after this store.
    m_gzip.state.store(ok ? Done : Failed, std::memory_order_release);
}

void FileJobs::decompressFile(const std::string& inputPath, const std::string& outputPath)
{
    const File in = openFile(inputPath, "rb");
    if(!in) {
        g_logger.error(stdext::format("decompress_file: cannot open %s", inputPath));
        return;
    }
    PendingOutput out(outputPath);
    if(!out.file()) {
        g_logger.error(stdext::format("decompress_file: cannot write %s", outputPath));
        return;
    }
    if(!decompressBzip2(in.get(), out.file()))
        g_logger.error(stdext::format("decompress_file: cannot decompress %s", inputPath));
    else if(!out.commit())
        g_logger.error(stdext::format("decompress_file: cannot write %s", outputPath));
}

void FileJobs::createPatch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath)
{
    try {
        createPatchFile(oldPath, newPath, patchPath);
        g_logger.info("Patch created!");
    } catch(const std::exception& e) {
        g_logger.info(stdext::format("exception: %s", e.what()));
        // What the path held before is no patch from old to new either.
        std::error_code ignored;
        std::filesystem::remove(patchPath, ignored);
    }
}

bool FileJobs::applyPatch(const std::string& oldPath, const std::string& newPath, const std::string& patchPath)
{
    try {
        PatchInfo info;
        if(!readPatchInfo(std::filesystem::path(patchPath), info)) {
            g_logger.info("Patch failed: unreadable patch header");
            return false;
        }
        // Throws when the old file is missing, which the handler below turns into a logged
        // failure. The size is compared before applyPatchFile is called.
        const uintmax_t oldSize = std::filesystem::file_size(oldPath);
        if(oldSize != info.oldSize) {
            g_logger.info(stdext::format("oldFile dataSize: %llu != diffFile saved oldDataSize: %llu",
                                         static_cast<unsigned long long>(oldSize),
                                         static_cast<unsigned long long>(info.oldSize)));
            return false;
        }
        std::string error;
        if(!applyPatchFile(oldPath, newPath, patchPath, error)) {
            g_logger.info(stdext::format("Patch failed: %s", error));
            return false;
        }
    } catch(const std::exception& e) {
        g_logger.info(stdext::format("Patch failed: %s", e.what()));
        return false;
    }
    g_logger.info("Patch OK!");
    return true;
}

bool FileJobs::splitFile(const std::string& path, const std::string& baseName, uint16_t count)
{
    if(count == 0)
        return false;
    const File in = openFile(path, "rb");
    if(!in)
        return false;
    const int64_t size = fileSize(in.get());
    if(size < 0)
        return false;
    const int64_t pieceSize = size / count;
    // The last piece takes the remainder: 10 bytes in 3 pieces give 3, 3 and 4. With fewer bytes
    // than pieces, such as 2 in 3, the first two are empty and the last holds both.
    const int64_t lastPieceSize = size - pieceSize * (count - 1);
    for(int number = 1; number <= count; ++number) {
        const File piece = openFile(pieceName(baseName, number), "wb");
        if(!piece || !copyBytes(in.get(), piece.get(), number == count ? lastPieceSize : pieceSize))
            return false;
    }
    g_logger.info(stdext::format("whole file size: %lld bytes || piece_size: %lld || last_piece_size: %lld",
                                 static_cast<long long>(size), static_cast<long long>(pieceSize),
                                 static_cast<long long>(lastPieceSize)));
    return true;
}

bool FileJobs::joinFiles(const std::string& baseName, const std::string& outputPath, uint16_t count)
{
    const File out = openFile(outputPath, "wb");
    if(!out)
        return false;
    for(int number = 1; number <= count; ++number) {
        const File piece = openFile(pieceName(baseName, number), "rb");
        // Each piece is read to its end, so the sizes need not be known or equal; only the
        // numbering from 1 decides the order.
        if(!piece || !copyBytes(piece.get(), out.get()))
            return false;
    }
    // Flushed explicitly so that a late write error reaches the caller.
    return std::fflush(out.get()) == 0;
}

void FileJobs::stop()
{
    // Raised before either join, so both workers wind down at the same time and each wait lasts
    // about one block. A repeated call, as from the destructor, finds nothing to join.
    m_cancel = true;
    m_md5.reap();
    m_gzip.reap();
}
