// How a map view turns its visible tiles into pixels: the tile passes into the frame buffer, then the
// composition into the widget with names, bars, lights and texts, at once or recorded for the graphics thread.
#include <client/mapview/drawqueueitemlightview.h>
#include <client/mapview/mapview.h>
#include <client/world/animatedtext.h>
#include <client/world/creature.h>
#include <client/world/map.h>
#include <client/world/missile.h>
#include <client/world/statictext.h>
#include <client/world/tile.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/core/clock.h>
#include <framework/graphics/atlas.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/framebufferkorin.h>
#include <framework/graphics/painter.h>
#include <framework/util/stdext/math.h>

namespace {

// Items reserved for a floor's ground pass and for each tile's and missile's passes.
constexpr std::size_t GroundPassItems = 512;
constexpr std::size_t TilePassItems = 16;
// Bits handed to Creature::drawInformation, which gets both, one or neither: 4096 | 8192 = 12288
// asks for bars and names together.
constexpr int HealthBarsFlag = 4096;
constexpr int NamesFlag = 8192;

// Takes the size from the edges, which are inclusive, hence the + 1: left 10 and right 489 make a
// width of 480.
Size sizeOf(const Rect& rect)
{
    return Size(rect.right() - rect.left() + 1, rect.bottom() - rect.top() + 1);
}

// Runs one pass into a queue and replays it at once, or keeps it for the bundle.
class PassRunner {
public:
    explicit PassRunner(const MapView::PassRecording* record) : m_record(record) {}
    // While recording, run() leaves the last pass's queue installed in g_drawQueue. Dropping it
    // here keeps whatever is drawn after the runner's scope out of that queue, whose pass has
    // already ended.
    ~PassRunner()
    {
        if(m_record)
            g_drawQueue.reset();
    }
    PassRunner(const PassRunner&) = delete;
    PassRunner& operator=(const PassRunner&) = delete;

    // Has three ways to run a pass, tested in this order: straight into the queue the caller has
    // installed, into the next queue of the recorded run, or into a kept queue that is replayed at
    // once. With m_record set, a queue the caller had installed is replaced rather than used, so
    // such a caller has to save and restore it, as buildBundle does.
    template <typename Fn> void run(std::size_t reserved, Fn&& pass)
    {
        // Inside a recording of its own the caller keeps every pass in its queue.
        if(!m_record && g_drawQueue) {
            pass();
            return;
        }
        if(m_record) {
            // A queue of the run keeps its items when replayed.
            DrawQueue& queue = m_record->queues->next(reserved);
            // Borrowed: the bundle keeps the run, so the pointer needs no count of its own. After a pass that
            // recorded nothing the same queue comes again, still in place.
            if(g_drawQueue.get() != &queue)
                g_drawQueue = DrawQueuePtr(DrawQueuePtr(), &queue);
            pass();
            m_record->queues->endPass(queue);
            return;
        }
        replay(reserved, pass);
    }
    // Two passes known to record nothing.
    void skipTwo(std::size_t reserved)
    {
        // Mirrors the three ways of run(): a recording still counts both passes, so its pass list
        // matches what two empty run() calls would give, and a direct draw still replays twice.
        // With a caller's queue installed there is nothing to add.
        if(m_record) {
            m_record->queues->addEmptyPasses(2);
        } else if(!g_drawQueue) {
            replay(reserved, [] {});
            replay(reserved, [] {});
        }
    }

private:
    // Reached only while g_drawQueue is empty. The queue is uninstalled again before it is drawn,
    // so the next pass finds g_drawQueue empty too and takes this same path instead of being
    // mistaken for one inside a caller's recording.
    template <typename Fn> void replay(std::size_t reserved, Fn&& pass)
    {
        // Replayed and emptied at once: one queue of each size serves every pass of a direct draw.
        DrawQueuePtr& kept = reserved == GroundPassItems ? m_ground : m_tile;
        // Created on the first pass of its kind and kept from then on. Any size other than
        // GroundPassItems shares m_tile, whose reservation is therefore set by the first such
        // call.
        if(!kept)
            kept = std::make_shared<DrawQueue>(reserved);
        g_drawQueue = kept;
        pass();
        g_drawQueue.reset();
        kept->draw(DrawQueue::DrawAndClear);
    }

    const MapView::PassRecording* m_record;
    // One pair per thread, outliving the runner: direct draws on different threads do not share a
    // queue, and a new frame needs no new allocation of one.
    static inline thread_local DrawQueuePtr m_ground;
    static inline thread_local DrawQueuePtr m_tile;
};

}

// A floor above the camera has a smaller z, so dz is positive and the tile moves dz squares left
// and up. With 32-pixel tiles, camera (100, 100, 7), centre offset (8, 6) and no move offset,
// position (101, 100, 6) has dz 1 and lands at ((1 + 8 - 1) * 32, (0 + 6 - 1) * 32) = (256, 160).
Point MapView::tileDestination(const Position& position, const Position& camera, const Point& moveOffset) const
{
    const int dz = camera.z - position.z;
    return Point((position.x - camera.x + m_virtualCenterOffset.x - dz) * m_tileSize - moveOffset.x,
                 (position.y - camera.y + m_virtualCenterOffset.y - dz) * m_tileSize - moveOffset.y);
}

Light MapView::frameGlobalLight(const Position& camera) const
{
    // The map's own light counts only for camera floors 0 to 7; from floor 8 down a fixed light
    // takes its place.
    Light light = camera.z < 8 ? m_map->getLight() : Light{0, 215};
    // The minimum raises the intensity and does not lower it: 0.5 gives 127 after truncation, so
    // an intensity of 40 becomes 127 while 200 stays.
    const int minimum = static_cast<int>(effectiveMinimumAmbientLight() * 255.0f);
    light.intensity = static_cast<std::uint8_t>(std::max<int>(light.intensity, minimum));
    return light;
}

// Answers whether the frame buffer needs new tiles this frame, and a true answer may start a new
// interval, so ask once per frame. With an interval of 50 and a last redraw at 1000, time 1030
// gives false, and 1050 gives true and becomes the new start. A pending
// m_mustDrawVisibleTilesCache or an interval below 1 skips the wait and leaves the last time as it
// was.
bool MapView::redrawDue()
{
    const int interval = g_adaptiveRenderer.mapRenderInterval();
    if(interval < 1 || m_mustDrawVisibleTilesCache)
        return true;
    const std::int64_t now = g_clock.millis();
    if(now - m_lastRedrawTime < interval)
        return false;
    m_lastRedrawTime = now;
    return true;
}

namespace {

// The passes of one floor with the destination of a tile given by destination(const Tile&).
template <typename Destination>
void runFloorPasses(PassRunner& runner, const std::vector<TilePtr>& tiles, const Destination& destination, float scale,
                    LightView* lightView, bool largeGrounds)
{
    // Runs over the whole floor before the first pass, so the corrections of all its tiles are in
    // place when any of them draws.
    for(const TilePtr& tile : tiles)
        tile->calculateCorpseCorrection();
    // All grounds of the floor share one pass ahead of the per-tile passes; drawn tile by tile
    // instead, the ground of a later tile could paint over things standing on an earlier one.
    runner.run(GroundPassItems, [&] {
        for(const TilePtr& tile : tiles)
            tile->drawGround(destination(*tile), scale, lightView);
    });
    for(const TilePtr& tile : tiles) {
        // The tile itself decides that its bottom, large grounds and top would record nothing. The
        // two passes are still accounted for, one for each run() call below.
        if(tile->skipPassesOverGrounds(lightView, largeGrounds)) {
            runner.skipTwo(TilePassItems);
            continue;
        }
        const Point dest = destination(*tile);
        runner.run(TilePassItems, [&] {
            tile->drawBottom(dest, scale, lightView);
            if(largeGrounds)
                tile->drawLargeGrounds(dest, scale, lightView);
        });
        runner.run(TilePassItems, [&] { tile->drawTop(dest, scale, lightView); });
    }
}

}

void MapView::drawFloorPasses(const std::vector<TilePtr>& tiles, const std::function<Point(const Tile&)>& destination,
                              float scale, LightView* lightView, bool largeGrounds, const PassRecording* record)
{
    // The runner lives for this one call, so with record set g_drawQueue is empty on return.
    PassRunner runner(record);
    runFloorPasses(runner, tiles, destination, scale, lightView, largeGrounds);
}

// Goes from the largest z to the smallest, that is from the deepest floor up, so that higher
// floors paint over lower ones. A floor's missiles follow all its tiles and thus lie above them,
// but below the tiles of the next floor up.
void MapView::drawFloors(const Position& camera, float scale, LightView* lightView, const PassRecording* record)
{
    const Point move = getMoveOffset(scale);
    const auto destination = [&](const Tile& tile) { return tileDestination(tile.getPosition(), camera, move); };
    PassRunner runner(record);
    for(int z = m_cachedLastVisibleFloor; z >= m_cachedFirstVisibleFloor; --z) {
        runFloorPasses(runner, m_cachedVisibleTiles[z], destination, scale, lightView, m_drawLargeGrounds);
        for(const MissilePtr& missile : m_map->getFloorMissiles(z)) {
            const Point dest = tileDestination(missile->getPosition(), camera, move);
            runner.run(TilePassItems, [&] { missile->draw(dest, scale, true, lightView); });
        }
    }
}

// Works in two stages: the tiles go into the frame buffer only when a redraw is due, while the
// composition into rect and the overlay happen on every call. Between redraws the camera offset,
// fade and names thus keep moving over the tiles drawn last.
void MapView::draw(const Rect& rect)
{
    g_adaptiveRenderer.newFrame();
    g_atlas.flushClear();
    g_batcher.begin();
    // A grid left from an earlier draw may no longer match the map, so it counts only if the cache
    // is rebuilt just below.
    m_coverGridFresh = false;
    if(m_mustUpdateVisibleTilesCache)
        updateVisibleTilesCache();

    const float scale = static_cast<float>(m_tileSize) * 0.03125f;
    const Position camera = getCameraPosition();
    if(redrawDue()) {
        const Size size = getFrameBufferSize();
        m_frameBuffer->resize(size);
        g_batcher.pause();
        g_painter->saveAndResetState();
        m_frameBuffer->bind(true);
        // Without the clean flag the earlier pixels stay wherever the tiles drawn now leave gaps.
        if(m_mustCleanFramebuffer) {
            g_painter->setColor(Color::black);
            g_painter->drawFilledRect(Rect(Point(0, 0), size));
        }
        LightView* lightView = nullptr;
        if(lightsEnabled()) {
            if(!m_lightView)
                m_lightView = LightViewPtr(new LightView);
            m_lightView->reset();
            m_lightView->resize(size);
            m_lightView->setGlobalLight(frameGlobalLight(camera));
            m_lightView->setGlitch(lightGlitch());
            lightView = m_lightView.get();
        }
        g_painter->setColor(Color::white);
        g_batcher.resume();
        // Advanced once per redraw and before the first tile draws, here and in buildBundle alike,
        // so all floors of one redraw see the same number.
        ++Tile::s_drawPass;
        drawFloors(camera, scale, lightView, nullptr);
        // Batched draws must reach the frame buffer while it is still bound; flushed after
        // release() they would go to the target bound next.
        g_batcher.flush();
        m_frameBuffer->release();
        g_painter->restoreSavedState();
        m_mustDrawVisibleTilesCache = false;
    }

    g_batcher.begin();
    // Called once per frame and ahead of the shader choice: it may complete a pending shader
    // switch, and mapShaderApplies() and m_shader below should already see the result.
    const float opacity = fadeOpacity();
    const Rect src = calcFramebufferSource(sizeOf(rect));
    PainterShaderProgramPtr worldShader;
    EffectFx fx;
    // A world shader takes precedence over the map shader; with neither, the frame buffer is
    // composed without a custom program.
    if(captureWorldShader(worldShader, fx, camera, scale))
        applyWorldShader(worldShader, fx);
    else if(mapShaderApplies())
        g_painter->setShaderProgram(m_shader.get());
    g_painter->setColor(Color::white);
    g_painter->setOpacity(opacity);
    m_frameBuffer->draw(rect, src);
    // Shader, effect values and opacity are put back before the overlay, which would otherwise be
    // drawn with the map's effect and fade.
    g_painter->setShaderProgram(nullptr);
    g_painter->m_effectFx = EffectFx();
    g_painter->setOpacity(1.0f);

    if(camera.isValid())
        drawOverlay(rect, src, camera, scale, m_lightView.get(), false);
    m_coverGridFresh = false;
    g_batcher.flush();
}

void MapView::drawOverlay(const Rect& rect, const Rect& src, const Position& camera, float scale, LightView* lightView,
                          bool recordLight)
{
    // Stretch from frame-buffer pixels to widget pixels, separately per axis: a source 480 wide
    // shown in a rectangle 960 wide gives sh = 2.
    const float sh = static_cast<float>(rect.width()) / static_cast<float>(src.width());
    const float sv = static_cast<float>(rect.height()) / static_cast<float>(src.height());
    const Point move = getMoveOffset(scale);

    if(m_viewMode == NearView) {
        const int flags = (m_drawHealthBars ? HealthBarsFlag : 0) | (m_drawNames ? NamesFlag : 0);
        for(const CreaturePtr& creature : m_cachedFloorVisibleCreatures) {
            if(creature->isInvisible() && !creature->isPlayer())
                continue;
            const Position p = creature->getPosition();
            // The same floor shift as in tileDestination, but relative to the source rectangle's
            // corner; the move offset is subtracted further down.
            const int dz = camera.z - p.z;
            const Point offset((p.x - camera.x + m_virtualCenterOffset.x - dz) * m_tileSize - src.left(),
                               (p.y - camera.y + m_virtualCenterOffset.y - dz) * m_tileSize - src.top());
            const TPoint<float> jumpOffset = creature->getJumpOffset();
            const Point jump(static_cast<int>(stdext::round(jumpOffset.x * scale)),
                             static_cast<int>(stdext::round(jumpOffset.y * scale)));
            const Point d = creature->getDrawOffset();
            // The move offset is already scaled; only the creature's own offsets are scaled here.
            const int x = static_cast<int>(
                static_cast<float>(
                    static_cast<int>(static_cast<float>(16 - creature->getDisplacementX() + d.x) * scale) - move.x -
                    jump.x + offset.x) *
                sh);
            // Offsets are added up in frame-buffer pixels and stretched last. At scale 1 with no
            // displacement, draw offset, move or jump, an offset.y of 160 and sv = 2 give (-2 +
            // 160) * 2 = 316 below the rectangle's top.
            const int y = static_cast<int>(
                static_cast<float>(
                    static_cast<int>(static_cast<float>(-2 - creature->getDisplacementY() + d.y) * scale) - move.y -
                    jump.y + offset.y) *
                sv);
            creature->drawInformation(Point(rect.left() + x, rect.top() + y), isCoveredAbove(p), rect, flags,
                                      m_tileSize, scale, sh, sv);
        }
    }

    if(lightsEnabled() && (lightView || recordLight)) {
        if(!g_drawQueue)
            lightView->draw(rect, src);
        else
            g_drawQueue->addItem<DrawQueueItemLightView>(LightViewPtr(lightView), rect, src);
        // In a direct draw the batch is closed after the light map, so the texts start a new one
        // on top of it. A recording gets the same order from its queue.
        if(!recordLight) {
            g_batcher.flush();
            g_batcher.begin();
        }
    }

    if(m_viewMode != NearView || !m_drawTexts)
        return;
    // Maps a square to widget pixels like the creature loop does, without a creature's own
    // offsets; dz is passed in, so the caller chooses the floor shift.
    const auto pointOf = [&](const Position& position, int dz) {
        return Point(
            rect.left() + static_cast<int>(
                              static_cast<float>((position.x - camera.x + m_virtualCenterOffset.x - dz) * m_tileSize -
                                                 src.left() - move.x) *
                              sh),
            rect.top() + static_cast<int>(
                             static_cast<float>((position.y - camera.y + m_virtualCenterOffset.y - dz) * m_tileSize -
                                                src.top() - move.y) *
                             sv));
    };
    const std::vector<StaticTextPtr> staticTexts = m_map->getStaticTexts();
    // A negative limit becomes 0 before the cast; as an unsigned value it would turn into a huge
    // number and let every text through.
    const std::size_t limit = static_cast<std::size_t>(std::max(g_adaptiveRenderer.textsLimit(), 0));
    // The limit counts entries of the list, not texts drawn: with a limit of 2 and both first
    // entries skipped for their floor, no static text appears.
    for(std::size_t i = 0; i < staticTexts.size() && i < limit; ++i) {
        const StaticTextPtr& text = staticTexts[i];
        const Position p = text->getPosition();
        // Texts with a message mode show from other floors too, shifted by the floor difference;
        // those without one show only on the camera's floor.
        if(p.z != camera.z && text->getMessageMode() == Krc::MessageNone)
            continue;
        text->drawText(pointOf(p, camera.z - p.z), rect);
    }
    for(const AnimatedTextPtr& text : m_map->getAnimatedTexts()) {
        const Position p = text->getPosition();
        if(p.z == camera.z)
            text->drawText(pointOf(p, 0), rect);
    }
}

// Records what draw() would do, without touching the painter or the frame buffer; executeBundle
// replays it. The redraw flag, light view and map shader are only set here, not cleared, and
// passes are appended to passStorage, so the bundle should come in fresh.
void MapView::buildBundle(const Rect& rect, MapRenderBundle& bundle)
{
    // Saved because recording the floors empties g_drawQueue and the overlay then installs its own
    // queue; the caller's queue is put back at the end.
    const DrawQueuePtr frameQueue = g_drawQueue;
    m_coverGridFresh = false;
    if(m_mustUpdateVisibleTilesCache)
        updateVisibleTilesCache();

    const float scale = static_cast<float>(m_tileSize) * 0.03125f;
    const Position camera = getCameraPosition();
    bundle.destination = rect;
    LightViewPtr lightView;
    if(redrawDue()) {
        bundle.redraw = true;
        bundle.clean = m_mustCleanFramebuffer;
        bundle.frameBufferSize = getFrameBufferSize();
        if(lightsEnabled()) {
            // Each recorded redraw fills a light view of its own: the graphics thread may still be drawing the
            // one an earlier bundle holds.
            if(!m_bubble)
                m_bubble = LightView::generateLightBubble(0.1f);
            lightView = LightViewPtr(new LightView(m_bubble));
            if(m_lightView)
                lightView->setBlendEquation(m_lightView->getBlendEquation());
            // The size is not set here, unlike in draw(): executeBundle resizes the light view
            // along with the frame buffer.
            lightView->setGlobalLight(frameGlobalLight(camera));
            lightView->setGlitch(lightGlitch());
            // Kept as the latest light view, so bundles built until the next redraw compose with
            // the lights that belong to the tiles still in the frame buffer.
            m_lightView = lightView;
            bundle.lightView = lightView;
        }
        ++Tile::s_drawPass;
        const DrawQueuePool::RunPtr run = m_passQueues->take();
        // The pass list holds plain pointers into the run, so the bundle must hold the run as
        // well, or the queues could be reused before they are replayed.
        bundle.passStorage.push_back(run);
        const PassRecording record{run.get()};
        drawFloors(camera, scale, lightView.get(), &record);
        bundle.passes = run->passes();
        // Cleared once the passes are recorded, not when they are replayed; a change of the map
        // after this point asks for another bundle.
        m_mustDrawVisibleTilesCache = false;
    } else {
        lightView = m_lightView;
    }

    bundle.fadeOpacity = fadeOpacity();
    bundle.source = calcFramebufferSource(sizeOf(rect));
    bundle.worldShader = nullptr;
    bundle.worldShaderFx = EffectFx();
    if(!captureWorldShader(bundle.worldShader, bundle.worldShaderFx, camera, scale) && mapShaderApplies())
        bundle.mapShader = m_shader;

    // A queue of the run keeps its items when replayed, and the run comes back emptied once the bundle lets go.
    const DrawQueuePool::RunPtr overlayRun = m_overlayQueues->take();
    // This pointer shares ownership of the whole run, so holding the overlay is enough to keep its
    // queue out of the pool. With an invalid camera it stays empty and replays as nothing.
    bundle.overlay = DrawQueuePtr(overlayRun, &overlayRun->next(GroundPassItems));
    if(camera.isValid()) {
        g_drawQueue = bundle.overlay;
        drawOverlay(rect, bundle.source, camera, scale, lightView.get(), true);
    }
    m_coverGridFresh = false;
    g_drawQueue = frameQueue;
}

// Apart from the frame buffer, everything comes from the bundle, because the logic thread may
// already be changing the view's camera, shader and tile cache for a later frame.
void MapView::executeBundle(MapRenderBundle& bundle)
{
    g_adaptiveRenderer.newFrame();
    g_atlas.flushClear();
    g_batcher.begin();
    if(bundle.redraw) {
        m_frameBuffer->resize(bundle.frameBufferSize);
        g_batcher.pause();
        g_painter->saveAndResetState();
        m_frameBuffer->bind(true);
        if(bundle.clean) {
            g_painter->setColor(Color::black);
            g_painter->drawFilledRect(Rect(Point(0, 0), bundle.frameBufferSize));
        }
        if(auto* lightView = static_cast<LightView*>(bundle.lightView.get()))
            lightView->resize(bundle.frameBufferSize);
        g_painter->setColor(Color::white);
        g_batcher.resume();
        // Replayed in recorded order, which is what puts upper floors over lower ones.
        for(DrawQueue* pass : bundle.passes)
            pass->draw(DrawQueue::DrawAndClear);
        g_batcher.flush();
        m_frameBuffer->release();
        g_painter->restoreSavedState();
    }
    g_batcher.begin();
    if(bundle.worldShader)
        applyWorldShader(bundle.worldShader, bundle.worldShaderFx);
    else if(bundle.mapShader)
        g_painter->setShaderProgram(bundle.mapShader.get());
    g_painter->setColor(Color::white);
    g_painter->setOpacity(bundle.fadeOpacity);
    m_frameBuffer->draw(bundle.destination, bundle.source);
    g_painter->setShaderProgram(nullptr);
    g_painter->m_effectFx = EffectFx();
    g_painter->setOpacity(1.0f);
    // Drawn after the shader and opacity are reset, as in draw(), and before the final flush so
    // that it belongs to the same frame.
    if(bundle.overlay)
        bundle.overlay->draw(DrawQueue::DrawAndClear);
    g_batcher.flush();
}
