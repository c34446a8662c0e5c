/*
 * Writes one incoming file at a time to disk and lists or deletes the finished ones.
 * processChunk() drives a download: the chunk at offset 0 goes through start(), which opens the
 * partial file and sets the active id, later chunks append and advance m_received, and reaching
 * m_expectedSize leads to complete(), which renames the file. Failures on the way go through
 * abort(); a failed rename is reported by complete() itself. An active id of 0 means nothing is
 * running. The running download's state is cleared before its finished or failed event, so a
 * handler may begin another.
 */
#include <client/session/recordingdownloads.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* Extension = ".wyr";
constexpr const char* PartialExtension = ".wyr.part";

// A name that stays directly inside the folder it is joined to: not empty, no separator of either kind, no
// "..", no NUL (which would end the name the system sees early).
bool isBareName(const std::string& name)
{
    // The length 3 is given because a plain C string would end at the NUL and leave it out of the
    // set.
    return !name.empty() && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           name.find("..") == std::string::npos;
}

// The folder joined with a name this class built; "" (and a log line) when the name could leave the folder.
std::string pathInFolder(const std::string& folder, const std::string& name)
{
    if(!isBareName(name)) {
        g_logger.warning(stdext::format("[recordings] refused file name '%s' (outside the recordings folder)", name));
        return {};
    }
    return RecordingDownloads::pathJoin(folder, name);
}

bool isDecimal(const std::string& text)
{
    // The test for empty text is needed because all_of is true for an empty range: "_x.wyr" has an
    // empty id and must not pass as a number.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The file's length found by opening it and seeking to its end; 0 when it does not open.
uint64_t measure(const std::string& path)
{
    // Opening at the end makes tellg() the length. It gives -1 on failure, which the test below
    // keeps from becoming a huge unsigned number.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if(!file)
        return 0;
    const std::streamoff size = file.tellg();
    return size > 0 ? static_cast<uint64_t>(size) : 0;
}

}

RecordingDownloads::~RecordingDownloads()
{
    // The partial file stays on disk here; discard() is the call that deletes it.
    if(m_file.is_open())
        m_file.close();
}

std::string RecordingDownloads::pathJoin(const std::string& base, const std::string& name)
{
    // "/data//" with "x" gives "/data/x", and "/" alone gives "/x".
    std::string path = base;
    while(!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path + "/" + name;
}

bool RecordingDownloads::isRecordingFileName(const std::string& name)
{
    const std::size_t extension = std::strlen(Extension);
    return name.size() > extension && name.compare(name.size() - extension, extension, Extension) == 0 &&
           isBareName(name);
}

std::string RecordingDownloads::sanitizeTitle(const std::string& title)
{
    // The cut and the replacement work on bytes, so a two-byte UTF-8 letter becomes "__". Dots and
    // separators become "_" too, which is why a name built from the result passes isBareName().
    std::string result = title.substr(0, TitleLimit);
    for(char& c : result) {
        const bool kept =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if(!kept)
            c = '_';
    }
    return result;
}

std::string RecordingDownloads::getRecordingsDir()
{
    const std::string writeDir = g_resources.getWriteDir();
    if(writeDir.empty()) {
        g_logger.error("[recordings] getRecordingsDir: write dir is empty");
        return {};
    }
    const std::string folder = pathJoin(writeDir, "recordings");
    std::error_code error;
    // The overload with an error code does not throw; a missing folder simply gives false and is
    // created below.
    if(!fs::is_directory(folder, error)) {
        try {
            g_resources.makeDir("recordings");
        } catch(const std::exception& e) {
            g_logger.error(stdext::format("[recordings] cannot create the recordings folder: %s", e.what()));
            return {};
        }
    }
    return folder;
}

void RecordingDownloads::setTitle(uint32_t recordingId, const std::string& title)
{
    if(recordingId == 0)
        return;
    m_titles[recordingId] = title;
}

void RecordingDownloads::resetState()
{
    if(m_file.is_open())
        m_file.close();
    // The same stream object serves the next download, so error bits left by a failed write go
    // with the rest of the state.
    m_file.clear();
    m_activeId = 0;
    m_expectedSize = 0;
    m_received = 0;
    m_temporaryPath.clear();
    m_lastProgress.reset();
}

void RecordingDownloads::discard()
{
    // Copied first because resetState() clears the member. The file is closed before it is
    // removed, since some systems refuse to delete an open file.
    const std::string path = m_temporaryPath;
    resetState();
    if(!path.empty())
        std::remove(path.c_str());
}

void RecordingDownloads::abort(uint32_t recordingId, const std::string& reason)
{
    g_logger.warning(stdext::format("[recordings] download of recording %u aborted: %s", recordingId, reason));
    // The id is taken by value, so it stays valid for the event after discard() has zeroed
    // m_activeId. For another id the running download is left alone, and just the title and the
    // event are handled.
    if(m_activeId != 0 && recordingId == m_activeId)
        discard();
    m_titles.erase(recordingId);
    g_lua.callGlobalField("g_game", "onRecordingDownloadFailed", recordingId, reason);
}

void RecordingDownloads::abortActive(const std::string& reason)
{
    if(m_activeId != 0)
        abort(m_activeId, reason);
}

void RecordingDownloads::start(uint32_t recordingId, uint32_t totalSize)
{
    if(m_activeId != 0 && m_activeId != recordingId)
        abort(m_activeId, "superseded by a new download");
    // The same id again starts over without a word.
    resetState();
    const std::string folder = getRecordingsDir();
    if(folder.empty()) {
        abort(recordingId, "recordings folder unavailable");
        return;
    }
    // On a restart the old partial file need not be deleted: the path is the same and trunc
    // empties it.
    const std::string path = pathInFolder(folder, std::to_string(recordingId) + PartialExtension);
    if(!path.empty())
        m_file.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if(path.empty() || !m_file.is_open()) {
        m_file.clear();
        abort(recordingId, "cannot open the destination file");
        return;
    }
    // Set once the file is open. On the failing paths above the active id is still 0, so abort()
    // reports the failure without removing a file.
    m_activeId = recordingId;
    m_expectedSize = totalSize;
    m_received = 0;
    m_temporaryPath = path;
    m_lastProgress.reset();
    g_logger.info(
        stdext::format("[recordings] downloading recording %u (%u bytes) -> %s", recordingId, totalSize, path));
}

// The announced size is taken from the chunk at offset 0; in later chunks totalSize matters just
// for the cancel test. With a size of 10, a chunk of 6 bytes at offset 0 and one of 4 at offset 6
// complete the file.
void RecordingDownloads::processChunk(uint32_t recordingId, uint32_t offset, uint32_t totalSize,
                                      const std::string& data)
{
    if(totalSize == 0 && data.empty()) {
        abort(recordingId, "aborted by server");
        return;
    }
    // Id 0 stands for no download and never starts one.
    if(offset == 0 && recordingId != 0) {
        start(recordingId, totalSize);
        // start() has already reported its failure, so nothing more is raised here.
        if(m_activeId != recordingId)
            return;
    }
    // Chunks still arriving after an abort end here with a log line and no second failed event.
    if(recordingId != m_activeId || m_activeId == 0 || !m_file.is_open()) {
        g_logger.warning(stdext::format(
            "[recordings] chunk for recording %u at offset %u ignored (no matching transfer)", recordingId, offset));
        return;
    }
    // A chunk must continue where the file stands and stay within the announced size: bytes past it would make
    // the file longer than the recording.
    if(offset != m_received || uint64_t(offset) + data.size() > m_expectedSize) {
        abort(recordingId, "out of order");
        return;
    }
    if(!data.empty()) {
        m_file.write(data.data(), static_cast<std::streamsize>(data.size()));
        // Flushing pushes the bytes out of the stream's buffer now, so a full disk shows up at
        // this chunk and not at close().
        m_file.flush();
        if(!m_file) {
            abort(recordingId, "write error");
            return;
        }
        m_received += static_cast<uint32_t>(data.size());
    }

    const int64_t now = g_clock.millis();
    const bool done = m_received >= m_expectedSize;
    // The empty optional lets the first chunk report at once, and the last one reports whatever
    // the interval; those between are held to one per 100 ms.
    if(!done && m_lastProgress && now - *m_lastProgress < ProgressInterval)
        return;
    m_lastProgress = now;
    g_lua.callGlobalField("g_game", "onRecordingDownloadProgress", recordingId, m_received, m_expectedSize);
    // The Lua handler may have aborted or restarted the download.
    if(done && m_activeId == recordingId && m_file.is_open())
        complete();
}

void RecordingDownloads::complete()
{
    const uint32_t recordingId = m_activeId;
    m_file.close();
    std::string name = std::to_string(recordingId);
    if(const auto title = m_titles.find(recordingId); title != m_titles.end()) {
        // Recording 17 titled "My Run!" becomes "17_My_Run_.wyr"; without a title it is "17.wyr".
        if(!title->second.empty())
            name += "_" + sanitizeTitle(title->second);
        m_titles.erase(title);
    }
    name += Extension;
    const std::string folder = getRecordingsDir();
    const std::string finalPath = folder.empty() ? std::string() : pathInFolder(folder, name);
    // The path is copied because resetState() clears it, and the reset comes before the events so
    // that a handler finds no active download.
    const std::string temporaryPath = m_temporaryPath;
    resetState();
    if(!finalPath.empty() && g_resources.atomicRenameFile(temporaryPath, finalPath)) {
        g_logger.info(stdext::format("[recordings] recording %u downloaded to %s", recordingId, finalPath));
        g_lua.callGlobalField("g_game", "onRecordingDownloaded", recordingId, finalPath);
        return;
    }
    g_lua.callGlobalField("g_game", "onRecordingDownloadFailed", recordingId,
                          std::string("could not store the downloaded file"));
}

std::vector<std::map<std::string, std::string>> RecordingDownloads::listLocal()
{
    std::vector<std::map<std::string, std::string>> records;
    const std::string folder = getRecordingsDir();
    if(folder.empty())
        return records;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if(error)
        return records;
    for(const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Partial files are left out as well, since "17.wyr.part" does not end in ".wyr".
        if(!isRecordingFileName(name) || entry.is_directory(error))
            continue;
        const std::string stem = name.substr(0, name.size() - std::strlen(Extension));
        // The first underscore splits the name: "17_My_Run_" gives id "17" and title "My_Run_".
        // The title is the sanitized one, not the text the UI gave.
        const std::size_t split = stem.find('_');
        const std::string id = split == std::string::npos ? stem : stem.substr(0, split);
        const std::string title = split == std::string::npos ? std::string() : stem.substr(split + 1);
        if(!isDecimal(id))
            continue;
        const std::string path = pathJoin(folder, name);
        records.push_back({{"path", path},
                           {"fileName", name},
                           {"id", id},
                           {"title", title},
                           {"sizeBytes", std::to_string(measure(path))}});
    }
    // Ids are compared as decimal texts: more digits first, then the greater text.
    std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
        const std::string& left = a.at("id");
        const std::string& right = b.at("id");
        // "100" comes before "99" because it has more digits, and no number type limits how long
        // an id may be.
        if(left.size() != right.size())
            return left.size() > right.size();
        if(left != right)
            return left > right;
        // One id can have several files with different titles; the name gives them a fixed order.
        return a.at("fileName") < b.at("fileName");
    });
    return records;
}

bool RecordingDownloads::deleteLocal(const std::string& fileName)
{
    // Checked before the disk is touched. A partial file is refused too, because its name ends in
    // ".part".
    if(!isRecordingFileName(fileName)) {
        g_logger.warning(stdext::format("[recordings] deleteLocalRecording: refused '%s'", fileName));
        return false;
    }
    const std::string folder = getRecordingsDir();
    if(folder.empty())
        return false;
    const std::string path = pathJoin(folder, fileName);
    if(std::remove(path.c_str()) != 0) {
        g_logger.warning(stdext::format("[recordings] deleteLocalRecording: failed to remove '%s'", path));
        return false;
    }
    g_logger.info(stdext::format("[recordings] deleted local recording '%s'", fileName));
    return true;
}
