#pragma once

#include <framework/lua/luaobject.h>
#include <framework/sound/declarations.h>

#include <deque>
#include <random>
#include <string>

// A numbered lane for sounds that must not overlap, such as music: one sound at a time, an optional playlist
// that is shuffled and repeats forever, a gain of its own, and a switch. The sound manager's poll calls update,
// which is where the next playlist entry starts.
class SoundChannel : public LuaObject {
public:
    struct QueueEntry {
        std::string filename;
        float fadeTime;
        float gain;
    };

    explicit SoundChannel(int id);

    // Plays one sound now, replacing the current one; null when nothing was started.
    SoundSourcePtr play(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f);
    // Empties the playlist and stops the current sound, at once or with a fade-out.
    void stop(float fadeTime = 0.0f);
    // Adds a playlist entry and reshuffles the whole playlist; the next update starts what is due.
    void enqueue(const std::string& file, float fadeTime = 0.0f, float gain = 1.0f);
    void update();

    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }

    void setGain(float gain);
    float getGain() const { return m_gain; }

    int getId() const { return m_id; }
    bool isPlaying();

    const std::deque<QueueEntry>& getQueue() const { return m_queue; }
    const SoundSourcePtr& getCurrentSource() const { return m_currentSource; }

private:
    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource;
    bool m_enabled = true;
    int m_id;
    float m_gain = 1.0f;
    std::mt19937 m_random;
};
