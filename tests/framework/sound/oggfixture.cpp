/*
 * Makes test sounds in memory: tone computes a sine as samples, and encode turns samples into a
 * complete Ogg Vorbis stream. The samples go through libvorbis in chunks, come out as packets and
 * are gathered into pages that are appended to the result. Headers go first, then audio, then the
 * end mark, and the library's states are cleared in the reverse order of their setup.
 */
#include "oggfixture.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace oggfixture {

std::vector<int16_t> tone(double frequency, int frames, int channels, int rate, double amplitude)
{
    std::vector<int16_t> samples;
    samples.reserve(size_t(frames) * channels);
    for(int i = 0; i < frames; ++i) {
        const double value = amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate);
        // An amplitude of up to 1 fits 16 bits; 0.5 peaks at about 16384.
        for(int c = 0; c < channels; ++c)
            samples.push_back(static_cast<int16_t>(std::lround(value * 32767)));
    }
    return samples;
}

std::string encode(const std::vector<int16_t>& samples, int channels, int rate)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if(vorbis_encode_init_vbr(&info, channels, rate, 0.4f) != 0)
        throw std::runtime_error("vorbis encoder refused the layout");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // There is a single logical stream, so any fixed serial number will do.
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_page page;
    auto append = [&out, &page] {
        out.append(reinterpret_cast<const char*>(page.header), page.header_len);
        out.append(reinterpret_cast<const char*>(page.body), page.body_len);
    };
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // flush hands out pages that are not full yet. Vorbis wants the audio to begin on a new page,
    // so no header may wait in the stream.
    while(ogg_stream_flush(&stream, &page))
        append();

    // Encodes each block that the samples written so far allow. pageout gives only pages that are
    // ready; the rest waits for more packets or for the last flush.
    auto drain = [&] {
        while(vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while(vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while(ogg_stream_pageout(&stream, &page))
                    append();
            }
        }
    };
    const int frames = static_cast<int>(samples.size() / channels);
    constexpr int Chunk = 4096;
    // 24000 frames go in as five chunks of 4096 and one of 3520.
    for(int start = 0; start < frames; start += Chunk) {
        const int count = std::min(Chunk, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, count);
        // libvorbis takes one float array per channel, so the interleaved frames are pulled apart;
        // dividing by 32768 keeps them from -1 to just below 1.
        for(int i = 0; i < count; ++i)
            for(int c = 0; c < channels; ++c)
                buffer[c][i] = samples[size_t(start + i) * channels + c] / 32768.0f;
        vorbis_analysis_wrote(&dsp, count);
        drain();
    }
    // A write of 0 frames marks the end of the stream.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while(ogg_stream_flush(&stream, &page))
        append();

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}
