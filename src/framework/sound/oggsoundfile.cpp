/*
 * Decodes Ogg Vorbis to signed 16-bit PCM. prepareOgg must succeed before read or reset is used:
 * it hands libvorbisfile the raw FileStream pointer and the cb_ functions, through which the
 * decoder then fetches its input. The callbacks turn exceptions into return values, since a C
 * library cannot handle them.
 */
#include <framework/sound/oggsoundfile.h>

#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

#include <cstdint>
#include <exception>
#include <limits>

OggSoundFile::OggSoundFile(const FileStreamPtr& file) : SoundFile(file) {}

// ov_clear may call cb_close on the stream. That works because m_file belongs to the base class
// and is released only after this body has run.
OggSoundFile::~OggSoundFile()
{
    ov_clear(&m_vorbisFile);
}

bool OggSoundFile::prepareOgg()
{
    const ov_callbacks callbacks = {cb_read, cb_seek, cb_close, cb_tell};
    // A failed open leaves the decoder cleared, and ov_info then finds nothing.
    const bool opened = ov_open_callbacks(m_file.get(), &m_vorbisFile, nullptr, 0, callbacks) == 0;
    const vorbis_info* info = opened ? ov_info(&m_vorbisFile, -1) : nullptr;
    if(!info) {
        g_logger.error(stdext::format("ogg file not supported: %s", getName()));
        return false;
    }
    m_channels = info->channels;
    m_rate = static_cast<int>(info->rate);
    m_bitsPerSample = 16;
    // A frame holds one sample per channel, so one second of 44100 Hz stereo has 44100 frames and
    // 44100 * 2 * 2 = 176400 bytes.
    const ogg_int64_t frames = ov_pcm_total(&m_vorbisFile, -1);
    // The decoder reports errors as negative totals: the size is then unknown, and the sound is streamed.
    m_size = frames < 0 ? -1 : int64_t(frames) * m_channels * 2;
    return true;
}

int OggSoundFile::read(void* buffer, int bufferSize)
{
    char* out = static_cast<char*>(buffer);
    int total = 0;
    while(total < bufferSize) {
        int section = 0;
        // One call may deliver far less than asked for, hence the loop. The arguments 0, 2, 1
        // select little-endian, 16-bit, signed samples.
        const long got = ov_read(&m_vorbisFile, out + total, bufferSize - total, 0, 2, 1, &section);
        if(got == OV_HOLE)
            continue; // a gap in the data: the decoder has moved past it
        if(got <= 0)
            break; // end of stream, or damage the decoder cannot get past
        total += static_cast<int>(got);
    }
    return total;
}

void OggSoundFile::reset()
{
    ov_pcm_seek(&m_vorbisFile, 0);
}

size_t OggSoundFile::cb_read(void* ptr, size_t size, size_t nmemb, void* source)
{
    // FileStream takes 32-bit counts; a larger value would be cut down silently by the casts.
    if(size > std::numeric_limits<uint32_t>::max() || nmemb > std::numeric_limits<uint32_t>::max())
        return 0;
    try {
        return static_cast<FileStream*>(source)->read(ptr, static_cast<uint32_t>(size), static_cast<uint32_t>(nmemb));
    } catch(const std::exception&) {
        return 0;
    }
}

int OggSoundFile::cb_seek(void* source, ogg_int64_t offset, int whence)
{
    auto* file = static_cast<FileStream*>(source);
    try {
        int64_t target;
        switch(whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = int64_t(file->tell()) + offset;
            break;
        case SEEK_END:
            target = int64_t(file->size()) + offset;
            break;
        default:
            return -1;
        }
        // The end itself is a valid target, as seeking there is how a decoder learns the length.
        // Rejecting negatives keeps them from wrapping in the cast.
        if(target < 0 || target > file->size())
            return -1;
        file->seek(static_cast<uint32_t>(target));
        return 0;
    } catch(const std::exception&) {
        return -1;
    }
}

int OggSoundFile::cb_close(void* source)
{
    try {
        static_cast<FileStream*>(source)->close();
    } catch(const std::exception&) {
    }
    return 0;
}

long OggSoundFile::cb_tell(void* source)
{
    try {
        return static_cast<FileStream*>(source)->tell();
    } catch(const std::exception&) {
        return -1;
    }
}
