#pragma once

#include <framework/graphics/framebufferkorin.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

// One square render target into which the draw-queue replay copies textures (or parts of them) on first use,
// so that quads of many sprite textures can be drawn together from one texture by the draw cache. Space comes
// in square slots of 32 to 2048 pixels, split on demand from 2048-pixel blocks quadtree fashion and found
// again by a 64-bit key the caller computes. Slots come back when their texture is invalidated, or all at
// once through reset; free slots are never merged.
//
// Threads: the cache, the free lists, the frame buffer and the copies belong to the graphics thread. invalidate
// and reload may be called from any thread (off the graphics thread they are applied later there). getStats and the
// text part of dumpState may run on any thread: they read under the state lock, which the graphics thread takes
// for every change of the cache or the free lists (lookups, which change nothing, go without it).
class Atlas {
public:
    static constexpr int BucketCount = 7;
    static constexpr int MaxCollisionPairs = 256;

    struct CacheEntry {
        Point position;
        std::uint64_t uniqueId = 0;
        int bucket = 0;
    };

    // The slot side of a bucket: 32 << bucket.
    static int slotSize(int bucket) { return 32 << bucket; }

    void init();
    void terminate();
    // Every slot free again; the image is cleared at the next flushClear.
    void reset();
    // reset from any thread: off the graphics thread it runs there at its next poll.
    void reload();

    // The slot of the key, allocated (needsDraw set: the caller copies the image in) when new. (-1, -1) when
    // the size is over 1024 pixels, the atlas is full, or the key is held by another texture.
    Point cache(std::uint64_t key, const Size& size, bool& needsDraw, std::uint64_t uniqueId);
    void invalidate(std::uint64_t uniqueId);
    void invalidateNow(std::uint64_t uniqueId);
    void invalidateDeferred(std::uint64_t uniqueId);

    // Makes the atlas the render target for copies: no clipping, replace composition, alpha written.
    void bind();
    void release();
    // Graphics-thread housekeeping at the start of each map draw: deferred invalidations, a queued image
    // dump, a pending clear.
    void flushClear();

    std::string getStats();
    // Writes a text dump now and queues the image for the graphics thread, under "/atlas_dump/".
    void dumpState(const std::string& tag);

    void setEnabled(bool enabled) { m_enabled.store(enabled); }
    bool isEnabled() const { return m_enabled.load(); }
    bool hasFrameBuffer() const { return m_frameBuffer.hasTexture(); }
    std::uint64_t getSize() const { return m_size; }
    std::size_t getCachedCount() const { return m_cache.size(); }
    const std::vector<Point>& getFreeSlots(int bucket) const { return m_freeLists[bucket]; }

private:
    bool findSpace(int bucket);
    void reportCollision(std::uint64_t key, const CacheEntry& entry, std::uint64_t requested);
    std::string statsLocked() const;
    std::string textDumpLocked(const std::string& timestamp, const std::string& tag) const;
    void dumpImage(const std::string& path);

    FrameBufferKorin m_frameBuffer;
    Rect m_savedClip;
    std::map<std::uint64_t, CacheEntry> m_cache;
    std::array<std::vector<Point>, BucketCount> m_freeLists;
    std::uint64_t m_size = 0;
    std::mutex m_pendingLock;
    std::vector<std::uint64_t> m_pendingInvalidations;
    std::atomic<bool> m_enabled{true};
    bool m_needsClear = false;
    std::mutex m_dumpLock;
    std::string m_pendingDumpPath;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_collisionPairs;
    bool m_collisionWarningsSuppressed = false;
    // Guards the cache and the free lists against readers on other threads.
    mutable std::mutex m_stateLock;
};

extern Atlas g_atlas;
