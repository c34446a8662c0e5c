/*
 * Keeps edits as pairs of states around m_index: entries below it can be undone, those from it on
 * redone. Recording drops the redoable ones, then extends the last entry or adds a new one.
 */
#include <framework/ui/textedithistory.h>

void TextEditHistory::record(const State& before, const State& after, bool mergeable, int64_t now)
{
    if(before.text == after.text) {
        m_lastMergeable = false;
        return;
    }
    while(m_entries.size() > m_index) {
        m_totalBytes -= bytesOf(m_entries.back());
        m_entries.pop_back();
    }
    // Typing "b" and then "c" after "a" within MergeMillis leaves one entry, from "a" to "abc". An
    // undo, a redo or a record without a text change breaks the run.
    const bool merge = mergeable && m_lastMergeable && !m_entries.empty() && now >= m_lastRecordTime &&
                       now - m_lastRecordTime <= MergeMillis && before.selectionStart == before.selectionEnd &&
                       m_entries.back().after == before;
    if(merge) {
        Entry& last = m_entries.back();
        m_totalBytes -= last.after.text.size();
        last.after = after;
        m_totalBytes += last.after.text.size();
    } else {
        m_entries.push_back({before, after});
        m_totalBytes += bytesOf(m_entries.back());
    }
    // The oldest entries go first; a single edit larger than MaxBytes empties the history.
    while(!m_entries.empty() && (m_entries.size() > MaxEntries || m_totalBytes > MaxBytes)) {
        m_totalBytes -= bytesOf(m_entries.front());
        m_entries.pop_front();
    }
    m_index = m_entries.size();
    m_lastRecordTime = now;
    m_lastMergeable = mergeable;
}

void TextEditHistory::clear()
{
    m_entries.clear();
    m_index = 0;
    m_totalBytes = 0;
    m_lastMergeable = false;
}

const TextEditHistory::State* TextEditHistory::undo()
{
    m_lastMergeable = false;
    if(m_index == 0)
        return nullptr;
    --m_index;
    return &m_entries[m_index].before;
}

const TextEditHistory::State* TextEditHistory::redo()
{
    m_lastMergeable = false;
    if(m_index >= m_entries.size())
        return nullptr;
    return &m_entries[m_index++].after;
}
