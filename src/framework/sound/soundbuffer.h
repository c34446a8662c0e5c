#pragma once

#include <framework/sound/declarations.h>

#include <vector>

// One OpenAL buffer: filled once with a whole sound, or refilled with the fragments of a stream.
class SoundBuffer : public stdext::shared_object {
public:
    SoundBuffer();
    ~SoundBuffer() override;

    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Uploads the first size bytes of data; false (logged) when OpenAL refuses them.
    bool fillBuffer(int format, const std::vector<char>& data, int size, int rate);
    // Decodes the whole file into the buffer; false (logged) when it cannot be played or yields nothing.
    bool fillBuffer(const SoundFilePtr& file);

    unsigned int getBufferId() const { return m_bufferId; }

private:
    unsigned int m_bufferId = 0;
};
