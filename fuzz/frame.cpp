// Frame decoder: the first byte picks the protocol's settings (checksum, XTEA, compression, big packets), the
// rest is a stream of frames as they come off the socket: outer size, then the frame. Every frame either
// decodes, is dropped, or fails with stdext::exception; the inflate stream carries over between frames.
#include <framework/net/inputmessage.h>
#include <framework/net/protocol.h>
#include <framework/util/stdext/exception.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>

namespace {

class FuzzProtocol : public Protocol {
public:
    explicit FuzzProtocol(uint8_t settings)
    {
        if(settings & 1)
            enableChecksum();
        if(settings & 2)
            enableXteaEncryption();
        m_compression = (settings & 4) != 0;
        setBigPackets((settings & 8) != 0);
        setXteaKey(0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210);
    }

    // One frame off the front of the stream; false when the stream cannot go on.
    bool feedFrame(const uint8_t*& data, size_t& size)
    {
        // Without a connection recv only prepares the input message for the next frame.
        recv();
        const size_t width = sizeWidth();
        if(size < width)
            return false;
        internalRecvHeader(data, static_cast<uint32_t>(width));
        uint32_t frameSize = 0;
        for(size_t i = 0; i < width; ++i)
            frameSize |= static_cast<uint32_t>(data[i]) << (8 * i);
        data += width;
        size -= width;
        if(!frameSizeFits(frameSize, m_inputMessage->getReadPos()) || frameSize > size)
            return false;
        try {
            m_inputMessage->fillBuffer(data, frameSize);
            if(!decodeFrame())
                consumeBody();
        } catch(const stdext::exception&) {
            return false;
        }
        data += frameSize;
        size -= frameSize;
        return true;
    }

private:
    void consumeBody()
    {
        const int unread = m_inputMessage->getUnreadSize();
        if(unread < 0 || m_inputMessage->getReadPos() != InputMessage::HeaderReserve)
            std::abort();
        const std::string body = m_inputMessage->getString_v2(static_cast<uint32_t>(unread));
        if(!m_inputMessage->eof())
            std::abort();
    }
};

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every refused frame is logged; the log's console output would drown the fuzzer.
    static const bool quiet = (std::cout.setstate(std::ios::failbit), true);
    (void)quiet;
    if(size == 0)
        return 0;
    stdext::shared_object_ptr<FuzzProtocol> protocol(new FuzzProtocol(data[0]));
    ++data;
    --size;
    while(size > 0 && protocol->feedFrame(data, size)) {
    }
    return 0;
}
