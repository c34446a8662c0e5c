// Input message readers: any bytes read in any order either give values from inside the message or throw
// stdext::exception and leave the message as it was.
#include "bytereader.h"

#include <framework/net/inputmessage.h>
#include <framework/util/stdext/exception.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The rest of the input after the message: operation codes and their arguments.
using Script = ByteReader;

void check(bool condition)
{
    if(!condition)
        std::abort();
}

// Runs one operation; returns how many bytes a successful read or peek took from the message (a peek takes
// none), or NotARead.
constexpr int NotARead = -1;

int run(InputMessage& message, Script& script, uint8_t op)
{
    switch(op % 20) {
    case 0:
        message.getU8();
        return 1;
    case 1:
        message.getU16();
        return 2;
    case 2:
        message.getU32();
        return 4;
    case 3:
        message.getU64();
        return 8;
    case 4: {
        const uint16_t peeked = message.peekU16();
        check(message.getU16() == peeked);
        return 2;
    }
    case 5: {
        const uint64_t peeked = message.peekU64();
        check(message.getU64() == peeked);
        return 8;
    }
    case 6:
        message.peekU8();
        message.peekU32();
        return 0;
    case 7:
        message.skipBytes(script.byte());
        return NotARead;
    case 8:
        // Near 4 GiB: positions that wrap around. (Large positions below that only make the fills slow.)
        message.skipBytes(0xFFFFFF00u | script.byte());
        return NotARead;
    case 9:
        return static_cast<int>(message.getString().size()) + 2;
    case 10: {
        const uint32_t length = script.byte() | uint32_t{script.byte()} << 8;
        check(message.getString_v2(length).size() == length);
        return static_cast<int>(length);
    }
    case 11:
        message.getDouble();
        return 5;
    case 12:
        message.readChecksum();
        return 4;
    case 13:
        message.setHeaderSize(script.byte() % 16);
        return NotARead;
    case 14: {
        const std::string chunk = script.bytes(script.byte());
        message.fillBuffer(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<uint32_t>(chunk.size()));
        return NotARead;
    }
    case 15:
        message.addZlibFooter();
        return NotARead;
    case 16:
        message.prepareBuffer(uint32_t{script.byte()} << 6);
        return NotARead;
    case 17:
        message.setMessageSize(script.byte() | uint32_t{script.byte()} << 8);
        return NotARead;
    case 18:
        message.reset();
        return NotARead;
    default:
        message.setBuffer(script.bytes(script.byte()));
        return NotARead;
    }
}

}

// The first two bytes (little-endian, low 15 bits) give the length of the message given to setBuffer; the
// message follows, then the operations.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if(size < 2)
        return 0;
    const size_t length = std::min<size_t>(data[0] | (data[1] & 0x7F) << 8, size - 2);
    InputMessagePtr message(new InputMessage);
    message->setBuffer(std::string(reinterpret_cast<const char*>(data + 2), length));
    Script script(data + 2 + length, size - 2 - length);
    while(!script.done()) {
        const uint32_t readPos = message->getReadPos();
        const int readSize = message->getReadSize();
        const uint32_t messageSize = message->getMessageSize();
        try {
            const int taken = run(*message, script, script.byte());
            // A read takes bytes of the message only, and they lie inside the store.
            if(taken != NotARead) {
                check(readPos >= message->getHeaderPos());
                check(message->getReadPos() == readPos + static_cast<uint32_t>(taken));
                check(message->getReadSize() <= static_cast<int>(message->getMessageSize()));
                check(message->getReadPos() <= message->getCapacity());
            }
        } catch(const stdext::exception&) {
            check(message->getReadSize() == readSize && message->getMessageSize() == messageSize);
        }
        // Whatever came before, the store holds the whole message.
        check(message->getHeaderPos() + uint64_t{message->getMessageSize()} <= message->getCapacity());
    }
    return 0;
}
