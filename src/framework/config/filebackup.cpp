/*
 * Keeps timestamped copies of files in a "backups" folder under the write directory and puts the
 * newest valid one back when the live file is broken. rotateBackup fills and trims the pool of a
 * base name; maybeRestore and promoteNextValid walk it from newest to oldest, testing each copy
 * with a validation rule. Pool order rests on the names alone, so the stamp's fixed width matters.
 * Paths are built from the current write directory, which must therefore stay the same throughout
 * a call.
 */
#include <framework/config/filebackup.h>

#include <framework/core/resourcemanager.h>
#include <framework/document/krmldocument.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/fstreams.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <iterator>

FileBackup g_fileBackup;
// Shared by all instances and back at 0 in each new process, so two runs within one second can
// produce equal stamps; newBackupPath checks for that.
uint32_t FileBackup::s_seq = 0;

namespace {

// A name such as "config.krml.broken.19700101_000000_0007" still begins with the pool prefix
// "config.krml.", so listBackupsAbs has to filter on this marker.
const std::string BrokenMarker = ".broken.";

std::string joinPath(const std::string& folder, const std::string& name)
{
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string withoutLeadingSlash(const std::string& path)
{
    return path.starts_with('/') ? path.substr(1) : path;
}

// Copies through a partial file beside the target that is then renamed over it, so that a process killed
// half-way never leaves a truncated copy: a truncated backup could later pass its rule (markup cut at a line
// end still parses) and be restored. The partial file's name holds no dot, so it belongs to no pool.
bool copyFile(const std::string& from, const std::string& to)
{
    stdext::u8ifstream in(from, std::ios::in | std::ios::binary);
    if(!in.is_open())
        return false;
    const std::string partial = std::filesystem::path(to).replace_filename("partial-copy~").string();
    stdext::u8ofstream out(partial, std::ios::out | std::ios::binary | std::ios::trunc);
    if(!out.is_open())
        return false;
    std::copy(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(),
              std::ostreambuf_iterator<char>(out));
    // Buffered bytes are pushed out before the state is read, so that a full disk can still stop
    // the rename.
    out.flush();
    const bool written = !in.bad() && !out.fail();
    out.destroy();
    if(!written || std::rename(partial.c_str(), to.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

// Little-endian reads at absolute offsets; any read past the end fails.
class ByteReader {
public:
    explicit ByteReader(std::istream& in) : m_in(in) {}

    // The caller keeps bytes between 1 and 4, the size of the buffer.
    bool read(std::streamoff offset, int bytes, uint32_t& value)
    {
        unsigned char buffer[4] = {};
        // An earlier read past the end leaves failure bits that would make the seek fail too.
        m_in.clear();
        if(!m_in.seekg(offset) || !m_in.read(reinterpret_cast<char*>(buffer), bytes))
            return false;
        value = 0;
        // Starts at the highest byte: 34 12 in the file becomes 0x12, then 0x12 << 8 | 0x34 =
        // 0x1234.
        for(int i = bytes - 1; i >= 0; --i)
            value = value << 8 | buffer[i];
        return true;
    }

private:
    std::istream& m_in;
};

}

std::string FileBackup::timestampNow() const
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = "19700101_000000";
    if(localtime_r(&now, &local))
        std::strftime(text, sizeof(text), "%Y%m%d_%H%M%S", &local);
    // Zero padding makes text order match creation order within a second: "_0009" sorts before
    // "_0010".
    return stdext::format("%s_%04u", text, s_seq++ % 10000);
}

std::string FileBackup::basenameOf(const std::string& path)
{
    // The folder is dropped, so "/a/x.dat" and "/b/x.dat" share one pool.
    const std::string relative = withoutLeadingSlash(path);
    const std::size_t slash = relative.rfind('/');
    return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

std::string FileBackup::backupsDirAbs() const
{
    return joinPath(g_resources.getWriteDir(), "backups");
}

std::string FileBackup::toAbs(const std::string& path) const
{
    return joinPath(g_resources.getWriteDir(), withoutLeadingSlash(path));
}

// The real folder is looked at rather than the search path, where another entry may hold a "backups" folder.
bool FileBackup::ensureBackupsDir() const
{
    std::error_code error;
    if(std::filesystem::is_directory(backupsDirAbs(), error))
        return true;
    return g_resources.makeDir("backups");
}

std::vector<std::string> FileBackup::listBackupsAbs(const std::string& base) const
{
    std::vector<std::string> pool;
    const std::string prefix = base + ".";
    std::error_code error;
    // With the error code overloads a missing folder gives an empty pool instead of an exception.
    for(std::filesystem::directory_iterator it(backupsDirAbs(), error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if(name.size() > prefix.size() && name.starts_with(prefix) && name.find(BrokenMarker) == std::string::npos)
            pool.push_back(joinPath(backupsDirAbs(), name));
    }
    std::ranges::sort(pool, std::greater<>());
    return pool;
}

void FileBackup::pruneOldest(const std::string& base, int32_t keep) const
{
    const std::vector<std::string> pool = listBackupsAbs(base);
    // A negative keep removes nothing, while 0 empties the pool.
    if(keep < 0 || static_cast<std::size_t>(keep) >= pool.size())
        return;
    for(std::size_t i = static_cast<std::size_t>(keep); i < pool.size(); ++i)
        std::remove(pool[i].c_str());
}

void FileBackup::moveAsideAsBroken(const std::string& realPath, const std::string& base) const
{
    // Copies, despite the name: the live file stays in place until a valid backup replaces it, and
    // a failed copy doesn't stop the restore.
    copyFile(realPath, newBackupPath(base + BrokenMarker));
}

std::string FileBackup::newBackupPath(const std::string& prefix) const
{
    std::string path = joinPath(backupsDirAbs(), prefix + timestampNow());
    // The counter has 10000 values a second; past them the last name is reused, as a single process would.
    for(int attempt = 1; attempt < 10000 && std::filesystem::exists(path); ++attempt)
        path = joinPath(backupsDirAbs(), prefix + timestampNow());
    return path;
}

void FileBackup::rotateBackup(const std::string& path, int32_t keep)
{
    if(!ensureBackupsDir())
        return;
    const std::string real = toAbs(path);
    if(!stdext::u8ifstream(real, std::ios::in | std::ios::binary).is_open())
        return;
    const std::string base = basenameOf(path);
    // A broken live file must not enter the pool, where it would push out good copies. Other base
    // names are copied unchecked.
    if(base == "minimap.krmm" && !validateMinimapImpl(real))
        return;
    if(base == "config.krml" && !validateConfigImpl(real))
        return;
    // Room is made before the copy: a process killed in between leaves one copy fewer, never more than keep.
    if(keep > 0)
        pruneOldest(base, keep - 1);
    if(!copyFile(real, newBackupPath(base + ".")))
        return;
    // With keep 3 the earlier pass left at most two, so this finds nothing more to drop; with keep
    // 0 that pass was skipped and this removes the new copy as well.
    pruneOldest(base, keep);
}

bool FileBackup::validateConfigImpl(const std::string& realPath) const
{
    stdext::u8ifstream in(realPath, std::ios::in | std::ios::binary);
    // A file that cannot be opened counts as valid, so maybeRestore leaves a missing file missing.
    // A backup that passes this way is still skipped, because copyFile cannot open it either.
    if(!in.is_open())
        return true;
    try {
        KRMLDocument::parse(in, realPath);
        return true;
    } catch(const std::exception&) {
        return false;
    }
}

bool FileBackup::validateMinimapImpl(const std::string& realPath) const
{
    stdext::u8ifstream in(realPath, std::ios::in | std::ios::binary | std::ios::ate);
    if(!in.is_open())
        return true;
    // Opening with ate puts the position at the end, so this is the file size.
    const std::streamoff size = in.tellg();
    if(size <= 20)
        return false;

    ByteReader reader(in);
    uint32_t magic = 0, dataOffset = 0, version = 0, unused = 0, textLength = 0;
    if(!reader.read(0, 4, magic) || magic != 0x4D4D524B) // "KRMM"
        return false;
    if(!reader.read(4, 2, dataOffset) || !reader.read(6, 2, version) || !reader.read(8, 4, unused) || version != 1)
        return false;
    if(dataOffset < 12 || dataOffset >= size)
        return false;
    // The text starts at offset 14, after its two-byte length, and must end within the file.
    if(!reader.read(12, 2, textLength) || 14 + static_cast<std::streamoff>(textLength) > size)
        return false;

    uint32_t x = 0, y = 0, floor = 0, compressedLength = 0;
    if(!reader.read(dataOffset, 2, x) || !reader.read(dataOffset + 2, 2, y) || !reader.read(dataOffset + 4, 1, floor))
        return false;
    // This position is accepted at once, without reading a length.
    if(x == 0xFFFF && y == 0xFFFF && floor == 0xFF)
        return true;
    if(floor > 15 || !reader.read(dataOffset + 5, 2, compressedLength))
        return false;
    // Seven bytes precede the compressed data: with size 100 and dataOffset 20, at most 73 may
    // follow. Only this first block is checked.
    return compressedLength <= size - dataOffset - 7;
}

bool FileBackup::maybeRestore(const std::string& path, Rule rule)
{
    const std::string real = toAbs(path);
    if((this->*rule)(real))
        return false;
    const std::string base = basenameOf(path);
    const std::vector<std::string> pool = listBackupsAbs(base);
    // Without backups the live file is left as it is, with no broken copy made.
    if(pool.empty())
        return false;

    moveAsideAsBroken(real, base);
    for(const std::string& backup : pool) {
        // The backup is tested before the copy, so one that fails the rule never overwrites the
        // live file.
        if(!(this->*rule)(backup) || !copyFile(backup, real))
            continue;
        if((this->*rule)(real))
            return true;
    }
    return false;
}

bool FileBackup::promoteNextValid(const std::string& path, Rule rule)
{
    const std::string real = toAbs(path);
    const std::string base = basenameOf(path);
    // The live file is set aside without being tested, unlike in maybeRestore.
    moveAsideAsBroken(real, base);

    for(const std::string& backup : listBackupsAbs(base)) {
        if(!(this->*rule)(backup) || !copyFile(backup, real))
            continue;
        // The backup just used leaves the pool, by rename or else by deletion, so the next call
        // moves on to an older one instead of restoring the same copy again.
        const std::string retired = newBackupPath(base + BrokenMarker);
        if(std::rename(backup.c_str(), retired.c_str()) != 0)
            std::remove(backup.c_str());
        if((this->*rule)(real))
            return true;
        moveAsideAsBroken(real, base);
    }
    return false;
}
