#pragma once

#include <framework/lua/luaobject.h>
#include <framework/sound/declarations.h>
#include <framework/util/point.h>

// One OpenAL source: plays an attached whole-sound buffer with a gain, a pitch and a place, and fades in and
// out. The sound manager advances fades from its poll, so a fade moves in steps of that poll.
class SoundSource : public LuaObject {
public:
    enum FadeState { FadeNone, FadeIn, FadeOut };

    SoundSource();
    ~SoundSource() override;

    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    virtual void play();
    virtual void stop();
    // True unless OpenAL reports the source stopped: an initial, playing or paused source, and one whose
    // state cannot be read, count as buffering.
    virtual bool isBuffering();
    virtual bool isPlaying() { return isBuffering(); }
    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const TPoint<int>& pos);
    virtual void setVelocity(const TPoint<int>& velocity);
    // Starts, turns or cancels a fade; a turned fade goes on from the matching point of the new one.
    virtual void setFading(FadeState state, float fadeTime);
    // One step of the running fade.
    virtual void update();

    void setBuffer(const SoundBufferPtr& buffer);

    // Seconds on a clock that fades follow instead of the monotonic one (null: the monotonic one again), so a
    // test can play a fade on time it moves itself.
    using FadeClock = float (*)();
    static void setFadeClock(FadeClock clock);

    unsigned int getSourceId() const { return m_sourceId; }
    float getGain() const { return m_gain; }
    FadeState getFadeState() const { return m_fadeState; }

protected:
    // For sources without an OpenAL source of their own.
    explicit SoundSource(unsigned int sourceId);

    // Seconds of the monotonic clock: fades follow real time, not the frame clock.
    static float now();

    unsigned int m_sourceId = 0;
    SoundBufferPtr m_buffer;
    FadeState m_fadeState = FadeNone;
    float m_fadeStartTime = 0.0f;
    float m_fadeTime = 0.0f;
    float m_fadeGain = 0.0f;
    float m_gain = 1.0f;
};
