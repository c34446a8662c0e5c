#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Generated sound fixtures: sine tones as 16-bit samples, encoded to Ogg Vorbis with libvorbisenc.
namespace oggfixture {

// frames sample frames of a sine at the frequency, the same in every channel, interleaved.
std::vector<int16_t> tone(double frequency, int frames, int channels, int rate, double amplitude = 0.5);
// A whole Ogg Vorbis file of the interleaved samples.
std::string encode(const std::vector<int16_t>& samples, int channels, int rate);
inline std::string toneFile(double frequency, double seconds, int channels = 1, int rate = 48000)
{
    return encode(tone(frequency, static_cast<int>(seconds * rate), channels, rate), channels, rate);
}

}
