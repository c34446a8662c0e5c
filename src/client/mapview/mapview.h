#pragma once

#include <client/mapview/lightview.h>
#include <client/session/streamsession.h>
#include <client/world/declarations.h>
#include <client/world/mapviewlink.h>
#include <client/world/position.h>

#include <framework/core/luaobject.h>
#include <framework/core/timer.h>
#include <framework/graphics/drawqueuepool.h>
#include <framework/graphics/effectfx.h>
#include <framework/graphics/maprenderbundle.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class DrawQueue;
class FrameBufferKorin;
class Map;
class MapView;
using MapViewPtr = stdext::shared_object_ptr<MapView>;

namespace Krc {
using DrawFlags = std::uint32_t;
}

// Packs two values of 0..1 into one float as hiByte × 256 + loByte, each byte the value × 255 rounded.
float worldShaderPack(float hi, float lo);

// Shows one map around a camera, floor by floor: it keeps the tiles visible from the camera (rebuilt at the
// next draw whenever the map or the camera changes), draws them into its own frame buffer, and composes that
// into a widget rectangle with creature names and bars, lights and texts on top. It draws at once, or records
// the same draw into a bundle that the graphics thread replays.
//
// Logic thread only, except executeBundle and the frame buffer, which belong to the graphics thread.
class MapView : public LuaObject, public MapViewLink {
public:
    // Over int, so that any number Lua gives is a value of it, which the setter then checks.
    enum ViewMode : int { NearView = 0, MidView = 1, FarView = 2, HugeFar = 3 };

    static constexpr int MaxFloors = 16;
    static constexpr int DefaultVisibleWidth = 15;
    static constexpr int DefaultVisibleHeight = 11;

    MapView();
    ~MapView() override;
    MapView(const MapView&) = delete;
    MapView& operator=(const MapView&) = delete;

    // --- Geometry and camera ---
    void setVisibleDimension(const Size& dimension);
    void optimizeForSize(const Size& size) { updateGeometry(m_visibleDimension, size); }
    void updateGeometry(const Size& visibleDimension, const Size& optimizedSize);
    void setViewMode(ViewMode mode);
    ViewMode getViewMode() const { return m_viewMode; }
    void setAutoViewMode(bool enable);
    bool isAutoViewModeEnabled() const { return m_autoViewMode; }
    void followCreature(const CreaturePtr& creature);
    CreaturePtr getFollowingCreature() const override { return m_followingCreature; }
    bool isFollowingCreature() const { return m_followingCreature && m_follow; }
    void setCameraPosition(const Position& position);
    Position getCameraPosition() const;
    void move(int x, int y) { m_moveOffset = Point(x, y); }
    Point getMoveOffset(float scale) const;
    Rect calcFramebufferSource(const Size& destSize) const;
    Position getPosition(const Point& point, const Size& mapSize) const;

    // --- Floors and visible tiles ---
    void lockFirstVisibleFloor(int floor);
    void unlockFirstVisibleFloor();
    int calcFirstVisibleFloor() const;
    int calcLastVisibleFloor() const;
    void updateVisibleTilesCache();
    int getCachedFirstVisibleFloor() const { return m_cachedFirstVisibleFloor; }
    int getCachedLastVisibleFloor() const { return m_cachedLastVisibleFloor; }
    const std::vector<TilePtr>& getVisibleTiles(int floor) const { return m_cachedVisibleTiles[floor]; }
    const std::vector<CreaturePtr>& getFloorVisibleCreatures() const { return m_cachedFloorVisibleCreatures; }
    // The frame-buffer tile positions of the far view's walk for a draw area, the camera tile first.
    static std::vector<Point> spiralOrder(const Size& drawDimension);

    // --- Map notifications and binding ---
    void onTileUpdate(const Position& position) override;
    void onMapCenterChange(const Position& position) override;
    Size getTileSize() const override { return Size(m_tileSize, m_tileSize); }
    void setMap(Map* map);
    Map* getMap() const { return m_map; }
    void bindStreamSession(const StreamSessionPtr& session);
    void unbindStreamSession();

    // --- Drawing ---
    // Where the passes of a recorded redraw go: each into the next queue of the run, which lists it among its
    // passes; whoever holds the passes holds the run too.
    struct PassRecording {
        DrawQueuePool::Run* queues;
    };

    void draw(const Rect& rect);
    void buildBundle(const Rect& rect, MapRenderBundle& bundle);
    void executeBundle(MapRenderBundle& bundle);
    // The passes of one floor's tiles in draw order: corpse corrections, the grounds, then per tile its bottom
    // with the large grounds and its top. Each pass is recorded into a queue of its own, replayed at once or,
    // with record, kept in order; while the caller records a queue of its own, the passes go into it.
    static void drawFloorPasses(const std::vector<TilePtr>& tiles, const std::function<Point(const Tile&)>& destination,
                                float scale, LightView* lightView, bool largeGrounds, const PassRecording* record);

    // --- Shaders and lights ---
    void setShader(const PainterShaderProgramPtr& shader, float fadeIn, float fadeOut);
    PainterShaderProgramPtr getShader() const { return m_shader; }
    void setDrawLights(bool enable);
    bool isDrawingLights() const { return m_drawLights; }
    bool lightsEnabled() const;
    float effectiveMinimumAmbientLight() const;
    float lightGlitch() const;
    bool captureWorldShader(PainterShaderProgramPtr& shader, EffectFx& fx, const Position& camera, float scale) const;
    static void applyWorldShader(const PainterShaderProgramPtr& shader, const EffectFx& fx);
    // The composition's opacity this frame; completes a pending shader switch when its fade-out has ended.
    float fadeOpacity();

    // --- Thumbnails ---
    bool saveThumbnail(const std::string& name, int width, int height);

    // --- Settings ---
    void setAnimated(bool animated);
    bool isAnimating() const { return m_animated; }
    void setMultifloor(bool multifloor);
    bool isMultifloor() const { return m_multifloor; }
    void setDrawFlags(Krc::DrawFlags flags);
    Krc::DrawFlags getDrawFlags() const { return m_drawFlags; }
    void setDrawTexts(bool enable) { m_drawTexts = enable; }
    bool isDrawingTexts() const { return m_drawTexts; }
    void setDrawNames(bool enable) { m_drawNames = enable; }
    bool isDrawingNames() const { return m_drawNames; }
    void setDrawHealthBars(bool enable) { m_drawHealthBars = enable; }
    bool isDrawingHealthBars() const { return m_drawHealthBars; }
    void setDrawLargeGrounds(bool enable) { m_drawLargeGrounds = enable; }
    bool isDrawingLargeGrounds() const { return m_drawLargeGrounds; }
    void setMinimumAmbientLight(float intensity) { m_minimumAmbientLight = intensity; }
    float getMinimumAmbientLight() const { return m_minimumAmbientLight; }

    int getTileSizeValue() const { return m_tileSize; }
    Size getVisibleDimension() const { return m_visibleDimension; }
    Size getDrawDimension() const { return m_drawDimension; }
    Size getOptimizedSize() const { return m_optimizedSize; }
    Point getVirtualCenterOffset() const { return m_virtualCenterOffset; }
    Point getVisibleCenterOffset() const { return m_visibleCenterOffset; }
    const LightViewPtr& getLightView() const { return m_lightView; }
    const std::shared_ptr<FrameBufferKorin>& getFrameBuffer() const { return m_frameBuffer; }
    Size getFrameBufferSize() const;
    bool mustUpdateCache() const { return m_mustUpdateVisibleTilesCache; }
    bool mustDrawCache() const { return m_mustDrawVisibleTilesCache; }

private:
    // Frame-buffer point of a thing at a map position.
    Point tileDestination(const Position& position, const Position& camera, const Point& moveOffset) const;
    // The global light for the camera, with the minimum ambient light applied.
    Light frameGlobalLight(const Position& camera) const;
    // Runs the tile passes floor by floor; record keeps each pass's queue instead of replaying it.
    void drawFloors(const Position& camera, float scale, LightView* lightView, const PassRecording* record);
    // Names and bars, the light map and the texts over the composed map.
    void drawOverlay(const Rect& rect, const Rect& src, const Position& camera, float scale, LightView* lightView,
                     bool recordLight);
    bool redrawDue();
    // Fills the cover grid for the cached floors seen from camera; false near the map's edges, where it does not
    // apply.
    bool fillCoverGrid(const Position& camera);
    // Decides, for the cells of one floor of the grid that the cache walks, whether the cache keeps their tiles;
    // the cover flags of the floor must be complete.
    void keepFloorCells(std::size_t floorCells);
    // Whether a floor above covers position with a full ground, as the map answers it; read from the cover grid
    // while it holds the tiles of this draw.
    bool isCoveredAbove(const Position& position) const;
    // The shader to compose through when no world shader applies: the map shader in the nearest view mode.
    bool mapShaderApplies() const;

    int m_lockedFirstVisibleFloor = -1;
    int m_cachedFirstVisibleFloor = 7;
    int m_cachedLastVisibleFloor = 7;
    int m_tileSize = 32;
    Size m_drawDimension;
    Size m_visibleDimension;
    Size m_optimizedSize;
    Point m_virtualCenterOffset;
    Point m_visibleCenterOffset;
    Point m_moveOffset;
    Position m_customCameraPosition;
    bool m_mustUpdateVisibleTilesCache = true;
    bool m_mustDrawVisibleTilesCache = true;
    bool m_mustCleanFramebuffer = true;
    bool m_multifloor = true;
    bool m_animated = true;
    bool m_autoViewMode = true;
    bool m_drawTexts = true;
    bool m_drawNames = true;
    bool m_drawHealthBars = true;
    bool m_drawLargeGrounds = true;
    bool m_drawLights = false;
    bool m_follow = true;
    std::array<std::vector<TilePtr>, MaxFloors> m_cachedVisibleTiles;
    // The cover rule over the draw area, for the cached floors from the first on: each cell's tile, and whether a
    // floor above covers it with an opaque tile right above (enough for a tile of one square) or with all four
    // tiles that a larger thing reaches into. Kept between rebuilds.
    // GroundAbove: some floor above holds a full ground right above, as names and bars ask.
    enum : std::uint8_t { CoveredAbove = 1, CoveredAround = 2, GroundAbove = 4 };
    std::vector<const TilePtr*> m_coverTiles;
    std::vector<std::uint8_t> m_coverFlags;
    // Per cell of the draw area and the row below it, what the cache does with its tile: none there, there but
    // not drawn (empty, or hidden under the floors above), or kept.
    enum : std::uint8_t { NoTile = 0, TileHidden = 1, TileKept = 2 };
    std::vector<std::uint8_t> m_coverKeep;
    // The cells of a floor in the order the cache takes them, for the draw dimension they were made for.
    std::vector<std::uint32_t> m_diagonalCells;
    Size m_diagonalCellsDimension;
    std::vector<std::uint8_t> m_coverOpaque;
    std::vector<std::uint8_t> m_coverGround;
    // The grid's top-left square and camera floor; fresh only from a rebuild until the end of the same draw, as
    // the map may change its tiles between draws.
    int m_coverLeft = 0;
    int m_coverTop = 0;
    int m_coverCameraFloor = 0;
    bool m_coverGridFresh = false;
    std::vector<CreaturePtr> m_cachedFloorVisibleCreatures;
    CreaturePtr m_followingCreature;
    std::shared_ptr<FrameBufferKorin> m_frameBuffer;
    PainterShaderProgramPtr m_shader;
    ViewMode m_viewMode = NearView;
    Krc::DrawFlags m_drawFlags = 0;
    LightViewPtr m_lightView;
    // The bubble shared by the light views of recorded redraws.
    TexturePtr m_bubble;
    // The queues of recorded redraws, back for the next once their bundle has gone.
    DrawQueuePoolPtr m_passQueues = DrawQueuePool::create();
    // The queues of recorded overlays, likewise: one per bundle, recorded whether or not the bundle redraws.
    DrawQueuePoolPtr m_overlayQueues = DrawQueuePool::create();
    float m_minimumAmbientLight = 0.0f;
    Timer m_fadeTimer;
    std::int64_t m_lastRedrawTime = 0;
    PainterShaderProgramPtr m_nextShader;
    float m_fadeInTime = 0.0f;
    float m_fadeOutTime = 0.0f;
    bool m_shaderSwitchDone = true;
    Map* m_map;
    // Holds a stream session's map while the view shows it; empty for g_map.
    std::shared_ptr<Map> m_boundMap;
};
