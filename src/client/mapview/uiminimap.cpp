/*
 * Draws the minimap widget and keeps its zoom, camera and anchored children in step. Zoom and
 * camera changes store the new view first, then update the layout, then call the hook that reaches
 * Lua, so anchors and handlers see the new values. Drawing and the conversions between squares and
 * screen points share the padding rectangle, the camera position and the scale. Pictures are
 * loaded into two lists, and their visible parts are drawn below or above the map, through the
 * draw queue when there is one and otherwise directly with the painter.
 */
#include <client/mapview/minimap.h>
#include <client/mapview/uiminimap.h>
#include <client/world/luavaluecasts_world.h>

#include <framework/core/logger.h>
#include <framework/document/krmlnode.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueuecondition.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/texturemanager.h>
#include <framework/ui/uimanager.h>
#include <framework/util/stdext/format.h>

#include <cmath>
#include <memory>

namespace {

// Floors whose camera shows the world's surface pictures.
constexpr int SurfaceFloor = 7;
const Color DefaultFill(55, 60, 65, 255);
const Color KnownAreaFill(0.2f, 0.4f, 0.6f, 1.0f);
// How far around a label picture the mouse makes it fade, and how far it fades.
constexpr int FadeMargin = 20;
constexpr float FadedAlpha = 0.15f;
constexpr float FadeStep = 0.2f;
constexpr float FadeSnap = 0.005f;

// The common part of two rectangles, invalid when there is none.
Rect overlap(const Rect& a, const Rect& b)
{
    // Edges are inclusive. Spans 0..9 and 20..29 give left 20 and right 9, which is how separate
    // rectangles come out invalid.
    return Rect(Point(std::max(a.left(), b.left()), std::max(a.top(), b.top())),
                Point(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom())));
}

void fillRect(const Rect& rect, const Color& color)
{
    // With a queue the colour travels with the item; without one it is painter state, so it is
    // saved and restored around the fill.
    if(const DrawQueuePtr queue = g_drawQueue) {
        queue->addItem<DrawQueueItemFilledRect>(rect, color);
        return;
    }
    g_painter->saveState();
    g_painter->setColor(color);
    g_painter->drawFilledRect(rect);
    g_painter->restoreSavedState();
}

}

UIMinimap::UIMinimap()
{
    // The position anchor methods work only while this layout is in place, because mapAnchorLayout
    // casts to its type.
    setLayout(UIMapAnchorLayoutPtr(new UIMapAnchorLayout(nullptr)));
}

bool UIMinimap::setZoom(int zoom)
{
    // Asking for the current zoom succeeds before the limits are looked at, and neither updates
    // the layout nor calls the hook.
    if(zoom == m_zoom)
        return true;
    if(zoom < m_minZoom || zoom > m_maxZoom)
        return false;
    const int oldZoom = m_zoom;
    // Each zoom step doubles or halves the scale: zoom 3 gives 8 pixels per square and zoom -2
    // gives 0.25. It must be set before the layout update, since the anchors read it through
    // getTileRect.
    m_scale = static_cast<float>(std::ldexp(1.0, zoom));
    m_zoom = zoom;
    updateMapLayout();
    onZoomChange(zoom, oldZoom);
    return true;
}

void UIMinimap::setMinZoom(int minZoom)
{
    if(minZoom < -ZoomLimit || minZoom > ZoomLimit) {
        g_logger.warning(stdext::format("UIMinimap: minimum zoom %d refused, zooms lie within %d..%d", minZoom,
                                        -ZoomLimit, ZoomLimit));
        return;
    }
    m_minZoom = minZoom;
}

void UIMinimap::setMaxZoom(int maxZoom)
{
    if(maxZoom < -ZoomLimit || maxZoom > ZoomLimit) {
        g_logger.warning(stdext::format("UIMinimap: maximum zoom %d refused, zooms lie within %d..%d", maxZoom,
                                        -ZoomLimit, ZoomLimit));
        return;
    }
    m_maxZoom = maxZoom;
}

// The hook is called even when the position equals the old one, so a handler that sets the camera
// again without a check of its own would recurse.
void UIMinimap::setCameraPosition(const Position& position)
{
    const Position oldPosition = m_cameraPosition;
    m_cameraPosition = position;
    updateMapLayout();
    onCameraPositionChange(position, oldPosition);
}

bool UIMinimap::floorUp()
{
    // Floors run from 0 to 15 and a smaller z is higher up, so floorUp on floor 0 reaches -1 and
    // is refused with the camera unmoved.
    const int floor = m_cameraPosition.z - 1;
    if(floor < 0 || floor > 15)
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<std::int16_t>(floor)));
    return true;
}

bool UIMinimap::floorDown()
{
    const int floor = m_cameraPosition.z + 1;
    if(floor < 0 || floor > 15)
        return false;
    setCameraPosition(Position(m_cameraPosition.x, m_cameraPosition.y, static_cast<std::int16_t>(floor)));
    return true;
}

Point UIMinimap::getTilePoint(const Position& position) const
{
    // The three conversions pass the same view values as the draw call in drawSelf, so points and
    // squares match the picture on screen.
    return g_minimap.getTilePoint(position, getPaddingRect(), m_cameraPosition, m_scale);
}

Rect UIMinimap::getTileRect(const Position& position) const
{
    return g_minimap.getTileRect(position, getPaddingRect(), m_cameraPosition, m_scale);
}

Position UIMinimap::getTilePosition(const Point& point) const
{
    return g_minimap.getTilePosition(point, getPaddingRect(), m_cameraPosition, m_scale);
}

bool UIMinimap::loadTile(const std::string& fileName, const char* what, BaseTile& tile) const
{
    const TexturePtr texture = g_textures.getTexture(fileName, false, TextureManager::DefaultMaxPixels);
    // The cache answers a file it cannot read with its empty texture, which would draw nothing.
    if(!texture || texture == g_textures.getEmptyTexture() || texture->getWidth() <= 0 || texture->getHeight() <= 0) {
        g_logger.warning(stdext::format("UIMinimap::%s: failed to load %s", what, fileName));
        return false;
    }
    // The tile is written only once the texture has proved usable, so a failed load leaves it as
    // it was. The size in pixels is also the size in squares.
    tile.texture = texture;
    tile.size = texture->getSize();
    return true;
}

void UIMinimap::addBaseTile(const std::string& fileName, int x, int y)
{
    BaseTile tile{nullptr, x, y, Size(), 1.0f};
    if(!loadTile(fileName, "addBaseTile", tile))
        return;
    const Rect area(x, y, tile.size.width(), tile.size.height());
    // The known area is the bounding box of the base pictures, including gaps between them. The
    // first picture must replace the empty rectangle instead of being merged with it. Pictures
    // over x 0..99 and 200..299 give 0..299.
    m_knownArea =
        m_baseTiles.empty()
            ? area
            : Rect(Point(std::min(m_knownArea.left(), area.left()), std::min(m_knownArea.top(), area.top())),
                   Point(std::max(m_knownArea.right(), area.right()), std::max(m_knownArea.bottom(), area.bottom())));
    m_baseTiles.push_back(std::move(tile));
}

void UIMinimap::addLabelTile(const std::string& fileName, int x, int y)
{
    BaseTile tile{nullptr, x, y, Size(), 1.0f};
    if(loadTile(fileName, "addLabelTile", tile))
        m_labelTiles.push_back(std::move(tile));
}

void UIMinimap::clearBaseTiles()
{
    // The known area comes from the base pictures alone, so it is reset with them; label pictures
    // stay.
    m_baseTiles.clear();
    m_knownArea = Rect();
}

UIMapAnchorLayoutPtr UIMinimap::mapAnchorLayout() const
{
    return UIMapAnchorLayoutPtr(dynamic_cast<UIMapAnchorLayout*>(getLayout().get()));
}

void UIMinimap::updateMapLayout()
{
    if(const UILayoutPtr layout = getLayout())
        layout->update();
}

void UIMinimap::anchorPosition(const UIWidgetPtr& widget, Fw::AnchorEdge anchoredEdge, const Position& position,
                               Fw::AnchorEdge hookedEdge)
{
    if(const UIMapAnchorLayoutPtr layout = mapAnchorLayout())
        layout->addPositionAnchor(widget, anchoredEdge, position, hookedEdge);
}

void UIMinimap::fillPosition(const UIWidgetPtr& widget, const Position& position)
{
    if(const UIMapAnchorLayoutPtr layout = mapAnchorLayout())
        layout->fillPosition(widget, position);
}

void UIMinimap::centerInPosition(const UIWidgetPtr& widget, const Position& position)
{
    if(const UIMapAnchorLayoutPtr layout = mapAnchorLayout())
        layout->centerInPosition(widget, position);
}

void UIMinimap::onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // The lines taken here count as known, so the style's check of misspelt keys passes them.
    applyStyleLines(styleNode, [this](const KRMLNodePtr& node) {
        // A zoom is tested against the limits in force when its line is handled: a zoom of 7
        // handled before a max-zoom of 8 meets the default limit of 5 and is refused.
        if(node->tag() == "zoom")
            setZoom(node->value<int>());
        else if(node->tag() == "max-zoom")
            setMaxZoom(node->value<int>());
        else if(node->tag() == "min-zoom")
            setMinZoom(node->value<int>());
        else
            return false;
        return true;
    });
}

void UIMinimap::onZoomChange(int zoom, int oldZoom)
{
    callLuaField("onZoomChange", zoom, oldZoom);
}

void UIMinimap::onCameraPositionChange(const Position& position, const Position& oldPosition)
{
    callLuaField("onCameraPositionChange", position, oldPosition);
}

void UIMinimap::drawSelf(Fw::DrawPane drawPane)
{
    UIWidget::drawSelf(drawPane);
    if(!(drawPane & Fw::ForegroundPane))
        return;
    const Rect padding = getPaddingRect();
    const bool surface = m_cameraPosition.z == SurfaceFloor;
    if(surface) {
        // The order sets what covers what: fill, known area, base pictures, the minimap itself,
        // then labels. Other floors get only the minimap.
        drawDefaultFill(padding);
        drawKnownArea(padding);
        if(!m_baseTiles.empty())
            drawTileSet(m_baseTiles, false);
    }
    g_minimap.draw(padding, m_cameraPosition, m_scale, getColor());
    if(surface && !m_labelTiles.empty())
        drawTileSet(m_labelTiles, true);
}

void UIMinimap::drawDefaultFill(const Rect& padding) const
{
    if(padding.isValid())
        fillRect(padding, DefaultFill);
}

Rect UIMinimap::screenRectOf(const Rect& squares, const Rect& padding, const Rect& map) const
{
    const Point off = g_minimap.centringOffset(padding, map, m_scale);
    const float startX = static_cast<float>(padding.left() - off.x);
    const float startY = static_cast<float>(padding.top() - off.y);
    // Rounding with floor goes the same way on both sides of zero, where a plain cast would turn
    // -0.5 into 0 and shift squares left of or above the origin.
    const auto edge = [this](int squaresIn, float start) {
        return static_cast<int>(std::floor(static_cast<float>(squaresIn) * m_scale + start));
    };
    const int x1 = edge(squares.left() - map.left(), startX);
    // The end is the start of the next square, so neighbouring parts meet without gap or overlap.
    // At scale 0.5 from start 10, square 2 alone gives 11..10, which has no pixel, while squares 2
    // and 3 together give 11..11.
    const int endX = edge(squares.right() + 1 - map.left(), startX);
    const int y1 = edge(squares.top() - map.top(), startY);
    const int endY = edge(squares.bottom() + 1 - map.top(), startY);
    return Rect(Point(x1, y1), Point(endX - 1, endY - 1));
}

void UIMinimap::drawKnownArea(const Rect& padding) const
{
    if(!m_knownArea.isValid() || !padding.isValid())
        return;
    const Rect map = g_minimap.calcMapRect(padding, m_cameraPosition, m_scale);
    // Cutting the area to the squares in view keeps the fill from spreading over the whole known
    // world when zoomed in.
    const Rect area = overlap(m_knownArea, map);
    if(!area.isValid())
        return;
    const Rect screen = screenRectOf(area, padding, map);
    if(screen.isValid())
        fillRect(screen, KnownAreaFill);
}

void UIMinimap::drawTileSet(std::vector<BaseTile>& tiles, bool fade)
{
    const Rect padding = getPaddingRect();
    if(!padding.isValid())
        return;
    const Rect map = g_minimap.calcMapRect(padding, m_cameraPosition, m_scale);
    const DrawQueuePtr queue = g_drawQueue;
    // Remembers where this set's items begin, so that the clip added at the end covers them and
    // nothing queued earlier.
    const std::size_t firstItem = queue ? queue->getItemCount() : 0;
    if(!queue) {
        // The direct path sets colour and clip on the painter, so this save must be matched by the
        // restore after the loop.
        g_painter->saveState();
        g_painter->setColor(Color::white);
        g_painter->setClipRect(padding);
    }
    const bool hovered = fade && hasState(Fw::HoverState);
    const Point mouse = hovered ? g_ui.getMousePosition() : Point();

    for(BaseTile& tile : tiles) {
        const Rect part = overlap(Rect(tile.x, tile.y, tile.size.width(), tile.size.height()), map);
        if(!part.isValid())
            continue;
        // The visible part moves from map squares to picture pixels by subtracting the picture's
        // origin: a picture at x 100 seen from square 110 on is read from pixel 10.
        const Rect source(Point(part.left() - tile.x, part.top() - tile.y),
                          Point(part.right() - tile.x, part.bottom() - tile.y));
        const Rect dest = screenRectOf(part, padding, map);
        if(!dest.isValid())
            continue;
        Color color = Color::white;
        if(fade) {
            const Rect near(Point(dest.left() - FadeMargin, dest.top() - FadeMargin),
                            Point(dest.right() + FadeMargin, dest.bottom() + FadeMargin));
            const float target = hovered && near.contains(mouse) ? FadedAlpha : 1.0f;
            // Each draw closes a fifth of the gap, so the fade's speed follows the draw rate: from
            // 1.0 towards 0.15 the opacity goes to 0.83, then 0.694. Pictures out of view are
            // skipped above and keep their opacity.
            tile.alpha += (target - tile.alpha) * FadeStep;
            // Steps that shrink with the gap would only creep towards the target, so the last bit
            // is closed at once.
            if(std::abs(target - tile.alpha) < FadeSnap)
                tile.alpha = target;
            // Rounds to the nearest of 255 steps for drawing, while the tile keeps the finer
            // value: 0.83 is drawn as 212 / 255.
            color = Color(1.0f, 1.0f, 1.0f, std::trunc(tile.alpha * 255.0f + 0.5f) / 255.0f);
            if(!queue)
                g_painter->setColor(color);
        }
        // Smoothing is used only when pictures are shrunk; at full size or enlarged their pixels
        // stay sharp. It is set on the texture itself, so it is renewed at each draw.
        tile.texture->setSmooth(m_scale < 1.0f);
        if(queue)
            queue->addItem<DrawQueueItemTexturedRect>(dest, tile.texture, source, color);
        else
            g_painter->drawTexturedRect(dest, tile.texture, source);
    }

    if(!queue) {
        g_painter->restoreSavedState();
        return;
    }
    // Edge squares may reach past the padding, so the queued items are clipped to it. When no
    // picture was in view there is no range to clip.
    if(queue->getItemCount() > firstItem)
        queue->addCondition<DrawQueueConditionClip>(firstItem, queue->getItemCount(), padding);
}
