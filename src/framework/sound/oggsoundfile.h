#pragma once

#include <framework/sound/soundfile.h>

#include <vorbis/vorbisfile.h>

#include <cstddef>

// An Ogg Vorbis sound, decoded by libvorbisfile straight from its in-memory stream.
class OggSoundFile : public SoundFile {
public:
    explicit OggSoundFile(const FileStreamPtr& file);
    ~OggSoundFile() override;

    OggSoundFile(const OggSoundFile&) = delete;
    OggSoundFile& operator=(const OggSoundFile&) = delete;

    // Opens the decoder and reads the stream's layout; false (logged) when the data is no playable Vorbis.
    bool prepareOgg();

    int read(void* buffer, int bufferSize) override;
    void reset() override;

    // The decoder's input, over the FileStream given as data source. They never throw into the decoder.
    static size_t cb_read(void* ptr, size_t size, size_t nmemb, void* source);
    static int cb_seek(void* source, ogg_int64_t offset, int whence);
    static int cb_close(void* source);
    static long cb_tell(void* source);

private:
    OggVorbis_File m_vorbisFile{};
};
