/*
 * Holds the geometry and the camera of a map view and converts between widget, frame buffer and
 * map. updateGeometry derives tile size, draw dimension and view mode from the visible dimension;
 * calcFramebufferSource and getPosition work from those values, the latter also from the camera,
 * which is a followed creature or a fixed position. Changes that affect the visible tiles only
 * raise m_mustUpdateVisibleTilesCache and rebuild nothing here. The map pointer does not own its
 * map, so m_boundMap keeps a stream session's map alive while the view shows it.
 */
#include <client/effectsruntime/shadermanager.h>
#include <client/mapview/graphicsframebuffer.h>
#include <client/mapview/mapview.h>
#include <client/world/creature.h>
#include <client/world/localplayer.h>
#include <client/world/map.h>

#include <framework/core/logger.h>
#include <framework/graphics/framebufferkorin.h>
#include <framework/graphics/graphics.h>
#include <framework/util/stdext/format.h>

namespace {

// The tile sizes a view draws at, smallest first.
constexpr int TileSizes[] = {1, 2, 4, 8, 16, 32};
// The widest view: at one pixel a tile its draw dimension still fits the largest texture the graphics layer
// hands out. A run without a device, which has no texture limit, keeps to it as well.
constexpr int MaxVisibleDimension = Graphics::TextureSizeLimit - 3;

// A position the way the view builds them: x and y kept to 16 bits, the floor to 8.
Position wrapped(int x, int y, int z)
{
    // -1 wraps to 65535 in x and y, and to 255 as a floor.
    return Position(x & 0xFFFF, y & 0xFFFF, static_cast<std::int16_t>(z & 0xFF));
}

}

MapView::MapView() : m_frameBuffer(makeGraphicsFrameBuffer()), m_map(&g_map)
{
    const AwareRange range = g_map.getAwareRange();
    // The optimized size is the aware range at 32 pixels a tile: 8 tiles to the left and 9 to the
    // right make 18 with the centre, so 576 pixels.
    m_optimizedSize = Size((range.left + range.right + 1) * 32, (range.top + range.bottom + 1) * 32);
    updateGeometry(Size(DefaultVisibleWidth, DefaultVisibleHeight), m_optimizedSize);
    m_shader = g_shaders.getDefaultMapShader();
}

MapView::~MapView() = default;

// Works on locals and assigns the members only after a tile size is found, so a refused dimension
// leaves the old geometry whole.
void MapView::updateGeometry(const Size& visibleDimension, const Size& optimizedSize)
{
    // Three more tiles are drawn than are visible each way: 15 × 11 visible draws 18 × 14.
    const Size drawDimension = visibleDimension + Size(3, 3);
    const int maxTextureSize = g_graphics.getMaxTextureSize();
    int tileSize = 0;
    // Takes the smallest tile size at which the visible area exceeds the optimized size both ways,
    // or else the largest the texture limit allows. For an optimized size of 576 × 448, 37 × 29
    // tiles stop at 16 pixels (592 × 464), while 15 × 11 tiles never exceed it and end at 32.
    for(const int candidate : TileSizes) {
        const auto side = [&](int tiles) {
            return static_cast<int>(static_cast<float>(candidate) * static_cast<float>(tiles));
        };
        // Without a graphics device (a headless run) nothing is drawn, so no texture limit applies.
        if(maxTextureSize > 0 &&
           (side(drawDimension.width()) > maxTextureSize || side(drawDimension.height()) > maxTextureSize)) {
            // Not even one pixel a tile fits the texture. In later rounds the last size that did
            // fit is used.
            if(tileSize == 0) {
                g_logger.logFunc(Fw::LogError, "reached max zoom out", __PRETTY_FUNCTION__);
                return;
            }
            break;
        }
        tileSize = candidate;
        if(candidate * visibleDimension.width() > optimizedSize.width() &&
           candidate * visibleDimension.height() > optimizedSize.height())
            break;
    }

    ViewMode viewMode = m_viewMode;
    if(m_autoViewMode) {
        // Both tile size and area must qualify: 15 × 11 at 32 pixels is NearView, but 37 × 29 is
        // 1073 tiles, over 1024, and so at best MidView.
        const int area = visibleDimension.width() * visibleDimension.height();
        if(tileSize >= 32 && area <= 1024)
            viewMode = NearView;
        else if(tileSize >= 16 && area <= 4096)
            viewMode = MidView;
        else if(tileSize >= 8 && area <= 16384)
            viewMode = FarView;
        else
            viewMode = HugeFar;
        // The automatic mode decides the floors too, so a value given to setMultifloor lasts only
        // until the next geometry update.
        m_multifloor = viewMode == NearView || viewMode == MidView;
    }

    m_tileSize = tileSize;
    m_drawDimension = drawDimension;
    m_visibleDimension = visibleDimension;
    m_optimizedSize = optimizedSize;
    m_viewMode = viewMode;
    // The centre tile's index in the draw area, counted from 0: 18 × 14 gives 8 and 6.
    m_virtualCenterOffset = Point(static_cast<int>(static_cast<float>(drawDimension.width()) * 0.5f) - 1,
                                  static_cast<int>(static_cast<float>(drawDimension.height()) * 0.5f) - 1);
    m_visibleCenterOffset = m_virtualCenterOffset;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setVisibleDimension(const Size& dimension)
{
    if(dimension == m_visibleDimension)
        return;
    // An odd number of tiles leaves the camera's tile in the middle, as in 7 + 1 + 7 for 15.
    if(dimension.width() % 2 != 1 || dimension.height() % 2 != 1) {
        g_logger.logFunc(Fw::LogError, "visible dimension must be odd", __PRETTY_FUNCTION__);
        return;
    }
    // Only a side of 1 can fail here: zero is even, and a negative odd number leaves remainder -1
    // above.
    if(dimension.width() <= 2 || dimension.height() <= 2) {
        g_logger.logFunc(Fw::LogError, "reach max zoom in", __PRETTY_FUNCTION__);
        return;
    }
    if(dimension.width() > MaxVisibleDimension || dimension.height() > MaxVisibleDimension) {
        g_logger.logFunc(Fw::LogError, "reached max zoom out", __PRETTY_FUNCTION__);
        return;
    }
    updateGeometry(dimension, m_optimizedSize);
}

void MapView::setViewMode(ViewMode mode)
{
    if(mode < NearView || mode > HugeFar) {
        g_logger.logFunc(Fw::LogError, stdext::format("no view mode %d", static_cast<int>(mode)), __PRETTY_FUNCTION__);
        return;
    }
    // In automatic mode this choice holds only until the next geometry update picks again.
    m_viewMode = mode;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setAutoViewMode(bool enable)
{
    m_autoViewMode = enable;
    // Switching off recomputes nothing, so the last automatic mode stays in force.
    if(enable)
        updateGeometry(m_visibleDimension, m_optimizedSize);
}

void MapView::followCreature(const CreaturePtr& creature)
{
    m_follow = true;
    m_followingCreature = creature;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setCameraPosition(const Position& position)
{
    // Only the flag is cleared; the view still holds the creature it followed.
    m_follow = false;
    m_customCameraPosition = position;
    m_mustUpdateVisibleTilesCache = true;
}

Position MapView::getCameraPosition() const
{
    if(isFollowingCreature())
        return m_followingCreature->getPosition();
    return m_customCameraPosition;
}

Point MapView::getMoveOffset(float scale) const
{
    // While following, the creature's walk offset takes the place of m_moveOffset. Scaling cuts
    // toward zero: -5 at 0.5 gives -2.
    const Point offset = isFollowingCreature() ? m_followingCreature->getWalkOffset() : m_moveOffset;
    return Point(static_cast<int>(static_cast<float>(offset.x) * scale),
                 static_cast<int>(static_cast<float>(offset.y) * scale));
}

Rect MapView::calcFramebufferSource(const Size& destSize) const
{
    // With three extra tiles this comes to one tile each way, the border before the first visible
    // tile.
    Point offset(
        static_cast<int>(static_cast<float>(m_drawDimension.width() - m_visibleDimension.width() - 1) * 0.5f) *
            m_tileSize,
        static_cast<int>(static_cast<float>(m_drawDimension.height() - m_visibleDimension.height() - 1) * 0.5f) *
            m_tileSize);
    Size size(m_visibleDimension.width() * m_tileSize, m_visibleDimension.height() * m_tileSize);
    // An empty destination has no aspect ratio and would divide by zero below, so it gets the
    // whole visible area.
    if(destSize.width() == 0 || destSize.height() == 0)
        return Rect(offset, size);
    // Crops the visible area evenly to the destination's shape. From 480 × 352, a destination of
    // 800 × 600 keeps a width of 469 and moves 5 pixels right; one of 1000 × 400 keeps a height of
    // 192 and moves 80 down.
    const int fitWidth = size.height() * destSize.width() / destSize.height();
    if(size.width() >= fitWidth) {
        offset.x += (size.width() - fitWidth) / 2;
        size.setWidth(fitWidth);
    } else {
        const int fitHeight = destSize.height() * size.width() / destSize.width();
        offset.y += (size.height() - fitHeight) / 2;
        size.setHeight(fitHeight);
    }
    return Rect(offset, size);
}

Position MapView::getPosition(const Point& point, const Size& mapSize) const
{
    const Position camera = getCameraPosition();
    if(!camera.isValid())
        return Position();
    const Rect src = calcFramebufferSource(mapSize);
    // The point is scaled from the widget to the cropped source, then divided into tiles of the
    // draw area.
    const float sh = static_cast<float>(src.width()) / static_cast<float>(mapSize.width());
    const float sv = static_cast<float>(src.height()) / static_cast<float>(mapSize.height());
    const int fx = static_cast<int>(sh * static_cast<float>(point.x)) + src.left();
    const int fy = static_cast<int>(sv * static_cast<float>(point.y)) + src.top();
    const int cx = static_cast<int>(static_cast<float>(fx) / static_cast<float>(m_tileSize));
    const int cy = static_cast<int>(static_cast<float>(fy) / static_cast<float>(m_tileSize));
    // For 15 × 11 visible tiles this is camera.x + cx - 8 and camera.y + cy - 6, so column 8 and
    // row 6 of the draw area are the camera's own tile.
    const int x = camera.x + cx + m_visibleCenterOffset.x - m_drawDimension.width() + 2;
    const int y = camera.y + cy + m_visibleCenterOffset.y - m_drawDimension.height() + 2;
    // A point off the map in either direction has no position: it must not wrap to the far edge.
    if(x < 0 || x > 65534 || y < 0 || y > 65534)
        return Position();
    return wrapped(x, y, camera.z);
}

void MapView::onTileUpdate(const Position&)
{
    // The position is ignored: a change on any tile marks the whole cache.
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::onMapCenterChange(const Position&)
{
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setMap(Map* map)
{
    if(!map)
        map = &g_map;
    if(map == m_map)
        return;
    // The view leaves the old map before it joins the new one, so it is registered with one map at
    // a time.
    m_map->removeMapView(this);
    m_map = map;
    m_map->addMapView(this);
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::bindStreamSession(const StreamSessionPtr& session)
{
    if(!session || !session->getMap()) {
        g_logger.warning("[stream] MapView::bindStreamSession: null session \u2014 falling back to unbind");
        unbindStreamSession();
        return;
    }
    // The view holds the session's map until it is unbound: closing the session must not free it under us.
    const std::shared_ptr<Map> map = session->getMap();
    setMap(map.get());
    // Stored only after setMap, which still calls the previous map to remove the view; m_boundMap
    // may be that map's last holder.
    m_boundMap = map;
    if(const LocalPlayerPtr player = session->getLocalPlayer())
        followCreature(player);
    else
        g_logger.warning(stdext::format(
            "[stream] MapView::bindStreamSession: session %d has null LocalPlayer \u2014 camera will be uninitialised",
            session->getSessionId()));
}

void MapView::unbindStreamSession()
{
    // The switch comes before the release for the same reason. The camera's follow state is left
    // as it is.
    setMap(&g_map);
    m_boundMap.reset();
}

void MapView::lockFirstVisibleFloor(int floor)
{
    m_lockedFirstVisibleFloor = floor;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::unlockFirstVisibleFloor()
{
    // -1 stands for no lock, so lockFirstVisibleFloor(-1) does the same.
    m_lockedFirstVisibleFloor = -1;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setAnimated(bool animated)
{
    m_animated = animated;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setMultifloor(bool multifloor)
{
    m_multifloor = multifloor;
    m_mustUpdateVisibleTilesCache = true;
}

void MapView::setDrawFlags(Krc::DrawFlags flags)
{
    m_drawFlags = flags;
    m_mustUpdateVisibleTilesCache = true;
}

Size MapView::getFrameBufferSize() const
{
    // 18 × 14 draw tiles at 32 pixels need 576 × 448.
    return Size(static_cast<int>(static_cast<float>(m_drawDimension.width()) * static_cast<float>(m_tileSize)),
                static_cast<int>(static_cast<float>(m_drawDimension.height()) * static_cast<float>(m_tileSize)));
}
