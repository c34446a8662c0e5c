#include <framework/graphics/apngloader.h>

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr unsigned char PngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint32_t MaxSide = 65536;

constexpr uint8_t DisposeNone = 0, DisposeBackground = 1, DisposePrevious = 2;
constexpr uint8_t BlendSource = 0, BlendOver = 1;

// Adam7 passes: first column and row, then the column and row steps. A non-interlaced image is one pass of
// step 1.
struct Pass {
    uint32_t x0, y0, dx, dy;
};
constexpr Pass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass WholeImage = {0, 0, 1, 1};

constexpr uint32_t passSpan(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t be16(const unsigned char* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

bool isLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Pixel format from the header.
struct Format {
    uint8_t depth = 0;
    uint8_t colorType = 0;
    uint8_t channels = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t filterDistance = 0; // bytes of one whole pixel, at least 1
    bool interlaced = false;

    bool set(uint8_t bitDepth, uint8_t type)
    {
        static constexpr struct {
            uint8_t type, channels, depths; // depths: the allowed bit depths or-ed together
        } Types[] = {{0, 1, 1 | 2 | 4 | 8 | 16}, {2, 3, 8 | 16}, {3, 1, 1 | 2 | 4 | 8}, {4, 2, 8 | 16}, {6, 4, 8 | 16}};
        for(const auto& t : Types) {
            if(t.type != type)
                continue;
            if(!std::has_single_bit(bitDepth) || !(t.depths & bitDepth))
                return false;
            depth = bitDepth;
            colorType = type;
            channels = t.channels;
            bitsPerPixel = uint32_t(channels) * depth;
            filterDistance = std::max<uint32_t>(1, bitsPerPixel / 8);
            return true;
        }
        return false;
    }

    uint64_t rowBytes(uint32_t width) const { return (uint64_t(width) * bitsPerPixel + 7) / 8; }
};

struct Chunk {
    uint32_t length = 0;
    const unsigned char* type = nullptr;
    const unsigned char* body = nullptr;

    bool is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

struct FrameControl {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t dispose = DisposeNone;
    uint8_t blend = BlendSource;
};

// The Paeth predictor (nearest of left, above and upper-left to left + above - upper-left, ties in that order),
// in a branch-free form that gives the same choice.
inline int paethPredictor(int a, int b, int c)
{
    const int threshold = 3 * c - (a + b);
    const int low = a < b ? a : b, high = a < b ? b : a;
    const int notHigh = high <= threshold ? low : c;
    return threshold <= low ? high : notHigh;
}

// Undoes one row's filter, from the filtered bytes in `row` to `out`: the same place, a row of its own, or a
// place before `row` (each byte is read before the byte written over it is needed). Bpp is the distance to
// the pixel on the left, known at compile time so the byte lanes of a pixel run side by side.
template <std::size_t Bpp>
void unfilterRowOf(unsigned char* out, const unsigned char* row, const unsigned char* prior, std::size_t n,
                   uint8_t filter)
{
    switch(filter) {
    case 1:
        for(std::size_t i = 0; i < Bpp && i < n; ++i)
            out[i] = row[i];
        for(std::size_t i = Bpp; i < n; ++i)
            out[i] = uint8_t(row[i] + out[i - Bpp]);
        break;
    case 2: {
        // Sixteen bytes at a time: each block is read whole before it is written, so `out` may be `row`.
        using Block = uint8_t __attribute__((vector_size(16)));
        std::size_t i = 0;
        for(; i + sizeof(Block) <= n; i += sizeof(Block)) {
            Block a, b;
            std::memcpy(&a, row + i, sizeof(Block));
            std::memcpy(&b, prior + i, sizeof(Block));
            a += b;
            std::memcpy(out + i, &a, sizeof(Block));
        }
        for(; i < n; ++i)
            out[i] = uint8_t(row[i] + prior[i]);
        break;
    }
    case 3:
        for(std::size_t i = 0; i < Bpp && i < n; ++i)
            out[i] = uint8_t(row[i] + (prior[i] >> 1));
        for(std::size_t i = Bpp; i < n; ++i)
            out[i] = uint8_t(row[i] + ((out[i - Bpp] + prior[i]) >> 1));
        break;
    case 4:
        for(std::size_t i = 0; i < Bpp && i < n; ++i)
            out[i] = uint8_t(row[i] + prior[i]);
        for(std::size_t i = Bpp; i < n; ++i)
            out[i] = uint8_t(row[i] + paethPredictor(out[i - Bpp], prior[i], prior[i - Bpp]));
        break;
    default: // 0 and unknown filters leave the row as it is
        if(out != row)
            std::memmove(out, row, n);
        break;
    }
}

void unfilterRow(unsigned char* out, const unsigned char* row, const unsigned char* prior, std::size_t n,
                 std::size_t bpp, uint8_t filter)
{
    switch(bpp) {
    case 1:
        return unfilterRowOf<1>(out, row, prior, n, filter);
    case 2:
        return unfilterRowOf<2>(out, row, prior, n, filter);
    case 3:
        return unfilterRowOf<3>(out, row, prior, n, filter);
    case 4:
        return unfilterRowOf<4>(out, row, prior, n, filter);
    case 6:
        return unfilterRowOf<6>(out, row, prior, n, filter);
    default:
        return unfilterRowOf<8>(out, row, prior, n, filter);
    }
}

// Inflates each frame's image data into its exactly sized buffer. A frame whose whole stream arrives in its
// first run of chunks (nearly every file) is inflated in one pass by libdeflate, which checks the stream's
// Adler-32 like zlib does; anything else (a stream split over several runs, data beyond the frame's rows,
// damaged data) goes through zlib from the start of that run, so the outcome is the same either way.
class Inflater {
public:
    Inflater() : m_oneShot(libdeflate_alloc_decompressor()) { m_ok = m_oneShot && inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if(m_ok)
            inflateEnd(&m_stream);
        libdeflate_free_decompressor(m_oneShot);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool ok() const { return m_ok; }

    void start(unsigned char* out, std::size_t size)
    {
        m_out = out;
        m_size = size;
        m_produced = 0;
        m_ended = false;
        m_streaming = false;
    }

    // Feeds one run of compressed data; false when the data is damaged. Data beyond the frame's rows is
    // still inflated (and dropped) so that the stream's own check value is verified.
    bool feed(const unsigned char* data, std::size_t size)
    {
        if(!m_streaming && !m_ended) {
            if(libdeflate_zlib_decompress(m_oneShot, data, size, m_out, m_size, nullptr) == LIBDEFLATE_SUCCESS) {
                m_produced = m_size;
                m_ended = true;
                return true;
            }
            inflateReset(&m_stream);
            m_streaming = true;
        }
        while(size > 0 && !m_ended) {
            const bool spare = m_produced == m_size;
            unsigned char* out = spare ? m_spare : m_out + m_produced;
            const uInt room =
                spare ? uInt(sizeof(m_spare)) : uInt(std::min<std::size_t>(m_size - m_produced, 1u << 30));
            const uInt in = uInt(std::min<std::size_t>(size, 1u << 30));
            m_stream.next_in = const_cast<Bytef*>(data);
            m_stream.avail_in = in;
            m_stream.next_out = out;
            m_stream.avail_out = room;
            // Finishing lets zlib skip its own window when the whole stream is here; otherwise it simply goes on.
            const int result = inflate(&m_stream, Z_FINISH);
            const std::size_t consumed = in - m_stream.avail_in, produced = room - m_stream.avail_out;
            data += consumed;
            size -= consumed;
            if(!spare)
                m_produced += produced;
            if(result == Z_STREAM_END)
                m_ended = true;
            else if((result != Z_OK && result != Z_BUF_ERROR) || (consumed == 0 && produced == 0))
                return false;
        }
        return true;
    }

    bool complete() const { return m_produced == m_size; }

private:
    libdeflate_decompressor* m_oneShot;
    z_stream m_stream{};
    bool m_ok = false;
    unsigned char* m_out = nullptr;
    std::size_t m_size = 0;
    std::size_t m_produced = 0;
    bool m_ended = false;
    bool m_streaming = false; // zlib has taken over this frame
    unsigned char m_spare[256];
};

class Decoder {
public:
    Decoder(const unsigned char* data, std::size_t size, uint64_t maxPixels)
        : m_data(data), m_end(data + size), m_maxPixels(maxPixels)
    {
        for(int i = 0; i < 256; ++i) {
            m_palette[i][0] = m_palette[i][1] = m_palette[i][2] = uint8_t(i);
            m_paletteAlpha[i] = 255;
        }
    }

    ~Decoder()
    {
        std::free(m_canvases);
        std::free(m_delays);
    }

    int run(apng_data* out);

private:
    int readHeader();
    int readAnimationControl(const unsigned char* p, uint32_t length);
    int readFrameControl(const unsigned char* p, uint32_t length);
    bool peekChunk(Chunk& chunk) const;
    bool nextChunk(Chunk& chunk);
    int readDataRun(const Chunk& first);
    int readData(const unsigned char* p, std::size_t length);
    void readPalette(const unsigned char* p, uint32_t length);
    void readTransparency(const unsigned char* p, uint32_t length);
    int finishFrame();
    bool ensureCanvas(bool covered = false);
    void compose(unsigned char* raw);
    void convertRow(const unsigned char* src, uint32_t count, unsigned char* dst) const;
    void placeRow(const unsigned char* rgba, uint32_t count, unsigned char* dst, uint32_t step) const;
    uint64_t rawSize(const FrameControl& frame) const;
    // 8-bit RGBA: unfiltered rows are canvas rows as they are.
    bool directFormat() const { return m_format.colorType == 6 && m_format.depth == 8; }

    unsigned char* canvas(uint32_t index) const { return m_canvases + std::size_t(index) * canvasBytes(); }
    std::size_t canvasBytes() const { return std::size_t(m_width) * m_height * 4; }

    const unsigned char* m_data;
    const unsigned char* m_end;
    uint64_t m_maxPixels;

    uint32_t m_width = 0;
    uint32_t m_height = 0;
    Format m_format;
    uint8_t m_palette[256][3];
    uint8_t m_paletteAlpha[256];
    bool m_hasKey = false;
    uint16_t m_key[3] = {0, 0, 0};

    bool m_animated = false;
    bool m_seenImageData = false;
    uint32_t m_frameCount = 1;
    uint32_t m_playCount = 0;
    uint32_t m_controls = 0; // frame controls read so far; also the index of the current canvas
    unsigned char* m_canvases = nullptr;
    uint16_t* m_delays = nullptr;

    FrameControl m_frame;
    bool m_pending = false; // compressed data of m_frame has started
    Inflater m_inflater;
    std::unique_ptr<unsigned char[]> m_raw;
    std::size_t m_rawCapacity = 0;
    bool m_rawInCanvas = false;              // the pending frame's raw rows were inflated into the canvas itself
    std::vector<unsigned char> m_rowBuffer;  // one converted RGBA row
    std::vector<unsigned char> m_compressed; // a run of data chunks joined
};

int Decoder::readHeader()
{
    if(std::size_t(m_end - m_data) < 8 + 8 + 13 || std::memcmp(m_data, PngSignature, 8) != 0)
        return APNG_BAD_SIGNATURE;
    const unsigned char* p = m_data + 8;
    if(be32(p) != 13 || std::memcmp(p + 4, "IHDR", 4) != 0)
        return APNG_BAD_SIGNATURE;
    p += 8;
    m_width = be32(p);
    m_height = be32(p + 4);
    if(m_width == 0 || m_height == 0 || m_width > MaxSide || m_height > MaxSide)
        return APNG_BAD_SIZE;
    if(!m_format.set(p[8], p[9]) || p[10] != 0 || p[11] != 0 || p[12] > 1)
        return APNG_BAD_FORMAT;
    m_format.interlaced = p[12] == 1;
    if(uint64_t(m_width) * m_height > m_maxPixels)
        return APNG_TOO_LARGE;
    m_data = std::min(p + 13 + 4, m_end); // past the header's data and its check value
    m_frame.width = m_width;
    m_frame.height = m_height;
    return APNG_OK;
}

int Decoder::run(apng_data* out)
{
    if(!m_inflater.ok())
        return APNG_NO_MEMORY;
    if(const int result = readHeader(); result != APNG_OK)
        return result;

    bool ended = false;
    Chunk chunk;
    while(!ended && nextChunk(chunk)) {
        int result = APNG_OK;
        if(chunk.is("IDAT") || chunk.is("fdAT"))
            result = readDataRun(chunk);
        else if(chunk.is("fcTL")) {
            if(m_animated)
                result = readFrameControl(chunk.body, chunk.length);
        } else if(chunk.is("acTL")) {
            // An animation control after the image data, or a second one, leaves a still image.
            if(!m_animated && !m_seenImageData)
                result = readAnimationControl(chunk.body, chunk.length);
        } else if(chunk.is("PLTE"))
            readPalette(chunk.body, chunk.length);
        else if(chunk.is("tRNS"))
            readTransparency(chunk.body, chunk.length);
        else if(chunk.is("IEND")) {
            if(m_animated && m_controls != m_frameCount)
                return APNG_BAD_FRAME_COUNT;
            result = finishFrame();
            ended = true;
        }
        if(result != APNG_OK)
            return result;
    }

    if(m_pending && m_rawInCanvas)
        std::memset(m_canvases, 0, canvasBytes()); // data that never finished shows nothing, as elsewhere
    if(!ensureCanvas())
        return APNG_NO_MEMORY;
    *out = apng_data{};
    out->frames = m_canvases;
    out->width = m_width;
    out->height = m_height;
    out->first_frame_index = m_animated ? 1 : 0;
    out->last_frame_index = m_controls;
    out->bytes_per_pixel = 4;
    out->color_type = 6;
    out->frame_count = m_frameCount;
    out->play_count = m_playCount;
    out->delays_ms = m_delays;
    m_canvases = nullptr;
    m_delays = nullptr;
    return APNG_OK;
}

bool Decoder::peekChunk(Chunk& chunk) const
{
    if(m_end - m_data < 8)
        return false;
    chunk.length = be32(m_data);
    chunk.type = m_data + 4;
    chunk.body = m_data + 8;
    // A broken or cut chunk ends the file here.
    return std::all_of(chunk.type, chunk.type + 4, isLetter) && chunk.length <= std::size_t(m_end - chunk.body);
}

bool Decoder::nextChunk(Chunk& chunk)
{
    if(!peekChunk(chunk))
        return false;
    m_data = chunk.body + std::min<std::size_t>(std::size_t(chunk.length) + 4, m_end - chunk.body);
    return true;
}

// Inflates a run of image data chunks of one kind at once, so zlib works on one contiguous piece. Frame data
// chunks start with a sequence number, which is skipped.
int Decoder::readDataRun(const Chunk& first)
{
    const bool frameData = first.is("fdAT");
    if(frameData && !m_animated)
        return APNG_OK;
    if(!frameData)
        m_seenImageData = true;
    const uint32_t skip = frameData ? 4 : 0;
    const unsigned char* data = first.body + std::min(skip, first.length);
    std::size_t size = first.length - std::min(skip, first.length);
    m_compressed.clear();
    Chunk next;
    while(peekChunk(next) && std::memcmp(next.type, first.type, 4) == 0) {
        nextChunk(next);
        if(next.length <= skip)
            continue;
        if(m_compressed.empty())
            m_compressed.assign(data, data + size);
        m_compressed.insert(m_compressed.end(), next.body + skip, next.body + next.length);
    }
    if(!m_compressed.empty()) {
        data = m_compressed.data();
        size = m_compressed.size();
    }
    return size > 0 ? readData(data, size) : APNG_OK;
}

int Decoder::readAnimationControl(const unsigned char* p, uint32_t length)
{
    if(length < 8)
        return APNG_BAD_FRAME_COUNT;
    const uint32_t frames = be32(p);
    if(frames == 0)
        return APNG_BAD_FRAME_COUNT;
    const uint64_t pixels = uint64_t(m_width) * m_height;
    if(uint64_t(frames) + 1 > m_maxPixels / pixels || uint64_t(frames) + 1 > SIZE_MAX / 4 / pixels)
        return APNG_TOO_LARGE;
    unsigned char* canvases = static_cast<unsigned char*>(std::calloc(std::size_t(frames) + 1, canvasBytes()));
    uint16_t* delays = static_cast<uint16_t*>(std::calloc(frames, sizeof(uint16_t)));
    if(!canvases || !delays) {
        std::free(canvases);
        std::free(delays);
        return APNG_NO_MEMORY;
    }
    std::free(m_canvases);
    m_canvases = canvases;
    m_delays = delays;
    m_animated = true;
    m_frameCount = frames;
    m_playCount = be32(p + 4);
    return APNG_OK;
}

int Decoder::readFrameControl(const unsigned char* p, uint32_t length)
{
    if(length < 26)
        return APNG_BAD_FRAME;
    if(m_controls == m_frameCount)
        return APNG_BAD_FRAME_COUNT;
    if(m_controls > 0 && !m_pending)
        return APNG_BAD_DATA; // the previous frame had no image data
    if(m_pending) {
        if(const int result = finishFrame(); result != APNG_OK)
            return result;
    }

    FrameControl frame;
    frame.width = be32(p + 4);
    frame.height = be32(p + 8);
    frame.x = be32(p + 12);
    frame.y = be32(p + 16);
    if(frame.width == 0 || frame.height == 0 || uint64_t(frame.x) + frame.width > m_width ||
       uint64_t(frame.y) + frame.height > m_height)
        return APNG_BAD_FRAME;
    const uint32_t numerator = be16(p + 20);
    const uint32_t denominator = be16(p + 22) == 0 ? 100 : be16(p + 22);
    m_delays[m_controls] = uint16_t(std::min<uint32_t>(numerator * 1000 / denominator, 65535));
    frame.dispose = p[24] <= DisposePrevious ? p[24] : DisposeNone;
    frame.blend = p[25] == 0 ? BlendSource : BlendOver;
    if(m_controls == 0) {
        // Nothing lies below the first frame, and nothing before it to go back to.
        frame.blend = BlendSource;
        if(frame.dispose == DisposePrevious)
            frame.dispose = DisposeBackground;
    }
    m_frame = frame;
    ++m_controls;
    return APNG_OK;
}

uint64_t Decoder::rawSize(const FrameControl& frame) const
{
    if(!m_format.interlaced)
        return (m_format.rowBytes(frame.width) + 1) * frame.height;
    uint64_t total = 0;
    for(const Pass& pass : Adam7) {
        const uint32_t columns = passSpan(frame.width, pass.x0, pass.dx);
        const uint32_t rows = passSpan(frame.height, pass.y0, pass.dy);
        if(columns > 0 && rows > 0)
            total += (m_format.rowBytes(columns) + 1) * rows;
    }
    return total;
}

int Decoder::readData(const unsigned char* p, std::size_t length)
{
    if(!m_pending) {
        const uint64_t size = rawSize(m_frame);
        if(size > SIZE_MAX)
            return APNG_TOO_LARGE;
        // A still 8-bit RGBA image is unfiltered straight into its canvas, so its raw rows can live there too:
        // each is one filter byte longer than its canvas row, and unfiltering moves it down into place, never
        // past the start of the next raw row. That spares a second image-sized buffer.
        m_rawInCanvas = !m_animated && !m_format.interlaced && directFormat() && !m_canvases;
        unsigned char* raw = nullptr;
        if(m_rawInCanvas) {
            m_canvases = static_cast<unsigned char*>(std::malloc(std::size_t(size)));
            if(!m_canvases)
                return APNG_NO_MEMORY;
            raw = m_canvases;
        } else {
            if(size > m_rawCapacity) {
                m_raw.reset(new(std::nothrow) unsigned char[std::size_t(size)]);
                m_rawCapacity = m_raw ? std::size_t(size) : 0;
                if(!m_raw)
                    return APNG_NO_MEMORY;
            }
            raw = m_raw.get();
        }
        m_inflater.start(raw, std::size_t(size));
        m_pending = true;
    }
    return m_inflater.feed(p, length) ? APNG_OK : APNG_BAD_DATA;
}

void Decoder::readPalette(const unsigned char* p, uint32_t length)
{
    const uint32_t entries = std::min<uint32_t>(length / 3, 256);
    for(uint32_t i = 0; i < entries; ++i)
        std::memcpy(m_palette[i], p + 3 * i, 3);
}

void Decoder::readTransparency(const unsigned char* p, uint32_t length)
{
    if(m_format.colorType == 3) {
        std::memcpy(m_paletteAlpha, p, std::min<uint32_t>(length, 256));
        return;
    }
    // The transparent sample is compared with the raw sample, so it keeps only the bits a sample has.
    const uint16_t mask = m_format.depth == 16 ? 0xFFFF : uint16_t((1u << m_format.depth) - 1);
    if(m_format.colorType == 0 && length >= 2) {
        m_key[0] = be16(p) & mask;
        m_hasKey = true;
    } else if(m_format.colorType == 2 && length >= 6) {
        for(int i = 0; i < 3; ++i)
            m_key[i] = be16(p + 2 * i) & mask;
        m_hasKey = true;
    }
}

// A still image gets its canvas once it has data to show, so a header alone allocates nothing. The canvas
// is left uncleared only when the caller is about to cover every pixel of it.
bool Decoder::ensureCanvas(bool covered)
{
    if(!m_canvases)
        m_canvases = static_cast<unsigned char*>(covered ? std::malloc(canvasBytes()) : std::calloc(canvasBytes(), 1));
    return m_canvases != nullptr;
}

// Composes the pending frame into the current canvas and prepares the next canvas by the frame's dispose
// operation. Called at a frame control (with a next canvas to prepare) and at the end chunk.
int Decoder::finishFrame()
{
    if(!m_pending || !m_inflater.complete())
        return APNG_BAD_DATA;
    if(!ensureCanvas(m_frame.width == m_width && m_frame.height == m_height))
        return APNG_NO_MEMORY;
    m_pending = false;
    const bool hasNext = m_animated && m_controls < m_frameCount;
    unsigned char* current = canvas(m_controls);
    unsigned char* next = hasNext ? canvas(m_controls + 1) : nullptr;
    if(next && m_frame.dispose == DisposePrevious)
        std::memcpy(next, current, canvasBytes());
    compose(m_rawInCanvas ? m_canvases : m_raw.get());
    if(next && m_frame.dispose != DisposePrevious) {
        std::memcpy(next, current, canvasBytes());
        if(m_frame.dispose == DisposeBackground)
            for(uint32_t row = 0; row < m_frame.height; ++row)
                std::memset(next + (std::size_t(m_frame.y + row) * m_width + m_frame.x) * 4, 0,
                            std::size_t(m_frame.width) * 4);
    }
    return APNG_OK;
}

void Decoder::compose(unsigned char* raw)
{
    unsigned char* target = canvas(m_controls);
    const std::size_t stride = std::size_t(m_width) * 4;
    std::vector<unsigned char> zeros(std::size_t(m_format.rowBytes(m_frame.width)), 0);
    m_rowBuffer.resize(std::size_t(m_frame.width) * 4);

    const bool direct = directFormat() && m_frame.blend == BlendSource;
    const Pass* passes = m_format.interlaced ? Adam7 : &WholeImage;
    const int passCount = m_format.interlaced ? 7 : 1;
    unsigned char* data = raw;
    for(int i = 0; i < passCount; ++i) {
        const Pass& pass = passes[i];
        const uint32_t columns = passSpan(m_frame.width, pass.x0, pass.dx);
        const uint32_t rows = passSpan(m_frame.height, pass.y0, pass.dy);
        if(columns == 0 || rows == 0)
            continue;
        const std::size_t rowBytes = std::size_t(m_format.rowBytes(columns));
        const unsigned char* prior = zeros.data();
        for(uint32_t r = 0; r < rows; ++r, data += rowBytes + 1) {
            unsigned char* row = data + 1;
            unsigned char* dst =
                target + std::size_t(m_frame.y + pass.y0 + r * pass.dy) * stride + std::size_t(m_frame.x + pass.x0) * 4;
            if(direct && pass.dx == 1) {
                // The canvas row is the unfiltered row itself, and the prior row for the next one.
                unfilterRow(dst, row, prior, rowBytes, m_format.filterDistance, data[0]);
                prior = dst;
                continue;
            }
            unfilterRow(row, row, prior, rowBytes, m_format.filterDistance, data[0]);
            prior = row;
            if(pass.dx == 1 && m_frame.blend == BlendSource)
                convertRow(row, columns, dst);
            else {
                convertRow(row, columns, m_rowBuffer.data());
                placeRow(m_rowBuffer.data(), columns, dst, pass.dx);
            }
        }
    }
}

void Decoder::convertRow(const unsigned char* src, uint32_t count, unsigned char* dst) const
{
    const uint8_t depth = m_format.depth;
    switch(m_format.colorType) {
    case 0:
        if(depth == 16) {
            for(uint32_t i = 0; i < count; ++i, src += 2, dst += 4) {
                dst[0] = dst[1] = dst[2] = src[0];
                dst[3] = m_hasKey && be16(src) == m_key[0] ? 0 : 255;
            }
        } else {
            const unsigned scale = depth == 1 ? 255 : depth == 2 ? 85 : depth == 4 ? 17 : 1;
            const unsigned mask = (1u << depth) - 1;
            for(uint32_t i = 0; i < count; ++i, dst += 4) {
                const uint32_t bit = i * depth;
                const unsigned v = (src[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
                dst[0] = dst[1] = dst[2] = uint8_t(v * scale);
                dst[3] = m_hasKey && v == m_key[0] ? 0 : 255;
            }
        }
        break;
    case 2:
        if(depth == 16) {
            for(uint32_t i = 0; i < count; ++i, src += 6, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[2];
                dst[2] = src[4];
                dst[3] = m_hasKey && be16(src) == m_key[0] && be16(src + 2) == m_key[1] && be16(src + 4) == m_key[2]
                             ? 0
                             : 255;
            }
        } else {
            // Four-byte moves: the byte after each pixel is the next pixel's, so only the last is copied
            // one byte at a time.
            for(uint32_t i = 1; i < count; ++i, src += 3, dst += 4) {
                std::memcpy(dst, src, 4);
                dst[3] = 255;
            }
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 255;
            src += 3;
            dst += 4;
            if(m_hasKey) {
                dst -= std::size_t(count) * 4;
                src -= std::size_t(count) * 3;
                for(uint32_t i = 0; i < count; ++i, src += 3, dst += 4)
                    if(src[0] == m_key[0] && src[1] == m_key[1] && src[2] == m_key[2])
                        dst[3] = 0;
            }
        }
        break;
    case 3: {
        const unsigned mask = (1u << depth) - 1;
        for(uint32_t i = 0; i < count; ++i, dst += 4) {
            const uint32_t bit = i * depth;
            const unsigned index = depth == 8 ? src[i] : (src[bit >> 3] >> (8 - depth - (bit & 7))) & mask;
            std::memcpy(dst, m_palette[index], 3);
            dst[3] = m_paletteAlpha[index];
        }
        break;
    }
    case 4: {
        const unsigned step = depth / 8; // bytes of one sample: gray first, then alpha
        for(uint32_t i = 0; i < count; ++i, src += 2 * step, dst += 4) {
            dst[0] = dst[1] = dst[2] = src[0];
            dst[3] = src[step];
        }
        break;
    }
    default: // 6
        if(depth == 8)
            std::memcpy(dst, src, std::size_t(count) * 4);
        else
            for(uint32_t i = 0; i < count; ++i, src += 8, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[2];
                dst[2] = src[4];
                dst[3] = src[6];
            }
        break;
    }
}

// Writes converted pixels into the canvas every `step` pixels, blending when the frame asks for it.
void Decoder::placeRow(const unsigned char* rgba, uint32_t count, unsigned char* dst, uint32_t step) const
{
    const std::size_t advance = std::size_t(step) * 4;
    if(m_frame.blend == BlendSource) {
        for(uint32_t i = 0; i < count; ++i, rgba += 4, dst += advance)
            std::memcpy(dst, rgba, 4);
        return;
    }
    for(uint32_t i = 0; i < count; ++i, rgba += 4, dst += advance) {
        const unsigned a = rgba[3];
        if(a == 0)
            continue;
        const unsigned da = dst[3];
        if(a == 255 || da == 0) {
            std::memcpy(dst, rgba, 4);
            continue;
        }
        const unsigned u = 65025 - (255 - da) * (255 - a);
        const unsigned t = (255 - a) * da;
        for(int c = 0; c < 3; ++c)
            dst[c] = uint8_t((rgba[c] * a * 255 + t * dst[c]) / u);
        dst[3] = uint8_t(u / 255);
    }
}

uint32_t crcOf(const char* type, const unsigned char* data, std::size_t size)
{
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    return size == 0 ? uint32_t(crc) : uint32_t(crc32_z(crc, data, size));
}

void putBe32(std::string& out, uint32_t v)
{
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

void writeChunk(std::string& out, const char* type, const unsigned char* data, std::size_t size)
{
    putBe32(out, uint32_t(size));
    out.append(type, 4);
    if(size > 0)
        out.append(reinterpret_cast<const char*>(data), size);
    putBe32(out, crcOf(type, data, size));
}

// The filter whose output has the smallest sum of magnitudes (bytes read as signed) usually compresses best.
void filterRowAdaptive(const unsigned char* row, const unsigned char* prior, std::size_t n, std::size_t bpp,
                       unsigned char* out)
{
    std::vector<unsigned char> candidate(n + 1);
    uint64_t best = UINT64_MAX;
    for(uint8_t filter = 0; filter <= 4; ++filter) {
        candidate[0] = filter;
        uint64_t cost = 0;
        for(std::size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
            int predictor = 0;
            if(filter == 1)
                predictor = a;
            else if(filter == 2)
                predictor = b;
            else if(filter == 3)
                predictor = (a + b) >> 1;
            else if(filter == 4) {
                const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
                predictor = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
            }
            const uint8_t v = uint8_t(row[i] - predictor);
            candidate[i + 1] = v;
            cost += v < 128 ? v : 256 - v;
        }
        if(cost < best) {
            best = cost;
            std::memcpy(out, candidate.data(), n + 1);
        }
    }
}

bool deflateAll(const std::vector<unsigned char>& raw, int strategy, std::vector<unsigned char>& out)
{
    z_stream stream{};
    if(deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, strategy) != Z_OK)
        return false;
    out.resize(deflateBound(&stream, uLong(raw.size())));
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = uInt(raw.size());
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return result == Z_STREAM_END;
}

// Declares the smallest window (at least 256 bytes) that still covers the whole uncompressed data, which lets
// readers allocate less; the check bits are recomputed to match.
void shrinkWindow(std::vector<unsigned char>& zdata, std::size_t rawSize)
{
    if(zdata.size() < 2 || (zdata[0] & 0x0F) != 8 || (zdata[0] >> 4) > 7)
        return;
    unsigned bits = 8;
    while(bits < 15 && (std::size_t(1) << bits) < rawSize)
        ++bits;
    if(bits - 8 >= unsigned(zdata[0] >> 4))
        return;
    zdata[0] = uint8_t((bits - 8) << 4 | 8);
    zdata[1] = uint8_t(zdata[1] & 0xE0);
    zdata[1] = uint8_t(zdata[1] + (31 - (zdata[0] * 256 + zdata[1]) % 31) % 31);
}

}

int load_apng(const unsigned char* data, std::size_t size, apng_data* apng, uint64_t maxPixels)
{
    *apng = apng_data{};
    if(!data)
        return APNG_BAD_SIGNATURE;
    Decoder decoder(data, size, maxPixels);
    return decoder.run(apng);
}

int load_apng(std::stringstream& stream, apng_data* apng, uint64_t maxPixels)
{
    // A view, not a copy: the file may be megabytes and the decoder only reads it.
    const std::string_view bytes = stream.view();
    return load_apng(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), apng, maxPixels);
}

void free_apng(apng_data* apng)
{
    std::free(apng->frames);
    std::free(apng->delays_ms);
    *apng = apng_data{};
}

const char* apng_error_text(int result)
{
    switch(result) {
    case APNG_OK:
        return "no error";
    case APNG_BAD_SIGNATURE:
        return "not a PNG file";
    case APNG_NO_MEMORY:
        return "out of memory";
    case APNG_BAD_SIZE:
        return "image width or height out of range";
    case APNG_TOO_LARGE:
        return "image too large";
    case APNG_BAD_FORMAT:
        return "unsupported colour type, bit depth or method";
    case APNG_BAD_FRAME:
        return "animation frame outside the image";
    case APNG_BAD_FRAME_COUNT:
        return "animation frame count mismatch";
    case APNG_BAD_DATA:
        return "damaged or missing image data";
    default:
        return "unknown error";
    }
}

int save_png(std::stringstream& stream, uint32_t width, uint32_t height, int channels, const unsigned char* pixels)
{
    if(!pixels || width == 0 || height == 0 || width > MaxSide || height > MaxSide || channels < 1 || channels > 4)
        return -1;
    static constexpr uint8_t ColorTypes[5] = {0, 0, 4, 2, 6};
    const std::size_t rowBytes = std::size_t(width) * channels;
    const std::size_t rawSize = (rowBytes + 1) * height;

    std::vector<unsigned char> plain(rawSize), filtered(rawSize);
    const std::vector<unsigned char> zeros(rowBytes, 0);
    for(uint32_t y = 0; y < height; ++y) {
        const unsigned char* row = pixels + y * rowBytes;
        plain[y * (rowBytes + 1)] = 0;
        std::memcpy(&plain[y * (rowBytes + 1) + 1], row, rowBytes);
        filterRowAdaptive(row, y == 0 ? zeros.data() : row - rowBytes, rowBytes, std::size_t(channels),
                          &filtered[y * (rowBytes + 1)]);
    }
    std::vector<unsigned char> plainZ, filteredZ;
    if(!deflateAll(plain, Z_DEFAULT_STRATEGY, plainZ) || !deflateAll(filtered, Z_FILTERED, filteredZ))
        return -2;
    std::vector<unsigned char>& best = filteredZ.size() < plainZ.size() ? filteredZ : plainZ;
    shrinkWindow(best, rawSize);

    std::string out(reinterpret_cast<const char*>(PngSignature), 8);
    unsigned char header[13] = {};
    for(int i = 0; i < 4; ++i) {
        header[i] = uint8_t(width >> (24 - 8 * i));
        header[4 + i] = uint8_t(height >> (24 - 8 * i));
    }
    header[8] = 8;
    header[9] = ColorTypes[channels];
    writeChunk(out, "IHDR", header, sizeof(header));
    constexpr std::size_t MaxChunk = 32768;
    for(std::size_t offset = 0; offset < best.size(); offset += MaxChunk)
        writeChunk(out, "IDAT", best.data() + offset, std::min(MaxChunk, best.size() - offset));
    writeChunk(out, "IEND", nullptr, 0);
    stream.write(out.data(), std::streamsize(out.size()));
    return 0;
}
