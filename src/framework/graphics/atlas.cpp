/*
 * Hands out square slots of one shared texture by 64-bit key and splits a larger slot into four
 * when a bucket runs dry. init sizes the frame buffer and reset refills the largest bucket; after
 * that cache finds or allocates a slot, and when it sets needsDraw the caller copies the image in
 * between bind and release. Work queued by other threads, such as invalidations and image dumps,
 * waits under its own locks until flushClear carries it out on the graphics thread.
 */
#include <framework/graphics/atlas.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/threadvalidation.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/imagesave.h>
#include <framework/graphics/painterkorin.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/fstreams.h>

#include <algorithm>
#include <ctime>
#include <new>
#include <sstream>
#include <thread>
#include <tuple>

Atlas g_atlas;

namespace {

// A side of 4096 gives four 2048-pixel blocks. A device limit below 2048 gives none, and then no
// new key gets a slot.
constexpr std::uint64_t MaxAtlasSize = 4096;
constexpr int BlockBucket = Atlas::BucketCount - 1;
// Set on the painter to lift clipping, and kept in m_savedClip to mean that there is nothing to
// restore.
const Rect NoClip(0, 0, 0, 0);

bool onGraphicsThread()
{
    return std::this_thread::get_id() == g_graphicsThreadId;
}

// The smallest bucket whose slot holds the side; -1 beyond 1024 pixels (a whole block is never handed out).
int bucketFor(int side)
{
    // A side of 33 goes to bucket 1 (64 pixels) and 1024 to bucket 5; the loop ends before bucket
    // 6, whose blocks are only split.
    for(int bucket = 0; bucket < BlockBucket; ++bucket) {
        if(side <= Atlas::slotSize(bucket))
            return bucket;
    }
    return -1;
}

std::string timestampNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[32] = {};
    // localtime_r fills the local record rather than a shared one, which matters because dumps may
    // run on several threads.
    if(!localtime_r(&now, &local) || std::strftime(text, sizeof(text), "%Y%m%d_%H%M%S", &local) == 0)
        return "unknown_time";
    return text;
}

std::string sanitiseTag(const std::string& tag)
{
    if(tag.empty())
        return "manual";
    // The tag becomes part of a file name, so separators must not survive: "a/b c" turns into
    // "a_b_c". A multi-byte character gives one underscore per byte.
    std::string result = tag;
    for(char& c : result) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if(!keep)
            c = '_';
    }
    return result;
}

}

void Atlas::init()
{
    // A negative limit is raised to 0 first, since the cast to unsigned would turn it into a huge
    // size.
    const std::uint64_t deviceMax = static_cast<std::uint64_t>(std::max(g_graphics.getMaxTextureSize(), 0));
    m_size = std::min(deviceMax, MaxAtlasSize);
    g_logger.info(stdext::format("[Atlas] texture size: %dx%d (GPU max: %dx%d)", static_cast<int>(m_size),
                                 static_cast<int>(m_size), static_cast<int>(deviceMax), static_cast<int>(deviceMax)));
    m_frameBuffer.resize(Size(static_cast<int>(m_size), static_cast<int>(m_size)));
    if(g_painterKorin)
        g_painterKorin->setDrawCacheTexture(m_frameBuffer.getShaderResourceView(), static_cast<int>(m_size));
    // reset needs m_size to lay out the blocks. The clear it asks for happens in the next call if
    // a painter exists, otherwise in a later flushClear.
    reset();
    flushClear();
}

void Atlas::terminate()
{
    // The painter drops its view of the texture before the frame buffer releases it.
    if(g_painterKorin)
        g_painterKorin->setDrawCacheTexture(nullptr, 0);
    m_frameBuffer.releaseResources();
    std::lock_guard lock(m_stateLock);
    m_cache.clear();
    for(std::vector<Point>& list : m_freeLists)
        list.clear();
}

void Atlas::reset()
{
    std::lock_guard lock(m_stateLock);
    m_cache.clear();
    for(std::vector<Point>& list : m_freeLists)
        list.clear();
    const int block = slotSize(BlockBucket);
    // For a 4096 atlas this adds (0,0), (2048,0), (0,2048) and (2048,2048). A strip at the edge
    // too narrow for a whole block stays unused.
    for(std::uint64_t y = 0; y + block <= m_size; y += block) {
        for(std::uint64_t x = 0; x + block <= m_size; x += block)
            m_freeLists[BlockBucket].emplace_back(static_cast<int>(x), static_cast<int>(y));
    }
    m_needsClear = true;
    m_collisionPairs.clear();
    m_collisionWarningsSuppressed = false;
}

void Atlas::reload()
{
    if(onGraphicsThread())
        reset();
    else
        g_graphicsDispatcher.addEvent([this] { reset(); });
}

Point Atlas::cache(std::uint64_t key, const Size& size, bool& needsDraw, std::uint64_t uniqueId)
{
    needsDraw = false;
    // A hit is returned whatever the size argument says. A uniqueId of 0 skips the ownership
    // check.
    const auto found = m_cache.find(key);
    if(found != m_cache.end()) {
        // Another texture's image must never be drawn in place of this one: a collision is a miss.
        if(uniqueId != 0 && uniqueId != found->second.uniqueId) {
            reportCollision(key, found->second, uniqueId);
            return Point(-1, -1);
        }
        return found->second.position;
    }
    // The longer side decides, so a 40x100 image takes a 128-pixel slot.
    const int bucket = bucketFor(std::max(size.width(), size.height()));
    if(bucket < 0)
        return Point(-1, -1);
    // Held across the split and the insertion, so readers never see a slot that is neither free
    // nor cached.
    std::lock_guard lock(m_stateLock);
    if(m_freeLists[bucket].empty() && !findSpace(bucket))
        return Point(-1, -1);
    std::vector<Point>& list = m_freeLists[bucket];
    const Point position = list.front();
    // Slots leave at the front and come back at the end of the list, so a freed slot is reused
    // after those already waiting.
    list.erase(list.begin());
    m_cache.emplace(key, CacheEntry{position, uniqueId, bucket});
    needsDraw = true;
    return position;
}

// Splits one slot of the next larger bucket, first splitting a still larger one if that bucket is
// empty too. The caller holds m_stateLock and passes a bucket below BlockBucket. With only 2048
// blocks free, a request for 512 first makes four 1024 slots, then turns one of them into four of
// 512. On failure no list has changed.
bool Atlas::findSpace(int bucket)
{
    const int larger = bucket + 1;
    if(m_freeLists[larger].empty()) {
        if(larger == BlockBucket || !findSpace(larger))
            return false;
    }
    std::vector<Point>& parents = m_freeLists[larger];
    const Point parent = parents.front();
    parents.erase(parents.begin());
    const int side = slotSize(bucket);
    std::vector<Point>& list = m_freeLists[bucket];
    // A 2048 block at (2048,0) becomes 1024 slots at (2048,0), (3072,0), (2048,1024) and
    // (3072,1024).
    list.emplace_back(parent.x, parent.y);
    list.emplace_back(parent.x + side, parent.y);
    list.emplace_back(parent.x, parent.y + side);
    list.emplace_back(parent.x + side, parent.y + side);
    return true;
}

void Atlas::reportCollision(std::uint64_t key, const CacheEntry& entry, std::uint64_t requested)
{
    const auto pair = std::make_pair(entry.uniqueId, requested);
    if(m_collisionPairs.count(pair))
        return;
    // The set stops growing at 256 pairs; the next new pair logs one closing message and later
    // ones are silent until reset.
    if(m_collisionPairs.size() < MaxCollisionPairs) {
        m_collisionPairs.insert(pair);
        g_logger.warning(stdext::format(
            "[Atlas::cache] hash collision at hash=0x%016llx \u2014 stored uniqueId=%llu, "
            "requested uniqueId=%llu, slot=(%d,%d) bucket=%d",
            static_cast<unsigned long long>(key), static_cast<unsigned long long>(entry.uniqueId),
            static_cast<unsigned long long>(requested), entry.position.x, entry.position.y, entry.bucket));
    } else if(!m_collisionWarningsSuppressed) {
        m_collisionWarningsSuppressed = true;
        g_logger.warning(stdext::format("[Atlas::cache] reached %u distinct collision pairs \u2014 suppressing further "
                                        "hash-collision warnings until reset()",
                                        static_cast<unsigned>(MaxCollisionPairs)));
    }
}

void Atlas::invalidate(std::uint64_t uniqueId)
{
    // Entries cached without an owner carry id 0, so letting 0 through would drop all of them
    // together.
    if(uniqueId == 0)
        return;
    if(onGraphicsThread())
        invalidateNow(uniqueId);
    else
        invalidateDeferred(uniqueId);
}

void Atlas::invalidateNow(std::uint64_t uniqueId)
{
    std::lock_guard lock(m_stateLock);
    // The map is ordered by key, not by texture, and one texture may own several entries, so the
    // whole cache is walked.
    for(auto it = m_cache.begin(); it != m_cache.end();) {
        if(it->second.uniqueId != uniqueId) {
            ++it;
            continue;
        }
        // The slot's pixels stay as they are; the next owner overwrites them because cache sets
        // needsDraw for it.
        m_freeLists[it->second.bucket].push_back(it->second.position);
        it = m_cache.erase(it);
    }
}

void Atlas::invalidateDeferred(std::uint64_t uniqueId)
{
    if(uniqueId == 0)
        return;
    std::lock_guard lock(m_pendingLock);
    m_pendingInvalidations.push_back(uniqueId);
}

void Atlas::bind()
{
    // A texture cannot be sampled and be the render target at once, so it is unbound before the
    // atlas becomes the target.
    if(g_painterKorin)
        g_painterKorin->unbindTexture();
    // Each bind needs its release before the next one, since a nested bind would overwrite the
    // saved clip.
    m_savedClip = g_painter->getClipRect();
    if(m_savedClip.isValid())
        g_painter->setClipRect(NoClip);
    m_frameBuffer.bind(false);
    // Replacing, rather than blending, lets transparent pixels of the new image wipe what an
    // earlier owner left in the slot.
    g_painter->setCompositionMode(Painter::CompositionReplace);
    g_painter->setAlphaWriting(true);
}

void Atlas::release()
{
    g_painter->setAlphaWriting(false);
    m_frameBuffer.release();
    // The painter goes back to normal composition without alpha writing, whatever was set before
    // bind.
    g_painter->setCompositionMode(Painter::CompositionNormal);
    if(m_savedClip.isValid()) {
        g_painter->setClipRect(m_savedClip);
        m_savedClip = NoClip;
    }
}

void Atlas::flushClear()
{
    std::vector<std::uint64_t> pending;
    {
        // Swapping the list out keeps the lock short; ids queued from here on wait for the next
        // call.
        std::lock_guard lock(m_pendingLock);
        pending.swap(m_pendingInvalidations);
    }
    for(std::uint64_t uniqueId : pending)
        invalidateNow(uniqueId);

    std::string dumpPath;
    {
        std::lock_guard lock(m_dumpLock);
        dumpPath.swap(m_pendingDumpPath);
    }
    // The dump comes before the clear, so it still shows the image that a reset is about to wipe.
    // Without a texture the queued path is dropped.
    if(m_frameBuffer.hasTexture() && !dumpPath.empty())
        dumpImage(dumpPath);

    if(m_needsClear && m_frameBuffer.hasTexture() && g_painter) {
        m_needsClear = false;
        m_frameBuffer.bind(false);
        g_painter->clear(Color::alpha);
        m_frameBuffer.release();
    }
}

void Atlas::dumpImage(const std::string& path)
{
    // The pixel copy is as large as the atlas; if it cannot be allocated, only the dump is lost
    // and drawing goes on.
    try {
        std::vector<std::uint8_t> pixels;
        int width = 0, height = 0;
        const bool read = m_frameBuffer.readPixels(pixels, width, height, true);
        const int side = static_cast<int>(m_size);
        // The size read back must match, because savePNG is told that the buffer is side by side
        // pixels.
        if(read && width == side && height == side && ImageSave::savePNG(path, pixels.data(), side, side))
            g_logger.info(stdext::format("[Atlas::dumpState] wrote atlas image: %s", path));
        else
            g_logger.warning(stdext::format("[Atlas::dumpState] render-side atlas image dump failed: %s", path));
    } catch(const std::bad_alloc&) {
        g_logger.warning("[Atlas::dumpState] out of memory during render-side atlas dump \u2014 skipped");
    }
}

std::string Atlas::getStats()
{
    std::lock_guard lock(m_stateLock);
    return statsLocked();
}

// The caller holds m_stateLock; locking it again here would deadlock.
std::string Atlas::statsLocked() const
{
    std::ostringstream out;
    for(int bucket = 0; bucket < BucketCount; ++bucket)
        out << slotSize(bucket) << "px:" << m_freeLists[bucket].size() << " ";
    out << "| cached:" << m_cache.size() << " | atlas:" << m_size << "px";
    return out.str();
}

void Atlas::dumpState(const std::string& tag)
{
    if(!m_frameBuffer.hasTexture()) {
        g_logger.warning("[Atlas::dumpState] atlas not initialized \u2014 skipping dump");
        return;
    }
    const std::string timestamp = timestampNow();
    const std::string cleanTag = sanitiseTag(tag);
    if(!ImageSave::ensureDirectory("/atlas_dump/")) {
        g_logger.warning("[Atlas::dumpState] could not ensure /atlas_dump/ directory \u2014 aborting");
        return;
    }
    std::string writeDir = g_resources.getWriteDir();
    if(writeDir.ends_with('/'))
        writeDir.pop_back();
    const std::string base = writeDir + "/atlas_dump/" + stdext::format("atlas_%s_%s", timestamp, cleanTag);
    const std::string textPath = base + ".txt";
    const std::string imagePath = base + ".png";

    stdext::u8ofstream file(textPath);
    if(!file.is_open()) {
        g_logger.warning(stdext::format("[Atlas::dumpState] could not open '%s' for write", textPath));
    } else {
        {
            // The lock keeps the counts and the entry list of one dump consistent with each other.
            std::lock_guard lock(m_stateLock);
            file << textDumpLocked(timestamp, cleanTag);
        }
        file.destroy();
        g_logger.info(stdext::format("[Atlas::dumpState] wrote text dump: %s", textPath));
    }
    // Reached even when the text file could not be opened. There is room for one path, so a second
    // dump before the next flushClear replaces the first image.
    std::lock_guard lock(m_dumpLock);
    m_pendingDumpPath = imagePath;
    g_logger.info(stdext::format("[Atlas::dumpState] atlas image queued for render-side dump: %s", imagePath));
}

std::string Atlas::textDumpLocked(const std::string& timestamp, const std::string& tag) const
{
    std::ostringstream out;
    out << "=== Atlas state dump ===\n";
    out << "Timestamp:  " << timestamp << "\n";
    out << "Tag:        " << tag << "\n";
    out << "Atlas size: " << m_size << "x" << m_size << " px\n";
    out << "Enabled:    " << (m_enabled.load() ? "yes" : "no") << "\n";
    out << "\n--- Free slot counts per bucket ---\n";
    for(int bucket = 0; bucket < BucketCount; ++bucket)
        out << "  " << slotSize(bucket) << "px:\t" << m_freeLists[bucket].size() << " free\n";
    out << "\n--- Cached entries (" << m_cache.size() << " total) ---\n";
    std::vector<std::pair<std::uint64_t, CacheEntry>> entries(m_cache.begin(), m_cache.end());
    // Lists entries by bucket, then row by row across the atlas, instead of in key order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::tie(a.second.bucket, a.second.position.y, a.second.position.x) <
               std::tie(b.second.bucket, b.second.position.y, b.second.position.x);
    });
    for(const auto& [key, entry] : entries) {
        const int side = slotSize(entry.bucket);
        out << "  pos=(" << entry.position.x << "," << entry.position.y << ")"
            << " sz=" << side << "x" << side << " bucket=" << entry.bucket << " uniqueId=" << entry.uniqueId
            << " hash=0x" << std::hex << key << std::dec << "\n";
    }
    return out.str();
}
