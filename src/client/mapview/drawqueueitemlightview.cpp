/*
 * Replays a recorded light composition by passing on its stored rectangles.
 */
#include <client/mapview/drawqueueitemlightview.h>

void DrawQueueItemLightView::draw()
{
    if(m_lightView)
        m_lightView->draw(m_dest, m_src);
}
