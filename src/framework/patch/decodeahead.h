#pragma once

#include "sectiondecoder.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// Decodes a compressed section on a thread of its own, up to two buffers ahead of its reader, so that
// decoding overlaps the rest of the work. The worker touches only the decoder and the buffer it fills; the
// buffers change hands under the mutex.
class DecodeAhead {
public:
    DecodeAhead(ByteSource& patch, uint64_t offset, uint64_t storedSize, uint64_t rawSize, std::size_t bufferSize);
    // Stops the worker, wherever it is.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // The next decoded bytes, valid until the next call; handing them out gives the previous ones back.
    // False once the section is used up or its data is corrupt. Rethrows what the worker threw.
    bool next(std::span<const uint8_t>& out);
    // Whether the data ended exactly after the last decoded byte; waits for the worker to find out.
    bool atEnd();

private:
    void run();
    // Waits, holding lock, until the worker has settled what the reader needs next.
    void waitFor(std::unique_lock<std::mutex>& lock, bool wantBuffer);

    SectionDecoder m_decoder;
    uint64_t m_rawSize;
    std::array<std::vector<uint8_t>, 2> m_buffers;
    // Bytes in each full buffer; 0 while the worker may fill it.
    std::array<std::size_t, 2> m_filled{};
    std::size_t m_next = 0;
    bool m_holding = false;
    bool m_stop = false;
    bool m_finished = false;
    bool m_failed = false;
    bool m_endsExactly = false;
    std::exception_ptr m_error;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Last, so that it starts once everything above exists.
    std::thread m_worker;
};
