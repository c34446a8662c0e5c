/*
 * Owns one OpenAL buffer name and fills it with PCM data. The overload for files decodes into a
 * temporary vector and passes it to the other one, which uploads it; OpenAL copies the samples, so
 * the vector may go afterwards.
 */
#include <framework/sound/soundbuffer.h>

#include <framework/core/logger.h>
#include <framework/sound/alerror.h>
#include <framework/sound/soundfile.h>
#include <framework/util/stdext/format.h>

#include <AL/al.h>

#include <algorithm>
#include <limits>

SoundBuffer::SoundBuffer()
{
    alGenBuffers(1, &m_bufferId);
}

SoundBuffer::~SoundBuffer()
{
    if(m_bufferId != 0)
        alDeleteBuffers(1, &m_bufferId);
}

bool SoundBuffer::fillBuffer(int format, const std::vector<char>& data, int size, int rate)
{
    // Keeps OpenAL from reading past the vector: a size of 5000 with 4096 bytes of data becomes
    // 4096, and a negative one 0.
    size = std::clamp<int>(size, 0, static_cast<int>(std::min<size_t>(data.size(), std::numeric_limits<int>::max())));
    alBufferData(m_bufferId, format, data.data(), size, rate);
    const ALenum error = alGetError();
    if(error != AL_NO_ERROR) {
        g_logger.error(stdext::format("unable to fill audio buffer data: %s", alErrorText(error)));
        return false;
    }
    return true;
}

bool SoundBuffer::fillBuffer(const SoundFilePtr& file)
{
    const int format = file->getSampleFormat();
    if(format == AL_UNDETERMINED) {
        g_logger.error(stdext::format("unable to determine sample format for '%s'", file->getName()));
        return false;
    }
    // Only sounds of a known, small size are decoded whole; the caller checks the size first.
    const int64_t size = std::clamp<int64_t>(file->getSize(), 0, std::numeric_limits<int>::max());
    std::vector<char> samples(static_cast<size_t>(size));
    const int got = file->read(samples.data(), static_cast<int>(size));
    if(got <= 0) {
        g_logger.error(stdext::format("unable to fill audio buffer data for '%s'", file->getName()));
        return false;
    }
    // Only the bytes actually decoded are uploaded; got can be smaller than the vector when the
    // stream ends early.
    return fillBuffer(format, samples, got, file->getRate());
}
