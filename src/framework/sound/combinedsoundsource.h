#pragma once

#include <framework/sound/soundsource.h>

#include <vector>

// A source without an OpenAL source of its own: every operation goes to each of its sources, in the order
// they were added.
class CombinedSoundSource : public SoundSource {
public:
    CombinedSoundSource();

    void addSource(const SoundSourcePtr& source) { m_sources.push_back(source); }

    void play() override;
    void stop() override;
    bool isBuffering() override;
    bool isPlaying() override;
    void setLooping(bool looping) override;
    void setRelative(bool relative) override;
    void setReferenceDistance(float distance) override;
    void setGain(float gain) override;
    void setPitch(float pitch) override;
    void setPosition(const TPoint<int>& pos) override;
    void setVelocity(const TPoint<int>& velocity) override;
    void setFading(FadeState state, float fadeTime) override;
    void update() override;

private:
    std::vector<SoundSourcePtr> m_sources;
};
