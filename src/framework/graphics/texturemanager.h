#pragma once

#include <framework/core/scheduledevent.h>
#include <framework/graphics/declarations.h>
#include <framework/graphics/texture.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

// Loads textures from image files of the virtual file system and shares them by resolved path, advances the
// animated textures it made, and releases device objects that other threads dropped.
//
// Threads: getTexture and the cache operations run on the logic thread, which in render-worker mode is not
// the graphics thread; poll, init and terminate run on the graphics thread. The cache and the animated list
// are therefore guarded by one mutex, the pending releases by another; files are read and decoded with
// neither held.
class TextureManager {
public:
    // Limits in pixels (width × height) of getTexture and preloadLarge.
    static constexpr int DefaultMaxPixels = 16777216;
    static constexpr int LargeMaxPixels = 67108864;

    TextureManager();

    // Makes the empty texture.
    void init();
    // Cancels live reload, empties the cache and the animated list and drops the empty texture; pending
    // releases stay for the next poll.
    void terminate();
    // Graphics thread, once per frame: runs the pending releases (fatal off the graphics thread when there
    // are any), collects what the device's queue holds, and advances the animations at most every 16 ms.
    void poll();

    // Any thread: the release runs on the graphics thread at the next poll. An empty one is ignored.
    void deferComRelease(std::function<void()> release);

    // The cached or newly loaded texture; the empty texture (cached) when the file cannot be read, or while
    // live reload runs an empty texture of the file's own; null (not cached) when it cannot be decoded or has
    // more than maxPixels pixels. raw reads without decryption.
    TexturePtr getTexture(const std::string& name, bool raw = false, int maxPixels = DefaultMaxPixels);
    // Decodes JPEG (first byte 0xFF) or PNG and animated PNG bytes; null on failure. Animated results join
    // the animated list.
    TexturePtr loadTexture(std::stringstream& data, int maxPixels);
    // Not cached.
    TexturePtr createTextureFromImage(const ImagePtr& image);

    void preload(const std::string& name) { getTexture(name, false, DefaultMaxPixels); }
    void preloadLarge(const std::string& name) { getTexture(name, false, LargeMaxPixels); }
    // Empties the animated list, then the cache.
    void clearCache();
    // True when the resolved name had an entry. The animated list keeps its reference.
    bool removeTexture(const std::string& name);
    // Every second on the thread that polls g_dispatcher, files changed on disk since their load, and files
    // that were missing and now exist, are decoded again into their textures. Later calls do nothing.
    void liveReload();

    const TexturePtr& getEmptyTexture() const { return m_emptyTexture; }
    std::size_t getAnimatedTextureCount() const;

private:
    TexturePtr loadJpeg(std::stringstream& data, int maxPixels);
    TexturePtr loadPng(std::stringstream& data, int maxPixels);
    void addAnimatedTexture(const AnimatedTexturePtr& texture);
    void reloadChangedFiles();

    std::mutex m_releaseMutex;
    std::vector<std::function<void()>> m_pendingReleases;
    // Guards the cache and the animated list.
    mutable std::mutex m_cacheMutex;
    std::unordered_map<std::string, TexturePtr> m_textures;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
    TexturePtr m_emptyTexture;
    ScheduledEventPtr m_liveReloadEvent;
    // g_clock milliseconds of the last animation pass.
    int64_t m_lastAnimationTick = 0;
};

extern TextureManager g_textures;
