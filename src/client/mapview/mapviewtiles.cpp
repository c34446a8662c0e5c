// The floors a map view can see from its camera and the tiles it keeps for drawing them.
#include <client/mapview/mapview.h>
#include <client/world/map.h>
#include <client/world/tile.h>

#include <algorithm>

namespace {

// The far view's walk, kept between rebuilds and shared by every view.
std::vector<Point> g_spiral;

// The first two cache lines of an object.
template <typename T> void prefetchObject(const T* object)
{
    __builtin_prefetch(object);
    __builtin_prefetch(reinterpret_cast<const char*>(object) + 64);
}

bool inMap(int x, int y, int z)
{
    return x >= 0 && x <= 65535 && y >= 0 && y <= 65535 && z >= 0 && z <= 15;
}

// Puts tile at place count of a floor's list, which is written over in place: a rebuild that finds the tiles of
// the last one, as after a change on a tile or a camera set to where it was, leaves their counts alone.
[[gnu::always_inline]] inline void keepAt(std::vector<TilePtr>& floor, std::size_t& count, const TilePtr& tile)
{
    if(count == floor.size())
        floor.push_back(tile);
    else if(floor[count] != tile)
        floor[count] = tile;
    ++count;
}

}

int MapView::calcFirstVisibleFloor() const
{
    if(m_lockedFirstVisibleFloor != -1)
        return std::clamp(m_lockedFirstVisibleFloor, 0, Map::MaxFloor);
    const Position camera = getCameraPosition();
    if(!camera.isValid())
        return Map::SeaFloor;
    if(!m_multifloor)
        return std::clamp<int>(camera.z, 0, Map::MaxFloor);

    const int z = camera.z;
    int first = z <= Map::SeaFloor ? 0 : std::max(z - Map::AwareUndergroundFloorRange, Map::SeaFloor + 1);
    for(int dx = -1; dx <= 1 && first < z; ++dx) {
        for(int dy = -1; dy <= 1 && first < z; ++dy) {
            const Position pos(camera.x + dx, camera.y + dy, camera.z);
            const bool isCamera = dx == 0 && dy == 0;
            const bool orthogonal = std::abs(dx) != std::abs(dy);
            if(!isCamera && !(orthogonal && m_map->isLookPossible(pos)))
                continue;
            const bool lookPossible = m_map->isLookPossible(pos);
            Position covering = pos;
            Position upper = pos;
            for(;;) {
                if(!inMap(covering.x + 1, covering.y + 1, covering.z - 1))
                    break;
                covering = Position(covering.x + 1, covering.y + 1, static_cast<std::int16_t>(covering.z - 1));
                if(upper.z - 1 < 0)
                    break;
                upper = Position(upper.x, upper.y, static_cast<std::int16_t>(upper.z - 1));
                if(upper.z < first)
                    break;
                const TilePtr& upperTile = m_map->getTile(upper);
                if(upperTile && upperTile->limitsFloorsView(!lookPossible)) {
                    first = upper.z + 1;
                    break;
                }
                const TilePtr& coveringTile = m_map->getTile(covering);
                if(coveringTile && coveringTile->limitsFloorsView(lookPossible)) {
                    first = covering.z + 1;
                    break;
                }
            }
        }
    }
    return std::clamp(first, 0, Map::MaxFloor);
}

int MapView::calcLastVisibleFloor() const
{
    if(!m_multifloor)
        return calcFirstVisibleFloor();
    const Position camera = getCameraPosition();
    int z = !camera.isValid() || camera.z <= Map::SeaFloor ? Map::SeaFloor : camera.z + Map::AwareUndergroundFloorRange;
    if(m_lockedFirstVisibleFloor != -1)
        z = std::max(z, m_lockedFirstVisibleFloor);
    return std::min(z, Map::MaxFloor);
}

std::vector<Point> MapView::spiralOrder(const Size& drawDimension)
{
    const int width = drawDimension.width();
    const int height = drawDimension.height();
    std::vector<Point> order;
    int tx = width / 2 - 2;
    int ty = height / 2 - 2;
    order.emplace_back(tx + 1, ty + 1);
    const auto emit = [&](int x1, int x2, int y1, int y2) {
        for(int x = std::max(x1, 0); x <= std::min(x2, width - 1); ++x)
            for(int y = std::max(y1, 0); y <= std::min(y2, height - 1); ++y)
                order.emplace_back(x, y);
    };
    for(int s = 1; tx >= 0 || ty >= 0; ++s, --tx, --ty) {
        const int q = 2 * s;
        emit(tx, tx + q - 1, ty, ty);
        emit(tx + q, tx + q, ty, ty + q - 1);
        emit(tx + 1, tx + q, ty + q, ty + q);
        emit(tx, tx, ty + 1, ty + q);
    }
    return order;
}

bool MapView::fillCoverGrid(const Position& camera)
{
    // A floor's cell (ix, iy) is the tile the cache would take there; looking up from it, the cell of the same
    // index on each floor above is the tile diagonally above it. The diagonal walk reaches one row below the draw
    // area; the grid holds one more column and row on the low side, for the three neighbours the cover rule also
    // reads. Near the map's edges the positions stop lining up: there every tile asks the map instead.
    const int first = m_cachedFirstVisibleFloor;
    const int last = m_cachedLastVisibleFloor;
    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    const int left = camera.x - m_virtualCenterOffset.x;
    const int top = camera.y - m_virtualCenterOffset.y;
    if(width < 1 || height < 1 || !inMap(left - 1 + camera.z - last, top - 1 + camera.z - last, last) ||
       !inMap(left + width - 1 + camera.z - first, top + height + camera.z - first, first))
        return false;

    m_coverLeft = left;
    m_coverTop = top;
    m_coverCameraFloor = camera.z;
    const int columns = width + 1;
    const int cells = columns * (height + 2);
    const std::size_t total = static_cast<std::size_t>(last - first + 1) * cells;
    m_coverTiles.resize(total);
    m_coverFlags.assign(total, 0);
    m_coverKeep.resize(total);
    m_coverOpaque.resize(static_cast<std::size_t>(cells));
    m_coverGround.resize(static_cast<std::size_t>(cells));
    for(int z = first; z <= last; ++z) {
        const std::size_t floorCells = static_cast<std::size_t>(z - first) * cells;
        const int k = camera.z - z;
        const TilePtr** floorTiles = m_coverTiles.data() + floorCells;
        // The floor's tiles are asked for a row of hundreds at a time, after the memory of all of them was
        // requested: one cell after the other, every cell would wait for its tile. What they cover comes from
        // each tile's summary of its stack.
        for(int iy = -1; iy <= height; ++iy) {
            const TilePtr** row = floorTiles + (iy + 1) * columns;
            m_map->getTileRow(Position(left - 1 + k, top + iy + k, static_cast<std::int16_t>(z)), columns, row);
            for(int cell = 0; cell < columns; ++cell)
                if(const TilePtr& tile = *row[cell])
                    prefetchObject(tile.get());
        }
        if(z == last) {
            keepFloorCells(floorCells);
            break;
        }
        for(int cell = 0; cell < cells; ++cell) {
            bool opaque = false;
            bool ground = false;
            if(const TilePtr& tile = *floorTiles[cell])
                tile->coverFacts(opaque, ground);
            m_coverOpaque[cell] = opaque ? 1 : 0;
            m_coverGround[cell] = ground ? 1 : 0;
        }
        // The floors above this one are done: what the cache keeps of it is known, and its tiles are at hand.
        keepFloorCells(floorCells);
        // What this floor covers joins what the floors above it cover, for every floor below.
        const std::size_t below = floorCells + cells;
        for(int iy = 0; iy <= height; ++iy)
            for(int ix = 0; ix < width; ++ix) {
                const int cell = (iy + 1) * columns + ix + 1;
                std::uint8_t cover = m_coverFlags[floorCells + cell];
                if(m_coverGround[cell])
                    cover |= GroundAbove;
                if(m_coverOpaque[cell]) {
                    cover |= CoveredAbove;
                    if(m_coverOpaque[cell - 1] && m_coverOpaque[cell - columns] && m_coverOpaque[cell - columns - 1])
                        cover |= CoveredAround;
                }
                m_coverFlags[below + cell] = cover;
            }
    }
    return true;
}

void MapView::keepFloorCells(std::size_t floorCells)
{
    // The cells the cache walks: the draw area and the row below it.
    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    const int columns = width + 1;
    for(int iy = 0; iy <= height; ++iy)
        for(int ix = 0; ix < width; ++ix) {
            const std::size_t cell = floorCells + static_cast<std::size_t>((iy + 1) * columns + ix + 1);
            const TilePtr& tile = *m_coverTiles[cell];
            std::uint8_t keep = 0;
            if(tile) {
                const std::uint8_t cover = m_coverFlags[cell];
                const bool covered =
                    (cover & CoveredAround) != 0 || ((cover & CoveredAbove) != 0 && tile->isSingleDimension());
                keep = !tile->isDrawable() || (covered && !tile->hasOverhangingEffects()) ? TileHidden : TileKept;
            }
            m_coverKeep[cell] = keep;
        }
}

bool MapView::isCoveredAbove(const Position& position) const
{
    const int first = m_cachedFirstVisibleFloor;
    const int z = position.z;
    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    const int k = m_coverCameraFloor - z;
    const int ix = position.x - k - m_coverLeft;
    const int iy = position.y - k - m_coverTop;
    // The grid joins the floors above over the draw area and the row below it.
    if(!m_coverGridFresh || z < first || z > m_cachedLastVisibleFloor || ix < 0 || ix >= width || iy < 0 || iy > height)
        return m_map->isCovered(position, first);
    const std::size_t cells = static_cast<std::size_t>(width + 1) * static_cast<std::size_t>(height + 2);
    const std::size_t cell = static_cast<std::size_t>((iy + 1) * (width + 1) + ix + 1);
    return (m_coverFlags[static_cast<std::size_t>(z - first) * cells + cell] & GroundAbove) != 0;
}

void MapView::updateVisibleTilesCache()
{
    m_cachedFirstVisibleFloor = calcFirstVisibleFloor();
    m_cachedLastVisibleFloor = std::max(m_cachedFirstVisibleFloor, calcLastVisibleFloor());
    m_cachedFloorVisibleCreatures.clear();
    m_mustCleanFramebuffer = true;
    m_mustDrawVisibleTilesCache = true;
    m_mustUpdateVisibleTilesCache = false;

    const Position camera = getCameraPosition();
    m_coverGridFresh = false;
    if(!camera.isValid()) {
        for(auto& floor : m_cachedVisibleTiles)
            floor.clear();
        return;
    }
    // The tiles kept so far on each floor.
    std::array<std::size_t, MaxFloors> kept{};
    const auto keep = [&](int z, const TilePtr& tile) { keepAt(m_cachedVisibleTiles[z], kept[z], tile); };

    const auto tilePosition = [&](int ix, int iy, int iz) {
        Position p(camera.x + ix - m_virtualCenterOffset.x, camera.y + iy - m_virtualCenterOffset.y, camera.z);
        const int k = camera.z - iz;
        if(inMap(p.x + k, p.y + k, iz))
            p = Position(p.x + k, p.y + k, static_cast<std::int16_t>(iz));
        return p;
    };

    const int width = m_drawDimension.width();
    const int height = m_drawDimension.height();
    if(m_viewMode == HugeFar) {
        g_spiral = spiralOrder(m_drawDimension);
        for(int iz = m_cachedLastVisibleFloor; iz >= m_cachedFirstVisibleFloor; --iz) {
            for(const Point& cell : g_spiral) {
                const Position p = tilePosition(cell.x, cell.y, iz);
                const TilePtr& tile = m_map->getTile(p);
                if(tile && tile->isDrawable())
                    keep(p.z, tile);
            }
        }
    } else if(fillCoverGrid(camera)) {
        m_coverGridFresh = true;
        // Each floor's cells in the diagonal order, taking the tiles the grid keeps.
        if(m_diagonalCellsDimension != m_drawDimension) {
            m_diagonalCells.clear();
            for(int d = 0; d <= width + height - 2; ++d)
                for(int ix = std::max(d - height, 0), iy = d - ix; iy >= 0 && ix < width; ++ix, --iy)
                    m_diagonalCells.push_back(static_cast<std::uint32_t>((iy + 1) * (width + 1) + ix + 1));
            m_diagonalCellsDimension = m_drawDimension;
        }
        const int cells = (width + 1) * (height + 2);
        for(int iz = m_cachedLastVisibleFloor; iz >= m_cachedFirstVisibleFloor; --iz) {
            const std::size_t floorCells = static_cast<std::size_t>(iz - m_cachedFirstVisibleFloor) * cells;
            const std::uint8_t* states = m_coverKeep.data() + floorCells;
            const TilePtr* const* tiles = m_coverTiles.data() + floorCells;
            std::vector<TilePtr>& floor = m_cachedVisibleTiles[iz];
            std::size_t& count = kept[iz];
            for(const std::uint32_t cell : m_diagonalCells)
                if(states[cell] == TileKept)
                    keepAt(floor, count, *tiles[cell]);
        }
    } else {
        for(int iz = m_cachedLastVisibleFloor; iz >= m_cachedFirstVisibleFloor; --iz) {
            for(int d = 0; d <= width + height - 2; ++d) {
                for(int ix = std::max(d - height, 0), iy = d - ix; iy >= 0 && ix < width; ++ix, --iy) {
                    const Position p = tilePosition(ix, iy, iz);
                    const TilePtr& tile = m_map->getTile(p);
                    if(!tile || !tile->isDrawable() ||
                       (m_map->isCompletelyCovered(p, m_cachedFirstVisibleFloor) && !tile->hasOverhangingEffects()))
                        continue;
                    keep(p.z, tile);
                }
            }
        }
    }
    for(std::size_t z = 0; z < kept.size(); ++z)
        m_cachedVisibleTiles[z].resize(kept[z]);

    if(m_viewMode == NearView)
        m_cachedFloorVisibleCreatures = m_map->getSpectatorsInRangeEx(
            camera, false, m_visibleDimension.width() / 2, m_visibleDimension.width() / 2 + 1,
            m_visibleDimension.height() / 2, m_visibleDimension.height() / 2 + 1);
}
