/*
 * Draws a widget and then its children over it, with draw and drawChildren calling each other down
 * the tree. At each level the visible rectangle is cut to the child, and children with nothing
 * left are skipped along with all below them. When recording, items are added first and clip,
 * opacity and rotation are then attached to their index range; when painting at once, the
 * painter's state is set before drawing and put back afterwards. The draw helpers check
 * g_drawQueue themselves, so they work in both modes.
 */
#include <framework/ui/uiwidget.h>

#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/painter.h>
#include <framework/ui/uimanager.h>

#include <memory>

// A widget draws either into the draw queue being recorded (the render worker's frame) or at once through the
// painter. Both ways give the same pixels: clipping and rotation become conditions over the recorded items, and
// the opacity of a widget multiplies that of its ancestors.

namespace {
// Pi divided by 180: a rotation of 90 degrees becomes about 1.5708.
constexpr float DegreesToRadians = 0.017453293f;
// Below this a widget is not drawn at all; at or above the other it counts as opaque.
constexpr float InvisibleOpacity = 0.003f;
constexpr float OpaqueOpacity = 0.99f;

// The pivot for rotation. Whole-number division rounds, so columns 0 to 9 give 4.
Point centerOf(const Rect& rect)
{
    return Point((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
}
}

void UIWidget::draw(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    if(const DrawQueuePtr queue = g_drawQueue) {
        // Marks where this widget's items begin; everything from here to the current count belongs
        // to it or its children.
        const std::size_t start = queue->getItemCount();
        drawSelf(drawPane);
        // The count is compared first so that no condition is added for an empty range.
        if(m_clipping && queue->getItemCount() > start)
            queue->addCondition<DrawQueueConditionClip>(start, queue->getItemCount(), visibleRect);
        if(!m_children.empty()) {
            // Children get a range of their own because they are cut to the padding area, while
            // the widget's background and border may fill its whole visible rectangle.
            const std::size_t childrenStart = queue->getItemCount();
            drawChildren(visibleRect, drawPane);
            if(m_clipping && queue->getItemCount() > childrenStart)
                queue->addCondition<DrawQueueConditionClip>(childrenStart, queue->getItemCount(),
                                                            visibleRect.intersection(getPaddingRect()));
        }
        // Must come after the children are recorded, so they are faded too: a child at 0.5 inside
        // a parent at 0.5 ends at 0.25.
        if(m_opacity < OpaqueOpacity)
            queue->multiplyOpacity(start, m_opacity);
        const float angle = m_rotation * DegreesToRadians;
        // The range again starts at start, so children turn with the widget around its centre.
        if(m_rotation != 0 && angle != 0 && queue->getItemCount() > start)
            queue->addCondition<DrawQueueConditionRotation>(start, queue->getItemCount(), centerOf(m_rect), angle);
        return;
    }

    if(!g_painter)
        return;
    const Rect savedClip = g_painter->getClipRect();
    if(m_clipping)
        g_painter->setClipRect(visibleRect);
    // The pop further down tests m_rotation again, so the value must not change while children
    // draw, or push and pop would no longer pair up.
    if(m_rotation != 0) {
        const Point center = centerOf(m_rect);
        g_painter->pushTransformMatrix();
        g_painter->rotate(static_cast<float>(center.x), static_cast<float>(center.y), m_rotation * DegreesToRadians);
    }
    drawSelf(drawPane);
    if(!m_children.empty()) {
        // Without clipping, children draw under whatever clip is already set, though drawChildren
        // still skips those wholly outside visibleRect.
        if(m_clipping)
            g_painter->setClipRect(visibleRect.intersection(getPaddingRect()));
        drawChildren(visibleRect, drawPane);
    }
    if(m_rotation != 0)
        g_painter->popTransformMatrix();
    if(m_clipping)
        g_painter->setClipRect(savedClip);
}

void UIWidget::drawSelf(Fw::DrawPane drawPane)
{
    // Other panes draw nothing of the widget itself, but draw still passes them on to the
    // children.
    if(!(drawPane & Fw::ForegroundPane))
        return;
    if(m_backgroundColor.aF() > InvisibleOpacity)
        drawBackground(m_rect);
    // Goes from back to front; the border comes last and covers the edges of image, icon and text.
    drawImage(m_rect);
    drawIcon(m_rect);
    drawText(m_rect);
    drawBorder(m_rect);
}

void UIWidget::drawChildren(const Rect& visibleRect, Fw::DrawPane drawPane)
{
    const bool debugBoxes = g_ui.isDrawingDebugBoxes() && (drawPane & Fw::ForegroundPane);
    for(const UIWidgetPtr& child : m_children) {
        const Rect& childRect = child->getRect();
        if(!child->isExplicitlyVisible() || !childRect.isValid() || child->getOpacity() < InvisibleOpacity)
            continue;
        // With columns 0 to 99 visible, a child at 80 to 129 is passed 80 to 99.
        const Rect childVisibleRect = childRect.intersection(visibleRect);
        if(!childVisibleRect.isValid())
            continue;

        if(const DrawQueuePtr queue = g_drawQueue) {
            child->draw(childVisibleRect, drawPane);
            // The child's draw has already closed its ranges, so the outline is neither faded nor
            // rotated with it.
            if(debugBoxes) {
                CoordsBuffer outline;
                outline.addBoudingRect(childRect, 1);
                queue->addFillCoords(outline, Color::green);
            }
            continue;
        }
        if(!g_painter)
            continue;
        // The recorded frame multiplies the opacities of nested widgets; drawing at once does the same.
        const float savedOpacity = g_painter->getOpacity();
        if(child->getOpacity() < OpaqueOpacity)
            g_painter->setOpacity(savedOpacity * child->getOpacity());
        child->draw(childVisibleRect, drawPane);
        if(debugBoxes) {
            g_painter->setColor(Color::green);
            g_painter->drawBoundingRect(childRect, 1);
        }
        // Put back after every child, so the next sibling starts from the parent's opacity and not
        // from this child's.
        g_painter->setOpacity(savedOpacity);
    }
}

void UIWidget::drawBackground(const Rect& screenCoords)
{
    if(m_backgroundColor.aF() <= 0)
        return;
    // m_backgroundRect is relative to the widget: at 100,50 an offset of 5,5 with size 20x10 fills
    // 20x10 from 105,55. Without a valid size only the offset counts and the widget's size is
    // kept.
    Rect drawRect = screenCoords;
    drawRect.translate(m_backgroundRect.topLeft());
    if(m_backgroundRect.isValid())
        drawRect = Rect(drawRect.topLeft(), m_backgroundRect.size());
    if(const DrawQueuePtr queue = g_drawQueue)
        queue->addItem<DrawQueueItemFilledRect>(drawRect, m_backgroundColor);
    else if(g_painter) {
        g_painter->setColor(m_backgroundColor);
        g_painter->drawFilledRect(drawRect);
    }
}

void UIWidget::drawBorder(const Rect& screenCoords)
{
    const Rect& s = screenCoords;
    // A side of zero or negative width is skipped, so the rectangles below may be computed for it
    // without harm.
    const auto side = [&](int edge, const Rect& rect) {
        if(m_borderWidth[edge] <= 0)
            return;
        if(const DrawQueuePtr queue = g_drawQueue)
            queue->addItem<DrawQueueItemFilledRect>(rect, m_borderColor[edge]);
        else if(g_painter) {
            g_painter->setColor(m_borderColor[edge]);
            g_painter->drawFilledRect(rect);
        }
    };
    // Borders lie inside the widget: top 10 with width 2 covers rows 10 and 11, and right 99 with
    // width 3 covers columns 97 to 99. Sides overlap in the corners, where the later one lies on
    // top.
    side(Top, Rect(s.topLeft(), Point(s.right(), s.top() + m_borderWidth[Top] - 1)));
    side(Right, Rect(Point(s.right() - m_borderWidth[Right] + 1, s.top()), s.bottomRight()));
    side(Bottom, Rect(Point(s.left(), s.bottom() - m_borderWidth[Bottom] + 1), s.bottomRight()));
    side(Left, Rect(s.topLeft(), Point(s.left() + m_borderWidth[Left] - 1, s.bottom())));
}

void UIWidget::drawIcon(const Rect& screenCoords)
{
    if(!m_icon)
        return;
    // Never sample outside the icon.
    const Rect clip = m_iconClipRect.intersection(Rect(0, 0, m_icon->getWidth(), m_icon->getHeight()));
    // A clip that does not touch the icon leaves nothing to draw.
    if(!clip.isValid())
        return;
    Rect drawRect;
    // A valid icon rectangle sets place and size relative to the widget, and the alignment is then
    // ignored.
    if(m_iconRect.isValid()) {
        drawRect = Rect(screenCoords.topLeft() + m_iconRect.topLeft(), m_iconRect.size());
    } else {
        const int width = clip.width();
        const int height = clip.height();
        const Rect& s = screenCoords;
        // For a widget from 0 to 99 and a clip 32 wide: 49 - 15 = 34, so the icon covers 34 to 65
        // with equal gaps.
        const int centerX = (s.left() + s.right()) / 2 - (width - 1) / 2;
        const int centerY = (s.top() + s.bottom()) / 2 - (height - 1) / 2;
        const int left = s.left();
        // The + 1 comes from the inclusive edge: 99 - 32 + 1 = 68, so the icon ends exactly at 99.
        const int right = s.right() - width + 1;
        const int top = s.top();
        const int bottom = s.bottom() - height + 1;
        Point topLeft;
        switch(m_iconAlign) {
        case Fw::AlignNone:
        case Fw::AlignCenter:
            topLeft = Point(centerX, centerY);
            break;
        case Fw::AlignTopLeft:
            topLeft = Point(left, top);
            break;
        case Fw::AlignTopCenter:
            topLeft = Point(centerX, top);
            break;
        case Fw::AlignTopRight:
            topLeft = Point(right, top);
            break;
        case Fw::AlignLeftCenter:
            topLeft = Point(left, centerY);
            break;
        case Fw::AlignRightCenter:
            topLeft = Point(right, centerY);
            break;
        case Fw::AlignBottomLeft:
            topLeft = Point(left, bottom);
            break;
        case Fw::AlignBottomCenter:
            topLeft = Point(centerX, bottom);
            break;
        case Fw::AlignBottomRight:
            topLeft = Point(right, bottom);
            break;
        default:
            break;
        }
        drawRect = Rect(topLeft, Size(width, height));
    }
    // The offset is added in both cases, on top of an explicit rectangle as well as an alignment.
    drawRect.translate(m_iconOffset);
    if(const DrawQueuePtr queue = g_drawQueue)
        queue->addItem<DrawQueueItemTexturedRect>(drawRect, m_icon, clip, m_iconColor);
    else if(g_painter) {
        g_painter->setColor(m_iconColor);
        g_painter->drawTexturedRect(drawRect, m_icon, clip);
    }
}
