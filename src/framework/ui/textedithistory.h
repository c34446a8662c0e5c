#pragma once

#include <cstdint>
#include <deque>
#include <string>

// The undo list of one text edit: each user change is a (before, after) pair of states. Quick typing merges into
// one step; the list keeps at most MaxEntries steps and MaxBytes bytes of text, dropping the oldest first.
class TextEditHistory {
public:
    struct State {
        std::string text;
        int cursorPos = 0;
        int selectionStart = 0;
        int selectionEnd = 0;
        int selectionReference = 0;

        bool operator==(const State&) const = default;
    };
    struct Entry {
        State before;
        State after;
    };

    static constexpr std::size_t MaxEntries = 100;
    static constexpr std::size_t MaxBytes = 524288;
    static constexpr int64_t MergeMillis = 750;

    // now is the clock time in milliseconds.
    void record(const State& before, const State& after, bool mergeable, int64_t now);
    void clear();
    void stopMerging() { m_lastMergeable = false; }

    // The state to restore, or null when there is nothing to undo or redo.
    const State* undo();
    const State* redo();

    std::size_t size() const { return m_entries.size(); }
    std::size_t index() const { return m_index; }
    std::size_t totalBytes() const { return m_totalBytes; }

private:
    static std::size_t bytesOf(const Entry& entry) { return entry.before.text.size() + entry.after.text.size(); }

    std::deque<Entry> m_entries;
    std::size_t m_index = 0;
    std::size_t m_totalBytes = 0;
    int64_t m_lastRecordTime = 0;
    bool m_lastMergeable = false;
};
