/*
 * Brackets a span of replayed items with painter state: the clip in force is kept in the condition
 * itself, while a rotation goes onto the painter's transform stack, so each start needs its
 * matching end.
 */
#include <framework/graphics/drawqueuecondition.h>

#include <framework/graphics/painter.h>

void DrawQueueConditionClip::start()
{
    m_savedClip = g_painter->getClipRect();
    g_painter->setClipRect(m_clip);
}

void DrawQueueConditionClip::end()
{
    g_painter->setClipRect(m_savedClip);
}

void DrawQueueConditionRotation::start()
{
    g_painter->pushTransformMatrix();
    g_painter->rotate(static_cast<float>(m_center.x), static_cast<float>(m_center.y), m_angle);
}

void DrawQueueConditionRotation::end()
{
    g_painter->popTransformMatrix();
}
