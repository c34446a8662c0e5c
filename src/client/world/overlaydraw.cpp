/*
 * Each call tests g_drawQueue anew: when it is set the shape becomes a queue item, otherwise it
 * goes to the batcher at once.
 */
#include <client/world/overlaydraw.h>

#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>

#include <memory>

void emitOverlayRect(const Rect& rect, const Color& color)
{
    if(g_drawQueue) {
        g_drawQueue->addItem<DrawQueueItemFilledRect>(rect, color);
        return;
    }
    // Only the batcher path drops a rectangle whose left lies past its right or top past its
    // bottom.
    if(rect.left() <= rect.right() && rect.top() <= rect.bottom())
        g_batcher.addFilledRect(rect, color);
}

void emitOverlayTexture(const Rect& rect, const TexturePtr& texture)
{
    if(!texture)
        return;
    const Rect src(0, 0, texture->getWidth(), texture->getHeight());
    if(g_drawQueue)
        g_drawQueue->addItem<DrawQueueItemTexturedRect>(rect, texture, src, Color::white);
    else
        g_batcher.addTexturedRect(rect, texture, src, Color::white);
}
