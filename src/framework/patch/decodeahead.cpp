/*
 * A worker thread decodes into two buffers in turn and the reader takes them in the same order, so
 * neither side has to tell the other which buffer is next. A nonzero m_filled entry hands a buffer
 * to the reader and zero hands it back, with one condition variable signalling both directions as
 * well as the end. Buffers filled before a failure are still delivered before next reports it.
 */
#include "decodeahead.h"

#include <algorithm>

DecodeAhead::DecodeAhead(ByteSource& patch, uint64_t offset, uint64_t storedSize, uint64_t rawSize,
                         std::size_t bufferSize)
    : m_decoder(patch, offset, storedSize),
      m_rawSize(rawSize), m_buffers{std::vector<uint8_t>(std::min<uint64_t>(rawSize, bufferSize)),
                                    std::vector<uint8_t>(std::min<uint64_t>(rawSize, bufferSize))},
      m_worker([this] { run(); })
{
}

DecodeAhead::~DecodeAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    // Wakes a worker waiting for a free buffer; one that is busy decoding finishes that buffer
    // first, and the join waits for it.
    m_changed.notify_all();
    m_worker.join();
}

void DecodeAhead::run()
{
    try {
        // With 10 bytes to decode and buffers of 4, the rounds put 4, 4 and 2 bytes into buffers
        // 0, 1 and 0.
        for(uint64_t left = m_rawSize, k = 0; left > 0; ++k) {
            const std::size_t index = k % 2;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return m_stop || m_filled[index] == 0; });
                if(m_stop)
                    return;
            }
            const std::size_t n = std::size_t(std::min<uint64_t>(left, m_buffers[index].size()));
            // Decoding needs no lock, since the reader leaves a buffer alone while its m_filled
            // entry is 0.
            const bool filled = m_decoder.fill({m_buffers[index].data(), n});
            {
                const std::lock_guard lock(m_mutex);
                if(filled)
                    m_filled[index] = n;
                else
                    m_failed = true;
            }
            m_changed.notify_all();
            if(!filled)
                return;
            left -= n;
        }
        const bool endsExactly = m_decoder.atEnd();
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
            m_endsExactly = endsExactly;
        }
    } catch(...) {
        const std::lock_guard lock(m_mutex);
        m_error = std::current_exception();
        m_failed = true;
    }
    m_changed.notify_all();
}

void DecodeAhead::waitFor(std::unique_lock<std::mutex>& lock, bool wantBuffer)
{
    m_changed.wait(lock, [&] { return (wantBuffer && m_filled[m_next] != 0) || m_finished || m_failed; });
    if(m_error && !(wantBuffer && m_filled[m_next] != 0))
        std::rethrow_exception(m_error);
}

bool DecodeAhead::next(std::span<const uint8_t>& out)
{
    std::unique_lock lock(m_mutex);
    if(m_holding) {
        m_filled[m_next] = 0;
        m_next ^= 1;
        m_holding = false;
        m_changed.notify_all();
    }
    waitFor(lock, true);
    if(m_filled[m_next] == 0)
        return false;
    out = {m_buffers[m_next].data(), m_filled[m_next]};
    m_holding = true;
    return true;
}

bool DecodeAhead::atEnd()
{
    std::unique_lock lock(m_mutex);
    // Call this only after next has handed out the last bytes: with both buffers full and more to
    // decode, the worker waits for the reader and this wait would not end.
    waitFor(lock, false);
    return m_finished && m_endsExactly;
}
