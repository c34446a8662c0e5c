#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Recordings the game server sends over the main connection, chunk by chunk, and the recordings kept on disk.
// One download runs at a time: it is written to "<id>.wyr.part" in the recordings folder of the write directory
// and moved to "<id>.wyr" (or "<id>_<title>.wyr" when the UI named it) once the announced size has arrived.
// Every file this class creates, renames or deletes lies directly inside that folder: the names it builds are
// made of digits and sanitized titles, and the names it is given are checked first. The Lua events
// onRecordingDownloadProgress, onRecordingDownloaded and onRecordingDownloadFailed of g_game report the
// downloads. Logic thread only.
class RecordingDownloads {
public:
    static constexpr int64_t ProgressInterval = 100;
    static constexpr std::size_t TitleLimit = 40;

    RecordingDownloads() = default;
    RecordingDownloads(RecordingDownloads&&) = default;
    RecordingDownloads& operator=(RecordingDownloads&&) = default;
    ~RecordingDownloads();

    // One chunk from the server. Offset 0 starts (or restarts) a download; a total of 0 with no data cancels
    // one. A chunk that does not continue the running download exactly where it stands, or whose end passes the
    // announced total, fails it as out of order.
    void processChunk(uint32_t recordingId, uint32_t offset, uint32_t totalSize, const std::string& data);
    // The title the finished file is named with; id 0 is ignored, a later title replaces an earlier one.
    void setTitle(uint32_t recordingId, const std::string& title);
    // Logs, forgets the title, raises the failed event; when the id is the one being received the partial file
    // is deleted.
    void abort(uint32_t recordingId, const std::string& reason);
    // Aborts the running download, if any, with the reason.
    void abortActive(const std::string& reason);
    // Closes the file and forgets the running download without an event; the titles stay.
    void resetState();
    // Forgets every title given so far.
    void clearTitles() { m_titles.clear(); }
    // Resets and deletes the partial file, without an event: for the end of the program.
    void discard();

    uint32_t getActiveId() const { return m_activeId; }
    uint32_t getExpectedSize() const { return m_expectedSize; }
    uint32_t getReceived() const { return m_received; }
    const std::string& getTemporaryPath() const { return m_temporaryPath; }

    // The recordings folder inside the write directory, created when missing; "" when there is no write
    // directory or the folder cannot be made.
    static std::string getRecordingsDir();
    // Records {path, fileName, id, title, sizeBytes}, the highest id first.
    static std::vector<std::map<std::string, std::string>> listLocal();
    // Deletes one recording of the folder by its bare file name; names that could reach past the folder are
    // refused with a warning.
    static bool deleteLocal(const std::string& fileName);

    // base without its trailing separators, "/", name.
    static std::string pathJoin(const std::string& base, const std::string& name);
    // A bare name longer than ".wyr" that ends with it, without "/", "\", ".." or NUL bytes.
    static bool isRecordingFileName(const std::string& name);
    // Letters, digits, "-" and "_" kept, every other byte "_", at most the first 40 bytes.
    static std::string sanitizeTitle(const std::string& title);

private:
    void start(uint32_t recordingId, uint32_t totalSize);
    void complete();

    uint32_t m_activeId = 0;
    uint32_t m_expectedSize = 0;
    uint32_t m_received = 0;
    std::string m_temporaryPath;
    std::ofstream m_file;
    std::optional<int64_t> m_lastProgress;
    std::map<uint32_t, std::string> m_titles;
};
