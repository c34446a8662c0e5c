/*
 * Turns the widget's geometry and zoom into a map rectangle and a visible dimension for the view,
 * and maps screen points back to tiles. updateMapSize and updateVisibleDimension each end by
 * calling the other, but on opposite values of m_keepAspectRatio, so a change runs through both at
 * most once and never loops. With the ratio kept, the visible dimension shapes the rectangle; with
 * it free, the rectangle fills the widget and can shape the dimension. Drawing puts the frame in
 * the foreground pass and the world in the background pass.
 */
#include <client/mapview/uimap.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <framework/document/krmlnode.h>
#include <framework/graphics/coordsbuffer.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/painter.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// Tiles across for a zoom times a ratio, kept inside int: anything past a view's widest is refused by the
// view itself.
int tilesAcross(float tiles)
{
    // Clamped while still a float, since converting a float outside the range of int is undefined.
    return static_cast<int>(std::clamp(tiles, -1048576.0f, 1048576.0f));
}

int toInt(int64_t value)
{
    // Holds at the limits of int instead of wrapping round.
    return static_cast<int>(
        std::clamp<int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

UIMap::UIMap() : m_mapView(new MapView)
{
    // Zoom and ratio start from the view's own dimension, so all three agree before the first
    // layout.
    m_zoom = m_mapView->getVisibleDimension().height();
    m_aspectRatio = static_cast<float>(m_mapView->getVisibleDimension().width()) /
                    static_cast<float>(m_mapView->getVisibleDimension().height());
    m_mapRect = Rect(0, 0, 1, 1);
    setDraggable(true);
    // The map is given a plain pointer, so the destructor has to take the view out again.
    g_map.addMapView(m_mapView.get());
}

UIMap::~UIMap()
{
    // Must come before the member m_mapView is released, or the map could be left with a dangling
    // pointer.
    m_mapView->getMap()->removeMapView(m_mapView.get());
}

void UIMap::drawSelf(Fw::DrawPane drawPane)
{
    UIWidget::drawSelf(drawPane);
    if(drawPane & Fw::ForegroundPane) {
        // One pixel larger on each side, so the frame surrounds the world without covering its
        // edge.
        const Rect frame(Point(m_mapRect.left() - 1, m_mapRect.top() - 1),
                         Point(m_mapRect.right() + 1, m_mapRect.bottom() + 1));
        if(g_drawQueue) {
            if(frame.isValid()) {
                CoordsBuffer buffer;
                buffer.addBoudingRect(frame, 1);
                g_drawQueue->addFillCoords(buffer, Color::black);
            }
        } else {
            g_painter->setColor(Color::black);
            g_painter->drawBoundingRect(frame, 1);
        }
        // Needed only when the panes are drawn in separate passes. With BothPanes the world is
        // drawn over this area further down in the same call.
        if(drawPane != Fw::BothPanes) {
            g_painter->setColor(Color::alpha);
            g_painter->drawFilledRect(m_mapRect);
        }
    }
    if(drawPane & Fw::BackgroundPane) {
        if(g_mapBundleSink && g_drawQueue) {
            // Each bundle pushed to the sink has its own mark in the queue, added first.
            g_drawQueue->addSegmentMark();
            const auto bundle = std::make_shared<MapRenderBundle>();
            // The draw function below captures a plain pointer; this reference keeps the view
            // alive until the bundle is gone, even if the widget is destroyed before the replay.
            bundle->view = m_mapView;
            MapView* view = m_mapView.get();
            bundle->draw = [view](MapRenderBundle& recorded) { view->executeBundle(recorded); };
            // The view is recorded now, on the logic thread; executeBundle runs only when the
            // bundle is replayed.
            m_mapView->buildBundle(m_mapRect, *bundle);
            g_mapBundleSink->push_back(bundle);
        } else {
            g_painter->setColor(Color::white);
            m_mapView->draw(m_mapRect);
        }
    }
}

bool UIMap::setZoom(int zoom)
{
    // With the default limits a zoom of 1 becomes 3 and 600 becomes 513. The upper limit is
    // applied last, so it wins if the two cross.
    if(zoom < m_maxZoomIn)
        zoom = m_maxZoomIn;
    if(zoom > m_maxZoomOut)
        zoom = m_maxZoomOut;
    m_zoom = zoom;
    updateVisibleDimension();
    return false;
}

bool UIMap::zoomIn()
{
    // Two tiles at a time, or one where two would pass the limit: with a limit of 3, zoom 4 goes
    // to 3, and from 3 the call changes nothing and returns false.
    int step = 2;
    if(m_zoom - step < m_maxZoomIn)
        step = 1;
    if(m_zoom - step < m_maxZoomIn)
        return false;
    m_zoom -= step;
    updateVisibleDimension();
    return true;
}

bool UIMap::zoomOut()
{
    int step = 2;
    // As in zoomIn, the last step may be single: with a limit of 513, zoom 512 goes to 513.
    if(m_zoom + step > m_maxZoomOut)
        step = 1;
    if(m_zoom + step > m_maxZoomOut)
        return false;
    m_zoom += step;
    updateVisibleDimension();
    return true;
}

void UIMap::setVisibleDimension(const Size& visibleDimension)
{
    m_mapView->setVisibleDimension(visibleDimension);
    // A dimension the view refused leaves the ratio as it was.
    if(m_mapView->getVisibleDimension() != visibleDimension)
        return;
    m_aspectRatio = static_cast<float>(visibleDimension.width()) / static_cast<float>(visibleDimension.height());
    // A free ratio needs no new layout here, as the rectangle then fills the widget whatever the
    // ratio.
    if(m_keepAspectRatio)
        updateMapSize();
}

void UIMap::setKeepAspectRatio(bool enable)
{
    m_keepAspectRatio = enable;
    if(enable) {
        // Locks the shape the view shows at this moment, and has to be read before updateMapSize
        // uses the ratio.
        const Size dimension = m_mapView->getVisibleDimension();
        m_aspectRatio = static_cast<float>(dimension.width()) / static_cast<float>(dimension.height());
    }
    updateMapSize();
}

void UIMap::setLimitVisibleRange(bool limit)
{
    m_limitVisibleRange = limit;
    updateVisibleDimension();
}

Position UIMap::getPosition(const Point& point) const
{
    // A point outside the map rectangle gives a default position, which getTile tests with
    // isValid.
    if(!m_mapRect.contains(point))
        return Position();
    return m_mapView->getPosition(point - m_mapRect.topLeft(), m_mapRect.size());
}

TilePtr UIMap::getTile(const Point& point) const
{
    Position p = getPosition(point);
    if(!p.isValid())
        return nullptr;
    const int first = m_mapView->getCachedFirstVisibleFloor();
    const int last = m_mapView->getCachedLastVisibleFloor();
    const auto inMap = [](int x, int y, int z) {
        return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 && z <= 15;
    };
    // The same spot on the screen lies one tile further along x and y for each floor up. From
    // (100, 100, 7) with first floor 5, n is 2 and the search starts at (102, 102, 5), then goes
    // through (101, 101, 6) back to (100, 100, 7).
    const int n = p.z - first;
    if(inMap(p.x + n, p.y + n, first))
        p = Position(p.x + n, p.y + n, static_cast<std::int16_t>(first));
    if(last < first)
        return nullptr;
    Map* map = m_mapView->getMap();
    for(int z = first; z <= last; ++z) {
        const TilePtr& tile = map->getTile(p);
        // Floors are tried from the uppermost down, so a clickable tile hides those beneath it.
        if(tile && tile->isClickable())
            return tile;
        if(inMap(p.x - 1, p.y - 1, p.z + 1))
            p = Position(p.x - 1, p.y - 1, static_cast<std::int16_t>(p.z + 1));
    }
    return nullptr;
}

bool UIMap::saveThumbnail(const std::string& name, int width, int height)
{
    if(width <= 0)
        width = ThumbnailDefaultWidth;
    if(height <= 0)
        height = ThumbnailDefaultHeight;
    // The cap comes after the defaults: a width of 0 gives 256, and 10000 gives 4096.
    return m_mapView->saveThumbnail(name, std::min(width, ThumbnailMaxSide), std::min(height, ThumbnailMaxSide));
}

void UIMap::setAddLightMethod(bool add)
{
    if(const LightViewPtr& lightView = m_mapView->getLightView())
        lightView->setBlendEquation(add ? Painter::BlendEquationAdd : Painter::BlendEquationMax);
}

void UIMap::onStyleApply(const std::string& styleName, const KRMLNodePtr& styleNode)
{
    UIWidget::onStyleApply(styleName, styleNode);
    // The lines taken here count as known, so the style's check of misspelt keys passes them.
    applyStyleLines(styleNode, [this](const KRMLNodePtr& node) {
        if(node->tag() == "multifloor")
            setMultifloor(node->value<bool>());
        else if(node->tag() == "auto-view-mode")
            setAutoViewMode(node->value<bool>());
        else if(node->tag() == "draw-texts")
            setDrawTexts(node->value<bool>());
        else if(node->tag() == "draw-lights")
            setDrawLights(node->value<bool>());
        else if(node->tag() == "animated")
            setAnimated(node->value<bool>());
        else
            return false;
        // Reached only by a line that was taken; the false above leaves the node to the check.
        return true;
    });
}

void UIMap::onGeometryChange(const Rect& oldRect, const Rect& newRect)
{
    UIWidget::onGeometryChange(oldRect, newRect);
    updateMapSize();
}

void UIMap::updateMapSize()
{
    const Rect padding = getPaddingRect();
    // Two pixels less each way leave room for the one-pixel frame on both sides.
    const Size available(padding.width() - 2, padding.height() - 2);
    const Point center((padding.left() + padding.right()) / 2, (padding.top() + padding.bottom()) / 2);
    Size size = available;
    if(m_keepAspectRatio) {
        // In 64 bits: zoom and widget size are whatever Lua set, and their products pass 32 bits.
        const int64_t r = tilesAcross(static_cast<float>(m_zoom) * m_aspectRatio);
        // Both are divisors below. If either is 0 the rectangle takes all the available space.
        if(r != 0 && m_zoom != 0) {
            // The full height is tried first, and the width limits it if that is too wide. With
            // zoom 10 and ratio 1.5, r is 15: 800 by 440 pixels gives w = 660 and a size of 660 by
            // 440, while 600 by 440 gives 600 by 400.
            const int64_t w = r * available.height() / m_zoom;
            size = available.width() < w ? Size(available.width(), toInt(m_zoom * int64_t{available.width()} / r))
                                         : Size(toInt(w), available.height());
        }
    }
    // Edges are inclusive: a width of 5 about centre 10 runs from 8 to 12.
    const Point topLeft(center.x - (size.width() - 1) / 2, center.y - (size.height() - 1) / 2);
    m_mapRect = Rect(topLeft, Point(topLeft.x + size.width() - 1, topLeft.y + size.height() - 1));
    m_mapView->optimizeForSize(size);
    // A free ratio follows the new shape of the rectangle. With the ratio kept,
    // updateVisibleDimension calls this method instead, and calling back would never end.
    if(!m_keepAspectRatio)
        updateVisibleDimension();
}

void UIMap::updateVisibleDimension()
{
    float ratio = m_aspectRatio;
    // The rectangle's own shape counts only when the range is not limited and the ratio is free;
    // otherwise the stored ratio holds. The validity test keeps an empty rectangle out of the
    // division.
    if(!m_limitVisibleRange && !m_keepAspectRatio && m_mapRect.isValid())
        ratio = static_cast<float>(m_mapRect.width()) / static_cast<float>(m_mapRect.height());
    int height = m_zoom;
    // Height and width are both made odd, which leaves a middle tile. Zoom 12 with ratio 1.5 gives
    // 13 high and 18, then 19, wide; the width comes from the zoom, not from the rounded height.
    if(height % 2 == 0)
        ++height;
    int width = tilesAcross(static_cast<float>(m_zoom) * ratio);
    if(width % 2 == 0)
        ++width;
    m_mapView->setVisibleDimension(Size(width, height));
    if(m_keepAspectRatio)
        updateMapSize();
}
