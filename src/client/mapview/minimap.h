#pragma once

#include <client/world/minimaplink.h>

#include <framework/graphics/texture.h>
#include <framework/util/color.h>
#include <framework/util/rect.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

// The remembered squares of one 64 × 64 square of a floor, rows one after the other, with the picture drawn
// for them. The tile array is one run of bytes, which the minimap file stores as it is.
class MinimapBlock {
public:
    static constexpr int Side = 64;
    static constexpr int TileCount = Side * Side;
    static constexpr int ByteCount = TileCount * static_cast<int>(sizeof(MinimapTile));

    static int tileIndex(int x, int y) { return (y % Side) * Side + (x % Side); }

    // Stores a tile; the picture is rebuilt only when the colour changed.
    void updateTile(int x, int y, const MinimapTile& tile);
    // Back to default tiles, without a picture.
    void clean();
    // Rebuilds the picture, as a new texture, when a colour changed since it was made; a block without any
    // colour holds none.
    void update();

    MinimapTile& getTile(int x, int y) { return m_tiles[tileIndex(x, y)]; }
    const MinimapTile& getTile(int x, int y) const { return m_tiles[tileIndex(x, y)]; }
    std::uint8_t* tileBytes() { return reinterpret_cast<std::uint8_t*>(m_tiles.data()); }
    const std::uint8_t* tileBytes() const { return reinterpret_cast<const std::uint8_t*>(m_tiles.data()); }
    const TexturePtr& getTexture() const { return m_texture; }
    bool isTextureDirty() const { return m_textureDirty; }
    void setTextureDirty() { m_textureDirty = true; }
    bool isExplored() const { return m_explored; }
    void setExplored() { m_explored = true; }

private:
    TexturePtr m_texture;
    std::array<MinimapTile, TileCount> m_tiles{};
    bool m_textureDirty = true;
    bool m_explored = false;
};

// Block key of a square: (y / 64) × 1024 + x / 64.
using MinimapFloor = std::unordered_map<std::uint32_t, MinimapBlock>;
using MinimapFloors = std::array<MinimapFloor, 16>;

// What the player has seen of the world, floor by floor: a colour, flags and a ground speed per square, kept
// in blocks that appear when a square in them is first written. The map tells it of every tile change; the
// minimap widget draws it and maps between screen points and squares through it; it is kept between runs in
// the minimap file with rotated backups.
//
// Logic thread only; nothing is locked.
class Minimap : public MinimapLink {
public:
    static constexpr int Floors = 16;
    // The colour of painted map images that stands for "nothing here" (#3300cc).
    static constexpr std::uint8_t ImageHoleColor = 40;

    // Installs the minimap as the maps' link.
    void init();
    void terminate();
    void clean();

    void updateTile(const Position& position, const TilePtr& tile) override;
    void updateItemTile(const Position& position, std::uint16_t clientId) override;
    MinimapTile getTile(const Position& position) const override;

    // The squares a screen rectangle shows around a centre at a scale (screen pixels per square).
    Rect calcMapRect(const Rect& screen, const Position& centre, float scale) const;
    // Screen point of a square's centre; (−1, −1) for an empty screen or a square off the centre's floor.
    Point getTilePoint(const Position& position, const Rect& screen, const Position& centre, float scale) const;
    // Screen square of side 32 × scale around that point; the null rectangle in the same cases.
    Rect getTileRect(const Position& position, const Rect& screen, const Position& centre, float scale) const;
    // The square under a screen point on the centre's floor; the invalid position for an empty screen.
    Position getTilePosition(const Point& point, const Rect& screen, const Position& centre, float scale) const;
    // How far the drawn squares are shifted so that the map rectangle is centred on the screen rectangle.
    Point centringOffset(const Rect& screen, const Rect& mapRect, float scale) const;

    // Fills the screen rectangle with the colour and draws the floor of the centre over it, at once or into the
    // draw queue being recorded.
    void draw(const Rect& screen, const Position& centre, float scale, const Color& color);

    // Paints the squares not yet seen from a map image whose top-left pixel lies on topLeft.
    bool loadImage(const std::string& fileName, const Position& topLeft, float colorFactor);
    void saveImage(const std::string& fileName, const Rect& mapRect);

    // The minimap file, saved through a temporary file after rotating the backups, and loaded from it or from
    // its newest valid backup. A failed load leaves the minimap as it was.
    bool loadKrmm(const std::string& fileName);
    void saveKrmm(const std::string& fileName);

    // The explored blocks as a minimap file, floor by floor and by key within a floor.
    std::string encodeKrmm() const { return encodeKrmm(m_floors); }
    static std::string encodeKrmm(const MinimapFloors& floors);
    // The blocks of a minimap file; throws stdext::exception naming the first fault.
    static MinimapFloors decodeKrmm(std::string_view bytes);

    const MinimapBlock* findBlock(const Position& position) const;
    const MinimapFloors& getFloors() const { return m_floors; }

private:
    MinimapBlock& getOrCreateBlock(const Position& position);
    void storeTile(const Position& position, const MinimapTile& entry);
    bool readKrmm(const std::string& fileName);

    MinimapFloors m_floors;
};

extern Minimap g_minimap;
