// The receive path of one framed-protocol frame with an 8 KiB body, whole and stage by stage: the size field
// and its check, Adler-32, XTEA decryption, inflate and the parse of the body. MB/s count body bytes, so the
// figures of the stages and of the whole path compare directly.
#include <framework/net/frameinflater.h>
#include <framework/net/inputmessage.h>
#include <framework/net/protocol.h>
#include <framework/net/xtea.h>
#include <framework/util/stdext/math.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

const xtea::Key Key = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210};

std::string littleEndian(uint32_t value, int width)
{
    std::string bytes;
    for(int i = 0; i < width; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Records as a game message holds them: a kind, two coordinates, an id and a short name.
std::string syntheticBody()
{
    std::string body;
    for(uint32_t i = 0; body.size() + 21 <= 8192; ++i) {
        body += static_cast<char>(i % 7);
        body += littleEndian(1000 + i % 300, 2) + littleEndian(2000 + i % 200, 2) + littleEndian(0x10000000 + i, 4);
        body += littleEndian(10, 2) + "creature" + static_cast<char>('a' + i % 26) + static_cast<char>('a' + i % 5);
    }
    return body;
}

uint64_t parseBody(InputMessage& message)
{
    uint64_t sum = 0;
    while(!message.eof()) {
        sum += message.getU8();
        sum += message.getU16();
        sum += message.getU16();
        sum += message.getU32();
        sum += message.getString().size();
    }
    return sum;
}

// A full flush: the payload refers to nothing before it, so one inflate stream can take it again and again.
std::string deflateFullFlush(const std::string& data)
{
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FULL_FLUSH);
    out.resize(out.size() - stream.avail_out - 4);
    deflateEnd(&stream);
    return out;
}

// Size field, checksum (or 0 for a compressed payload), and the payload sealed under XTEA.
std::string makeFrame(const std::string& payload, bool compressed)
{
    std::string sealed = littleEndian(static_cast<uint32_t>(payload.size()), 2) + payload;
    sealed.append((8 - sealed.size() % 8) % 8, '\0');
    xtea::encrypt(reinterpret_cast<uint8_t*>(sealed.data()), sealed.size(), Key);
    const uint32_t checksum =
        compressed ? 0 : stdext::adler32(reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size());
    const std::string body = littleEndian(checksum, 4) + sealed;
    return littleEndian(static_cast<uint32_t>(body.size()), 2) + body;
}

const std::string& body()
{
    static const std::string bytes = syntheticBody();
    return bytes;
}

// The protocol's receive steps without a socket: what the connection's reads would hand over.
class BenchProtocol : public Protocol {
public:
    explicit BenchProtocol(bool compressed)
    {
        enableChecksum();
        enableXteaEncryption();
        setXteaKey(Key[0], Key[1], Key[2], Key[3]);
        m_compression = compressed;
    }

    void receiveHeader(const std::string& frame)
    {
        recv();
        internalRecvHeader(reinterpret_cast<const uint8_t*>(frame.data()), 2);
    }

    uint64_t receive(const std::string& frame)
    {
        receiveHeader(frame);
        m_inputMessage->fillBuffer(reinterpret_cast<const uint8_t*>(frame.data()) + 2,
                                   static_cast<uint32_t>(frame.size() - 2));
        if(decodeFrame())
            throw std::runtime_error("frame dropped");
        return parseBody(*m_inputMessage);
    }
};

void setBodyBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(body().size()));
}

void BM_SizeField(benchmark::State& state)
{
    const std::string frame = makeFrame(body(), false);
    stdext::shared_object_ptr<BenchProtocol> protocol(new BenchProtocol(false));
    for(auto _ : state)
        protocol->receiveHeader(frame);
    setBodyBytes(state);
}
BENCHMARK(BM_SizeField);

void BM_Adler32(benchmark::State& state)
{
    const std::string frame = makeFrame(body(), false);
    const auto* sealed = reinterpret_cast<const uint8_t*>(frame.data()) + 6;
    for(auto _ : state)
        benchmark::DoNotOptimize(stdext::adler32(sealed, frame.size() - 6));
    setBodyBytes(state);
}
BENCHMARK(BM_Adler32);

// Argument 0: the sealed body; 1: the sealed compressed body, as the compressed path decrypts it.
void BM_XteaDecrypt(benchmark::State& state)
{
    const bool compressed = state.range(0) != 0;
    std::string sealed = makeFrame(compressed ? deflateFullFlush(body()) : body(), compressed).substr(6);
    for(auto _ : state) {
        xtea::decrypt(reinterpret_cast<uint8_t*>(sealed.data()), sealed.size(), Key);
        benchmark::ClobberMemory();
    }
    setBodyBytes(state);
}
BENCHMARK(BM_XteaDecrypt)->Arg(0)->Arg(1);

void BM_Inflate(benchmark::State& state)
{
    const std::string input = deflateFullFlush(body()) + std::string("\0\0\xFF\xFF", 4);
    FrameInflater inflater;
    for(auto _ : state)
        benchmark::DoNotOptimize(
            inflater.inflate(reinterpret_cast<const uint8_t*>(input.data()), input.size(), 0x4FFFF4));
    setBodyBytes(state);
}
BENCHMARK(BM_Inflate);

void BM_Parse(benchmark::State& state)
{
    InputMessagePtr message(new InputMessage);
    message->setBuffer(body());
    for(auto _ : state) {
        // Back to the first byte of the body.
        message->setHeaderSize(0);
        benchmark::DoNotOptimize(parseBody(*message));
    }
    setBodyBytes(state);
}
BENCHMARK(BM_Parse);

// Size field, checksum verified, decrypted, parsed.
void BM_ReceiveChecksummedFrame(benchmark::State& state)
{
    const std::string frame = makeFrame(body(), false);
    stdext::shared_object_ptr<BenchProtocol> protocol(new BenchProtocol(false));
    for(auto _ : state)
        benchmark::DoNotOptimize(protocol->receive(frame));
    setBodyBytes(state);
}
BENCHMARK(BM_ReceiveChecksummedFrame);

// Size field, zero checksum, decrypted, inflated, parsed.
void BM_ReceiveCompressedFrame(benchmark::State& state)
{
    const std::string frame = makeFrame(deflateFullFlush(body()), true);
    stdext::shared_object_ptr<BenchProtocol> protocol(new BenchProtocol(true));
    for(auto _ : state)
        benchmark::DoNotOptimize(protocol->receive(frame));
    setBodyBytes(state);
}
BENCHMARK(BM_ReceiveCompressedFrame);

}
