#pragma once

#include <framework/core/filestream.h>
#include <framework/sound/declarations.h>

#include <cstdint>
#include <string>

// An opened sound resource that decodes to 16-bit PCM on demand. The encoded data is held in memory, so
// decoding never touches the disk.
class SoundFile : public stdext::shared_object {
public:
    explicit SoundFile(const FileStreamPtr& file) : m_file(file) {}

    // Opens the named resource, recognises its format and prepares its decoder. Null when the decoder cannot
    // be prepared (logged); throws stdext::exception when the file does not open or its format is unknown.
    static SoundFilePtr loadSoundFile(const std::string& name);
    // The same over a stream that is already open and cached.
    static SoundFilePtr loadSoundStream(const FileStreamPtr& file);

    // Decodes up to bufferSize bytes; returns the number written, 0 at the end of the sound.
    virtual int read(void* /*buffer*/, int /*bufferSize*/) { return -1; }
    // Back to the first sample.
    virtual void reset() {}

    // The OpenAL format of the decoded data, AL_UNDETERMINED when OpenAL cannot play its layout.
    int getSampleFormat() const;

    int getChannels() const { return m_channels; }
    int getRate() const { return m_rate; }
    // Bytes of decoded sample data of the whole sound; negative when the stream cannot tell.
    int64_t getSize() const { return m_size; }
    std::string getName() const { return m_file ? m_file->name() : std::string(); }

protected:
    FileStreamPtr m_file;
    int m_channels = 0;
    int m_rate = 0;
    int m_bitsPerSample = 0;
    int64_t m_size = 0;
};
