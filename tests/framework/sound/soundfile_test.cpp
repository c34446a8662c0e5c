/*
 * Checks the decoding of Ogg Vorbis files, from recognising the format to filling an OpenAL
 * buffer. Most tests encode a generated tone, wrap the bytes in a FileStream in memory and load it
 * with loadSoundStream, so they need neither a disk nor a sound device. The same bytes are then
 * cut short or damaged to check refusals and the limits of read. The last test goes through the
 * resources and OpenAL and therefore uses the SoundTest fixture.
 */
#include "oggfixture.h"
#include "soundtest.h"

#include <framework/core/filestream.h>
#include <framework/sound/oggsoundfile.h>
#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundfile.h>
#include <framework/util/stdext/exception.h>

#include "../core/logcapture.h"

#include <AL/al.h>

#include <cstring>

namespace {

FileStreamPtr memoryFile(const std::string& bytes)
{
    // The name serves only the messages: the tests below look for it in exceptions and log lines.
    return FileStreamPtr(new FileStream("/memory.ogg", bytes));
}

std::string readAll(const SoundFilePtr& file, int chunk = 4096)
{
    std::string out;
    std::string buffer(chunk, '\0');
    // read returns how many bytes it wrote, which may be fewer than asked for, and 0 at the end.
    // Only those bytes are taken over.
    while(int got = file->read(buffer.data(), chunk))
        out.append(buffer.data(), got);
    return out;
}

TEST(SoundFileTest, DecodesMonoAndStereoToSixteenBitWithTheirSizes)
{
    struct Case {
        int channels;
        int frames;
        int format;
    };
    for(const Case& c : {Case{1, 24000, AL_FORMAT_MONO16}, Case{2, 10000, AL_FORMAT_STEREO16}}) {
        const std::vector<int16_t> samples = oggfixture::tone(440, c.frames, c.channels, 48000);
        const SoundFilePtr file =
            SoundFile::loadSoundStream(memoryFile(oggfixture::encode(samples, c.channels, 48000)));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->getChannels(), c.channels);
        EXPECT_EQ(file->getRate(), 48000);
        EXPECT_EQ(file->getSampleFormat(), c.format);
        // Two bytes per sample: 24000 mono frames make 48000 bytes, 10000 stereo frames 40000.
        EXPECT_EQ(file->getSize(), int64_t(c.frames) * c.channels * 2);

        const std::string decoded = readAll(file, 1000);
        EXPECT_EQ(int64_t(decoded.size()), file->getSize());
        // With nothing left to decode the call must not write, and decoded is still needed below.
        EXPECT_EQ(file->read(const_cast<char*>(decoded.data()), 16), 0) << "at the end";
        EXPECT_EQ(file->read(nullptr, 0), 0);

        // Lossy, but close to the tone; and back at the first sample after a reset.
        std::vector<int16_t> pcm(decoded.size() / 2);
        // Copied, since reading the characters through an int16_t pointer would break the aliasing
        // rules.
        std::memcpy(pcm.data(), decoded.data(), decoded.size());
        double error = 0;
        for(size_t i = 0; i < pcm.size(); ++i)
            error = std::max(error, std::abs(double(pcm[i]) - samples[i]) / 32768.0);
        // The error is the largest deviation of a single sample, as a share of full scale. The
        // tone peaks at 0.5, so silence in place of the sound would miss the limit clearly.
        EXPECT_LT(error, 0.1);
        file->reset();
        std::string again(decoded.size() / 4, '\0');
        // A quarter of the sound, 12000 bytes for the mono case, has to come from a single call.
        ASSERT_EQ(file->read(again.data(), int(again.size())), int(again.size()));
        EXPECT_EQ(again, decoded.substr(0, again.size()));
    }
}

TEST(SoundFileTest, RefusesWhatIsNoOggVorbis)
{
    const std::string good = oggfixture::toneFile(440, 0.2);
    struct Case {
        const char* what;
        std::string bytes;
        bool unknownFormat;
    };
    // The flag tells two kinds of refusal apart. Bytes that don't start with the magic make
    // loadSoundStream throw; those that do go on to the decoder, whose refusal gives a null file
    // and one log line.
    const Case cases[] = {
        {"empty", "", true},
        {"shorter than the magic", "Og", true},
        {"other magic", "RIFF\0\0\0\0WAVE", true},
        {"ogg page of garbage", "OggS" + std::string(200, '\x5a'), false},
        {"headers cut short", good.substr(0, 60), false},
    };
    for(const Case& c : cases) {
        LogCapture log;
        if(c.unknownFormat) {
            try {
                SoundFile::loadSoundStream(memoryFile(c.bytes));
                // Reached only when nothing was thrown.
                ADD_FAILURE() << c.what << ": accepted";
            } catch(const stdext::exception& e) {
                EXPECT_STREQ(e.what(), "unknown sound file format /memory.ogg") << c.what;
            }
        } else {
            EXPECT_FALSE(SoundFile::loadSoundStream(memoryFile(c.bytes))) << c.what;
            EXPECT_EQ(log.lines().size(), 1u) << c.what;
            EXPECT_NE(log.lines().back().find("ogg file not supported: /memory.ogg"), std::string::npos) << c.what;
        }
    }
}

TEST(SoundFileTest, DamagedStreamIsRefusedOrDecodedWithinTheBuffer)
{
    const std::string good = oggfixture::toneFile(440, 1.0);
    // One second of tone, damaged after a third, in the middle and close to the end, since the
    // place decides whether opening or decoding meets it.
    for(size_t at : {good.size() / 3, good.size() / 2, good.size() - 200}) {
        std::string damaged = good;
        // XOR with a value other than 0 changes every byte it touches, so the damage is certain.
        for(size_t i = at; i < at + 150 && i < damaged.size(); ++i)
            damaged[i] = static_cast<char>(damaged[i] ^ 0xa5);
        LogCapture log;
        const SoundFilePtr file = SoundFile::loadSoundStream(memoryFile(damaged));
        if(!file) {
            // Damage the decoder finds while opening refuses the file.
            ASSERT_FALSE(log.lines().empty());
            EXPECT_NE(log.lines().back().find("ogg file not supported"), std::string::npos);
            continue;
        }
        // Guard bytes on both sides of the window the decoder may write into.
        std::string buffer(4096 + 64, '\x7e');
        size_t total = 0;
        // The window starts behind the first 32 guard bytes and takes 4096, which leaves 32 behind
        // it.
        while(int got = file->read(buffer.data() + 32, 4096)) {
            ASSERT_GT(got, 0);
            ASSERT_LE(got, 4096);
            total += size_t(got);
            // The undamaged sound has 48000 frames of 2 bytes, so 96000. Twice that is the limit,
            // which turns an endless decoding loop into a failure.
            ASSERT_LE(total, size_t(48000 * 2 * 2)) << "never ends";
        }
        EXPECT_EQ(buffer.substr(0, 32), std::string(32, '\x7e'));
        EXPECT_EQ(buffer.substr(4096 + 32), std::string(32, '\x7e'));
    }
}

TEST(SoundFileTest, SeekCallbackRefusesUnknownOriginsAndPositionsOutsideTheFile)
{
    const FileStreamPtr stream = memoryFile("0123456789");
    stream->seek(4);
    // The origin 7 is none of SEEK_SET, SEEK_CUR and SEEK_END. As with fseek, -1 reports a refusal
    // and 0 success.
    EXPECT_EQ(OggSoundFile::cb_seek(stream.get(), 1, 7), -1);
    EXPECT_EQ(OggSoundFile::cb_seek(stream.get(), -5, SEEK_SET), -1);
    // One past the end of the ten bytes is already outside.
    EXPECT_EQ(OggSoundFile::cb_seek(stream.get(), 1, SEEK_END), -1);
    // Three refused calls have left the position where it was.
    EXPECT_EQ(OggSoundFile::cb_tell(stream.get()), 4);
    EXPECT_EQ(OggSoundFile::cb_seek(stream.get(), 2, SEEK_CUR), 0);
    EXPECT_EQ(OggSoundFile::cb_tell(stream.get()), 6);
    // Counted from the end: 10 - 3 = 7.
    EXPECT_EQ(OggSoundFile::cb_seek(stream.get(), -3, SEEK_END), 0);
    EXPECT_EQ(OggSoundFile::cb_tell(stream.get()), 7);
}

using SoundFileLoadTest = SoundTest;

// OpenAL buffers need a current context, so this test runs on the fixture with an open manager.
TEST_F(SoundFileLoadTest, LoadsThroughTheResourcesAndFillsAWholeBuffer)
{
    const std::string name = writeFile("stereo.ogg", oggfixture::toneFile(440, 0.25, 2));
    const SoundFilePtr file = SoundFile::loadSoundFile(name);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->getName(), name);

    const SoundBufferPtr buffer(new SoundBuffer);
    ASSERT_TRUE(buffer->fillBuffer(file));
    ALint size = 0, channels = 0, bits = 0;
    alGetBufferi(buffer->getBufferId(), AL_SIZE, &size);
    alGetBufferi(buffer->getBufferId(), AL_CHANNELS, &channels);
    alGetBufferi(buffer->getBufferId(), AL_BITS, &bits);
    // 0.25 s at 48000 frames per second and 4 bytes per stereo frame: 48000 bytes.
    EXPECT_EQ(size, file->getSize());
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(bits, 16);

    // Nothing left to decode: the whole-sound fill reports it.
    LogCapture log;
    // The first fill read the file to its end, and nothing has reset it since.
    EXPECT_FALSE(buffer->fillBuffer(file));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines().back().find("unable to fill audio buffer data for '" + name + "'"), std::string::npos);

    // The content decides and not the name: a file called .ogg with other bytes in it is still
    // refused.
    writeFile("wave.ogg", "RIFF....WAVEfmt ");
    EXPECT_THROW(SoundFile::loadSoundFile("/wave.ogg"), stdext::exception);
    EXPECT_THROW(SoundFile::loadSoundFile("/missing.ogg"), stdext::exception);
}

}
