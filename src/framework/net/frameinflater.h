#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// One raw-deflate stream that lasts as long as its owner: each compressed frame continues the stream where
// the previous one ended (the sender sync-flushes after every frame), so the state is never reset, not even
// after a failure. The output goes to one reused buffer that starts at 64 KiB, doubles only as far as a
// frame needs and is trimmed back after an unusually large frame.
class FrameInflater {
public:
    static constexpr std::size_t InitialBufferSize = 65536;

    FrameInflater();
    ~FrameInflater();
    FrameInflater(const FrameInflater&) = delete;
    FrameInflater& operator=(const FrameInflater&) = delete;

    // Inflates all the input with a sync flush into the buffer and returns the number of bytes produced.
    // Throws stdext::exception when the output would exceed limit bytes, on corrupt data or the end of the
    // stream, and when the stream stops consuming input.
    std::size_t inflate(const uint8_t* input, std::size_t size, std::size_t limit);
    // The produced bytes stay valid until the next inflate or trim.
    const uint8_t* data() const { return m_buffer.data(); }
    // Gives a large buffer back once the frame that needed it has been copied out.
    void trim(std::size_t produced);
    std::size_t bufferSize() const { return m_buffer.size(); }

private:
    z_stream m_stream{};
    std::vector<uint8_t> m_buffer;
};
