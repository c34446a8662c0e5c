#pragma once

#include <framework/util/point.h>
#include <framework/util/rect.h>

#include <cstdint>

// A painter state bracket over the items begin <= i < end of a DrawQueue: start sets it before the first of
// them is replayed, end takes it back after the last.
class DrawQueueCondition {
public:
    DrawQueueCondition(std::uint64_t begin, std::uint64_t end) : m_begin(begin), m_end(end) {}
    virtual ~DrawQueueCondition() = default;
    DrawQueueCondition(const DrawQueueCondition&) = delete;
    DrawQueueCondition& operator=(const DrawQueueCondition&) = delete;

    virtual void start() = 0;
    virtual void end() = 0;

    std::uint64_t getBegin() const { return m_begin; }
    std::uint64_t getEnd() const { return m_end; }

private:
    std::uint64_t m_begin;
    std::uint64_t m_end;
};

class DrawQueueConditionClip : public DrawQueueCondition {
public:
    DrawQueueConditionClip(std::uint64_t begin, std::uint64_t end, const Rect& clip)
        : DrawQueueCondition(begin, end), m_clip(clip)
    {
    }

    void start() override;
    void end() override;

private:
    Rect m_clip;
    Rect m_savedClip{0, 0, 0, 0};
};

// Radians about the centre, as Painter::rotate turns.
class DrawQueueConditionRotation : public DrawQueueCondition {
public:
    DrawQueueConditionRotation(std::uint64_t begin, std::uint64_t end, const Point& center, float angle)
        : DrawQueueCondition(begin, end), m_center(center), m_angle(angle)
    {
    }

    void start() override;
    void end() override;

private:
    Point m_center;
    float m_angle;
};
