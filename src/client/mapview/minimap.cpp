/*
 * Remembers map squares in 64 × 64 blocks per floor and draws them as scaled pictures around a
 * centre. Tile changes become small entries that are stored in their block, which is created on
 * the first write, and a changed colour only marks the block's picture as outdated. Drawing
 * rebuilds the outdated pictures of the blocks it meets, so a burst of changes costs one rebuild
 * per block. Drawing and the conversions between screen and squares share one map rectangle and
 * one centring offset, and must keep doing so for a click to hit the square seen there.
 */
#include <client/mapview/minimap.h>

#include <client/appearance/thingtypemanager.h>
#include <client/world/tile.h>

#include <framework/core/logger.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueuecondition.h>
#include <framework/graphics/drawqueueitem.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/texturekorin.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

Minimap g_minimap;

namespace {

// The answer for a square whose block does not exist, so that lookups need not create one.
const MinimapTile nulltile;

// Appearance flags a tile reads for walking and route search, and the speed of a tile without a ground.
constexpr auto attrNotWalkable = static_cast<ThingAttr>(12);
constexpr auto attrNotPathable = static_cast<ThingAttr>(15);
constexpr int noGroundSpeed = 100;

// Packs a speed into one byte in steps of ten, rounding up so that a positive speed is not stored
// as 0: 150 gives 15 and 151 gives 16. Speeds above 2550 are held at 255, negative ones at 0.
std::uint8_t speedInTens(int groundSpeed)
{
    const float speed = std::ceil(static_cast<float>(groundSpeed) / 10.0f);
    return static_cast<std::uint8_t>(std::clamp(speed, 0.0f, 255.0f));
}

// Float to int, truncating toward zero; values past what a screen coordinate can be are held at the edge so
// that extreme scales cannot overflow the conversion.
int truncated(double value)
{
    constexpr double Limit = 1 << 30;
    // NaN passes through a clamp unchanged, and converting it to int is undefined, so it is caught
    // first.
    if(std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, -Limit, Limit));
}

// Expects coordinates in 0..65535: the column is then at most 1023 and cannot spill into the next
// row's keys. Square (130, 70) lies in column 2 of row 1, key 1026.
std::uint32_t blockKey(int x, int y)
{
    return static_cast<std::uint32_t>((y / MinimapBlock::Side) * 1024 + x / MinimapBlock::Side);
}

// Pixel of a colour byte: the colour cube for 0..215, transparent for 255, opaque black for the rest.
void putColor(std::uint8_t* pixel, std::uint8_t color)
{
    if(color == 255) {
        std::fill(pixel, pixel + 4, std::uint8_t(0));
        return;
    }
    if(color >= 216)
        color = 0;
    // Each channel is a base 6 digit times 51. Colour 40 has the digits 1, 0 and 4, which gives
    // 51, 0, 204.
    pixel[0] = static_cast<std::uint8_t>(color / 36 * 51);
    pixel[1] = static_cast<std::uint8_t>(color / 6 % 6 * 51);
    pixel[2] = static_cast<std::uint8_t>(color % 6 * 51);
    pixel[3] = 255;
}

}

void MinimapBlock::updateTile(int x, int y, const MinimapTile& tile)
{
    // World coordinates are fine here, since the index takes them modulo the block side. A change
    // of flags or speed alone leaves the picture valid.
    MinimapTile& stored = getTile(x, y);
    if(stored.color != tile.color)
        m_textureDirty = true;
    stored = tile;
}

void MinimapBlock::clean()
{
    m_tiles.fill(MinimapTile());
    m_texture = nullptr;
    m_textureDirty = false;
}

void MinimapBlock::update()
{
    if(!m_textureDirty)
        return;
    // Cleared before the early return below, so a block without colours is not scanned again until
    // something changes.
    m_textureDirty = false;
    const bool coloured =
        std::any_of(m_tiles.begin(), m_tiles.end(), [](const MinimapTile& tile) { return tile.color != 255; });
    if(!coloured) {
        m_texture = nullptr;
        return;
    }
    const ImagePtr image(new Image(Size(Side, Side), 4));
    std::uint8_t* pixels = image->getPixelData();
    // Tiles and pixels are both stored row by row, so one index serves both, at four bytes per
    // pixel.
    for(int i = 0; i < TileCount; ++i)
        putColor(pixels + i * 4, m_tiles[i].color);
    // Always a new texture: a frame recorded earlier may still be replayed on the graphics thread with the old
    // one, which must neither change under it nor have its upload raced by this thread.
    m_texture = TexturePtr(new TextureKorin(image, false, false));
    // Block pictures change often; a copy in the shared atlas would go stale.
    m_texture->setAtlasEligible(false);
}

void Minimap::init()
{
    g_minimapLink = this;
}

void Minimap::terminate()
{
    // Withdraws the link only while it is still this object, so another one installed since then
    // stays in place.
    if(g_minimapLink == this)
        g_minimapLink = nullptr;
    clean();
}

void Minimap::clean()
{
    // Destroys the blocks, so references and pointers obtained from earlier lookups must not be
    // kept across this call.
    for(MinimapFloor& floor : m_floors)
        floor.clear();
}

// The floor is used as an index unchecked, so callers validate the position first. A new block
// counts as unexplored, and is left out of the saved file, until the caller marks it.
MinimapBlock& Minimap::getOrCreateBlock(const Position& position)
{
    return m_floors[position.z][blockKey(position.x, position.y)];
}

const MinimapBlock* Minimap::findBlock(const Position& position) const
{
    // Out of range coordinates would share a key with a real block: x = 65536 in row 0 gives key
    // 1024, the first block of row 1.
    if(position.z < 0 || position.z >= Floors || position.x < 0 || position.y < 0 || position.x > 65535 ||
       position.y > 65535)
        return nullptr;
    const MinimapFloor& floor = m_floors[position.z];
    const auto it = floor.find(blockKey(position.x, position.y));
    return it == floor.end() ? nullptr : &it->second;
}

void Minimap::updateTile(const Position& position, const TilePtr& tile)
{
    // A null tile changes nothing, so a square already recorded keeps its last known state.
    if(!tile || !position.isValid())
        return;
    MinimapTile entry;
    entry.color = tile->getMinimapColorByte();
    entry.flags = MinimapTile::Seen;
    if(!tile->isWalkable(true))
        entry.flags |= MinimapTile::NotWalkable;
    if(!tile->isPathable())
        entry.flags |= MinimapTile::NotPathable;
    entry.speed = speedInTens(tile->getGroundSpeed());
    storeTile(position, entry);
}

void Minimap::updateItemTile(const Position& position, std::uint16_t clientId)
{
    if(!position.isValid())
        return;
    // As a tile of that item alone answers: a ground, border, bottom or top item lends its colour (when it has
    // one); only a ground is walked on, at its own speed.
    const ThingType* type = g_things.rawGetThingType(clientId, ThingCategoryItem);
    const bool ground = type->hasAttr(ThingAttrGround);
    const bool layered = ground || type->hasAttr(ThingAttrGroundBorder) || type->hasAttr(ThingAttrOnBottom) ||
                         type->hasAttr(ThingAttrOnTop);
    // Only the low byte of the colour attribute is kept. A result of 0 counts as having no colour
    // and is stored below as 255, which is drawn transparent.
    const auto color =
        layered ? static_cast<std::uint8_t>(type->getAttr<std::uint16_t>(ThingAttrMinimapColor) & 0xFF) : 0;
    MinimapTile entry;
    entry.color = color != 0 ? color : 255;
    entry.flags = MinimapTile::Seen;
    if(!ground || type->hasAttr(attrNotWalkable))
        entry.flags |= MinimapTile::NotWalkable;
    if(type->hasAttr(attrNotPathable))
        entry.flags |= MinimapTile::NotPathable;
    entry.speed = speedInTens(ground ? type->getAttr<std::uint16_t>(ThingAttrGround) : noGroundSpeed);
    storeTile(position, entry);
}

// Shared last step of both update methods, which have already checked the position. Marking the
// block explored is what gets it into the minimap file.
void Minimap::storeTile(const Position& position, const MinimapTile& entry)
{
    MinimapBlock& block = getOrCreateBlock(position);
    block.updateTile(position.x, position.y, entry);
    block.setExplored();
}

// Returns a copy. A square never written inside an existing block gives a default tile, just like
// a square without a block, so callers should test the Seen flag.
MinimapTile Minimap::getTile(const Position& position) const
{
    const MinimapBlock* block = findBlock(position);
    return block ? block->getTile(position.x, position.y) : nulltile;
}

// Width is cut down to whole squares while height is rounded up. A 100 × 100 screen at scale 3
// around (1000, 1000) shows 33 columns, 984..1016, and 34 rows, 984..1017. With an even count the
// extra square falls right of or below the centre.
Rect Minimap::calcMapRect(const Rect& screen, const Position& centre, float scale) const
{
    const int w = truncated(static_cast<double>(screen.width()) / scale);
    const int h = truncated(std::ceil(static_cast<double>(screen.height()) / scale));
    const int x1 = centre.x - (w - 1) / 2;
    const int y1 = centre.y - (h - 1) / 2;
    return Rect(Point(x1, y1), Point(x1 + w - 1, y1 + h - 1));
}

// Half of what the squares cover beyond the screen, negative when they cover less. In the 100 ×
// 100 example at scale 3, 34 rows take 102 pixels, so y is 1, while 33 columns take 99 and x
// truncates to 0.
Point Minimap::centringOffset(const Rect& screen, const Rect& mapRect, float scale) const
{
    return Point((truncated(double(mapRect.width()) * scale) - screen.width()) / 2,
                 (truncated(double(mapRect.height()) * scale) - screen.height()) / 2);
}

Point Minimap::getTilePoint(const Position& position, const Rect& screen, const Position& centre, float scale) const
{
    if(!screen.isValid() || position.z != centre.z)
        return Point(-1, -1);
    const Rect map = calcMapRect(screen, centre, scale);
    const Point off = centringOffset(screen, map, scale);
    // Half a square in whole pixels: 1 at scale 3, and 0 below scale 2, where the point is the
    // square's top-left corner.
    const int half = truncated(std::trunc(double(scale)) * 0.5);
    // With that example's screen at (0, 0), the centre square gives x = 16 × 3 - 0 + 1 = 49 and y
    // = 16 × 3 - 1 + 1 = 48.
    return Point(screen.left() + truncated(double(position.x - map.left()) * scale) - off.x + half,
                 screen.top() + truncated(double(position.y - map.top()) * scale) - off.y + half);
}

Rect Minimap::getTileRect(const Position& position, const Rect& screen, const Position& centre, float scale) const
{
    if(!screen.isValid() || position.z != centre.z)
        return Rect();
    const Point point = getTilePoint(position, screen, centre, scale);
    const int side = truncated(32.0 * scale);
    // At scale 3 the side is 96, so around x = 49 the rectangle runs from 2 to 97.
    const int x1 = point.x - (side - 1) / 2;
    const int y1 = point.y - (side - 1) / 2;
    return Rect(Point(x1, y1), Point(x1 + side - 1, y1 + side - 1));
}

Position Minimap::getTilePosition(const Point& point, const Rect& screen, const Position& centre, float scale) const
{
    if(!screen.isValid())
        return Position();
    const Rect map = calcMapRect(screen, centre, scale);
    const Point off = centringOffset(screen, map, scale);
    // Undoes getTilePoint by adding the offset before dividing: x = 49 at scale 3 gives 16, plus
    // the left edge 984 is square 1000.
    const int x = truncated(double(point.x - screen.left() + off.x) / scale) + map.left();
    const int y = truncated(double(point.y - screen.top() + off.y) / scale) + map.top();
    return Position(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), centre.z);
}

void Minimap::draw(const Rect& screen, const Position& centre, float scale, const Color& color)
{
    if(!screen.isValid())
        return;
    const Rect map = calcMapRect(screen, centre, scale);
    const DrawQueuePtr queue = g_drawQueue;
    // A fully transparent fill changes no pixel and is left out.
    const bool filled = color.aF() > 0.0f;
    if(queue) {
        if(filled)
            queue->addItem<DrawQueueItemFilledRect>(screen, color);
    } else {
        // Every return below must restore this state when there is no queue, or the colour and
        // clip would leak into later drawing.
        g_painter->saveState();
        g_painter->setColor(color);
        if(filled)
            g_painter->drawFilledRect(screen);
        g_painter->setColor(Color::white);
        g_painter->setClipRect(screen);
    }

    const float blockSize = MinimapBlock::Side * scale;
    const Point off = centringOffset(screen, map, scale);
    // Drawing starts at the corner of the block holding the map's first square, usually off
    // screen. For a left edge of 984 that block begins at 960, so at scale 3 it starts 72 pixels
    // further left.
    const int startX = screen.left() - truncated(double(map.left() % MinimapBlock::Side) * scale) - off.x;
    const int startY = screen.top() - truncated(double(map.top() % MinimapBlock::Side) * scale) - off.y;
    const int firstX = map.left() - map.left() % MinimapBlock::Side;
    const int firstY = map.top() - map.top() % MinimapBlock::Side;
    const bool centreOnMap =
        centre.x >= 0 && centre.x <= 65534 && centre.y >= 0 && centre.y <= 65534 && centre.z >= 0 && centre.z < Floors;
    // The loops advance by the block size, so a zero or negative scale would never carry them past
    // the screen edge. The centre check also guards the floor index used below.
    if(blockSize <= 1.0f || !centreOnMap || startY >= screen.bottom()) {
        if(!queue)
            g_painter->restoreSavedState();
        return;
    }

    // Remembers where the block items begin, so that the clip added at the end covers them and not
    // the background fill.
    const std::size_t firstItem = queue ? queue->getItemCount() : 0;
    const int side = truncated(blockSize);
    const Rect source(0, 0, MinimapBlock::Side, MinimapBlock::Side);
    MinimapFloor& floor = m_floors[centre.z];
    for(int by = firstY, ys = startY; ys < screen.bottom(); by += MinimapBlock::Side, ys = truncated(ys + blockSize)) {
        if(by < 0 || by > 65535 || startX >= screen.right())
            continue;
        for(int bx = firstX, xs = startX; xs < screen.right();
            bx += MinimapBlock::Side, xs = truncated(xs + blockSize)) {
            // Blocks off the map are skipped but still take up their width. A left edge of -100
            // starts the walk at -64, which is passed over before block 0.
            if(bx < 0 || bx > 65535)
                continue;
            const auto it = floor.find(blockKey(bx, by));
            if(it == floor.end())
                continue;
            MinimapBlock& block = it->second;
            block.update();
            const TexturePtr& texture = block.getTexture();
            if(!texture)
                continue;
            // Smoothing is used only when squares shrink below a pixel; enlarged squares keep hard
            // edges.
            texture->setSmooth(scale < 1.0f);
            const Rect dest(xs, ys, side, side);
            if(queue)
                queue->addItem<DrawQueueItemTexturedRect>(dest, texture, source, Color::white);
            else
                g_painter->drawTexturedRect(dest, texture, source);
        }
    }

    if(!queue) {
        g_painter->restoreSavedState();
        return;
    }
    if(queue->getItemCount() > firstItem)
        queue->addCondition<DrawQueueConditionClip>(firstItem, queue->getItemCount(), screen);
}

bool Minimap::loadImage(const std::string& fileName, const Position& topLeft, float colorFactor)
{
    // A factor this small or negative would turn the image black or worse, so it is taken as no
    // change in brightness.
    if(colorFactor <= 0.01f)
        colorFactor = 1.0f;
    try {
        const ImagePtr image = Image::load(fileName);
        if(!image || image->getBpp() != 4)
            throw stdext::exception(stdext::format("unable to read image '%s'", fileName));
        // An image for a floor that does not exist paints nothing; the image itself was fine.
        if(topLeft.z < 0 || topLeft.z >= Floors)
            return true;
        const std::uint8_t* pixels = image->getPixelData();
        const auto channel = [colorFactor](std::uint8_t value) {
            return std::min(255, truncated(value / 255.0 * colorFactor * 255.0));
        };
        for(int row = 0; row < image->getHeight(); ++row) {
            for(int column = 0; column < image->getWidth(); ++column) {
                const std::uint8_t* pixel = pixels + (std::size_t(row) * image->getWidth() + column) * 4;
                // Each scaled channel is at most 255 and so gives a digit of 0..5, keeping the
                // index within 0..215. At factor 1 the pixel (255, 128, 0) gives 180 + 12 + 0 =
                // 192. The hole test below sees the colour after scaling.
                const int index = 36 * (channel(pixel[0]) / 51) + 6 * (channel(pixel[1]) / 51) + channel(pixel[2]) / 51;
                if(index == ImageHoleColor || pixel[3] == 0)
                    continue;
                const Position position(topLeft.x + column, topLeft.y + row, topLeft.z);
                if(position.x < 0 || position.x > 65534 || position.y < 0 || position.y > 65534)
                    continue;
                MinimapBlock& block = getOrCreateBlock(position);
                MinimapTile& tile = block.getTile(position.x, position.y);
                // What the player has seen outranks the image, so loading one late does not
                // overwrite it.
                if(tile.flags & MinimapTile::Seen)
                    continue;
                tile.color = static_cast<std::uint8_t>(index);
                // Without the Seen flag the square stays open to being painted again by another
                // image.
                tile.flags = 0;
                // The tile was written in place, past MinimapBlock::updateTile, so the picture has
                // to be marked as outdated by hand.
                block.setTextureDirty();
                block.setExplored();
            }
        }
        return true;
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("failed to load KRMM minimap: %s", e.what()));
        return false;
    }
}

void Minimap::saveImage(const std::string&, const Rect&) {}
