// Sound file reader: format detection and Ogg Vorbis decoding. Any input is refused (an exception for an
// unknown format, no file for an undecodable one) or decodes to a bounded amount of whole 16-bit frames,
// written only inside the buffer given, and decodes again from the start after a reset.
// Corpus: tones made with sox (-b 16) and oggenc (mono 8 kHz, stereo 22 kHz, a low-quality square wave), one
// of them cut short, and two inputs that are no Ogg file.
#include <framework/core/filestream.h>
#include <framework/sound/soundfile.h>
#include <framework/util/stdext/exception.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

// libvorbisfile drops its list of stream serial numbers when a header after the first one is damaged; no call
// of ours can free it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libvorbisfile\n";
}

namespace {
constexpr int Chunk = 4096;
constexpr int Guard = 16;
// Keeps each run quick: a tiny input can promise hours of sound.
constexpr int64_t MaxDecoded = 1 << 22;

int64_t decode(const SoundFilePtr& file, int64_t limit)
{
    std::vector<char> buffer(Chunk + 2 * Guard, '\x5a');
    int64_t total = 0;
    while(total < limit) {
        const int got = file->read(buffer.data() + Guard, Chunk);
        if(got < 0 || got > Chunk)
            std::abort();
        if(got == 0)
            break;
        total += got;
    }
    for(int i = 0; i < Guard; ++i)
        if(buffer[i] != '\x5a' || buffer[Guard + Chunk + i] != '\x5a')
            std::abort();
    return total;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FileStreamPtr stream(new FileStream("fuzz.ogg", std::string_view(reinterpret_cast<const char*>(data), size)));
    SoundFilePtr file;
    try {
        file = SoundFile::loadSoundStream(stream);
    } catch(const stdext::exception&) {
        return 0;
    }
    if(!file)
        return 0;
    if(file->getChannels() <= 0 || file->getRate() <= 0)
        std::abort();
    const int64_t first = decode(file, MaxDecoded);
    if(file->getSampleFormat() != 0 && first % (2 * file->getChannels()) != 0 && first < MaxDecoded)
        std::abort();
    file->reset();
    decode(file, Chunk);
    return 0;
}
