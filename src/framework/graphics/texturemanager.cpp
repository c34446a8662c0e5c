#include <framework/graphics/texturemanager.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/threadvalidation.h>
#include <framework/graphics/animatedtexturekorin.h>
#include <framework/graphics/apngloader.h>
#include <framework/graphics/atlas.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/image.h>
#include <framework/graphics/texturekorin.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/time.h>

#include <new>
#include <utility>

TextureManager g_textures;

namespace {

// Animations are advanced at most once in this many milliseconds, whatever the frame rate.
constexpr int64_t AnimationInterval = 16;
constexpr int LiveReloadInterval = 1000;

// File times count 100 ns units from 1601; load times are seconds from 1970.
int64_t fileTimeToUnixSeconds(int64_t fileTime)
{
    constexpr int64_t UnitsPerSecond = 10000000;
    constexpr int64_t EpochOffsetSeconds = 11644473600LL;
    return fileTime / UnitsPerSecond - EpochOffsetSeconds;
}

}

TextureManager::TextureManager()
{
    m_textures.max_load_factor(1.0f);
}

void TextureManager::init()
{
    m_emptyTexture = TexturePtr(new TextureKorin());
    // A new run may start its clock anew, so the animation throttle starts afresh too.
    m_lastAnimationTick = 0;
}

void TextureManager::terminate()
{
    if(m_liveReloadEvent) {
        m_liveReloadEvent->cancel();
        m_liveReloadEvent = nullptr;
    }
    clearCache();
    m_emptyTexture = nullptr;
}

void TextureManager::poll()
{
    std::vector<std::function<void()>> releases;
    {
        std::lock_guard lock(m_releaseMutex);
        releases.swap(m_pendingReleases);
    }
    if(!releases.empty()) {
        VALIDATE_GRAPHICS_THREAD();
        for(auto& release : releases)
            release();
    }
    // Device objects of textures dropped on another thread wait in the device's own queue.
    if(gpu::Device* device = korinGetSharedDevice(); device && device->getReleaseQueue()->isOwnerThread())
        device->collectReleased();

    const int64_t now = g_clock.millis();
    if(now - m_lastAnimationTick < AnimationInterval)
        return;
    m_lastAnimationTick = now;
    std::lock_guard lock(m_cacheMutex);
    for(const AnimatedTexturePtr& texture : m_animatedTextures)
        texture->updateAnimation();
}

void TextureManager::deferComRelease(std::function<void()> release)
{
    if(!release)
        return;
    std::lock_guard lock(m_releaseMutex);
    m_pendingReleases.push_back(std::move(release));
}

TexturePtr TextureManager::getTexture(const std::string& name, bool raw, int maxPixels)
{
    const std::string key = g_resources.resolvePath(name);
    {
        std::lock_guard lock(m_cacheMutex);
        const auto it = m_textures.find(key);
        if(it != m_textures.end() && it->second)
            return it->second;
    }

    TexturePtr texture;
    try {
        std::stringstream stream;
        g_resources.readFileStream(Image::resolveFilePath(key), stream, true, raw);
        texture = loadTexture(stream, maxPixels);
        if(!texture) {
            g_logger.warning(stdext::format("[Image] load failed: %s", name));
            return nullptr;
        }
    } catch(const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to load texture '%s': %s", name, e.what()));
        // While files are watched, a missing file gets an empty texture of its own, which takes the file's
        // pixels once it appears; the shared one must stay empty for every other missing file.
        texture = m_liveReloadEvent ? TexturePtr(new TextureKorin()) : m_emptyTexture;
    }
    if(!texture)
        return nullptr;

    texture->setTime(stdext::time());
    texture->setSmooth(true);
    std::lock_guard lock(m_cacheMutex);
    m_textures[key] = texture;
    return texture;
}

TexturePtr TextureManager::loadTexture(std::stringstream& data, int maxPixels)
{
    if(data.peek() == 0xFF)
        return loadJpeg(data, maxPixels);
    return loadPng(data, maxPixels);
}

TexturePtr TextureManager::loadJpeg(std::stringstream& data, int maxPixels)
{
    try {
        const ImagePtr image = Image::loadJPEGFromMemory(data.str());
        if(!image || int64_t(image->getWidth()) * image->getHeight() > maxPixels)
            return nullptr;
        return TexturePtr(new TextureKorin(image, false, false));
    } catch(const std::bad_alloc&) {
        g_logger.warning("[JPEG] bad_alloc image");
        return nullptr;
    }
}

TexturePtr TextureManager::loadPng(std::stringstream& data, int maxPixels)
{
    ApngRecord record;
    if(load_apng(data, &record.data) != APNG_OK)
        return nullptr;

    const apng_data& apng = record.data;
    const int width = static_cast<int>(apng.width);
    const int height = static_cast<int>(apng.height);
    const int64_t pixels = int64_t(width) * height;
    if(pixels > maxPixels || pixels < 1) {
        g_logger.warning(stdext::format("[APNG] corrupt dimensions %dx%d", width, height));
        return nullptr;
    }

    const Size size(width, height);
    const std::size_t canvasBytes = std::size_t(pixels) * apng.bytes_per_pixel;
    if(apng.frame_count < 2) {
        try {
            return TexturePtr(new TextureKorin(ImagePtr(new Image(size, apng.bytes_per_pixel, apng.frames))));
        } catch(const std::bad_alloc&) {
            g_logger.warning("[APNG] bad_alloc image");
            return nullptr;
        }
    }

    try {
        std::vector<int> delays;
        std::vector<TextureKorinPtr> frames;
        for(uint32_t i = 0; i < apng.frame_count; ++i) {
            delays.push_back(apng.delays_ms[i]);
            const unsigned char* canvas = apng.frames + canvasBytes * (apng.first_frame_index + i);
            frames.emplace_back(new TextureKorin(ImagePtr(new Image(size, apng.bytes_per_pixel, canvas))));
        }
        const AnimatedTexturePtr animated(new AnimatedTextureKorin(size, frames, delays));
        addAnimatedTexture(animated);
        return animated;
    } catch(const std::bad_alloc&) {
        g_logger.warning("[APNG] bad_alloc frames");
        return nullptr;
    }
}

void TextureManager::addAnimatedTexture(const AnimatedTexturePtr& texture)
{
    std::lock_guard lock(m_cacheMutex);
    m_animatedTextures.push_back(texture);
}

TexturePtr TextureManager::createTextureFromImage(const ImagePtr& image)
{
    return TexturePtr(new TextureKorin(image, false, false));
}

void TextureManager::clearCache()
{
    // Textures are dropped after the lock is let go, so nothing they do on release can wait on it.
    std::vector<AnimatedTexturePtr> animated;
    std::unordered_map<std::string, TexturePtr> textures;
    std::lock_guard lock(m_cacheMutex);
    animated.swap(m_animatedTextures);
    textures.swap(m_textures);
    m_textures.max_load_factor(1.0f);
}

bool TextureManager::removeTexture(const std::string& name)
{
    const std::string key = g_resources.resolvePath(name);
    TexturePtr removed;
    std::lock_guard lock(m_cacheMutex);
    const auto it = m_textures.find(key);
    if(it == m_textures.end())
        return false;
    removed = std::move(it->second);
    m_textures.erase(it);
    return true;
}

void TextureManager::liveReload()
{
    if(m_liveReloadEvent)
        return;
    m_liveReloadEvent = g_dispatcher.cycleEvent([this] { reloadChangedFiles(); }, LiveReloadInterval);
}

std::size_t TextureManager::getAnimatedTextureCount() const
{
    std::lock_guard lock(m_cacheMutex);
    return m_animatedTextures.size();
}

void TextureManager::reloadChangedFiles()
{
    std::vector<std::pair<std::string, TexturePtr>> entries;
    {
        std::lock_guard lock(m_cacheMutex);
        entries.assign(m_textures.begin(), m_textures.end());
    }
    for(auto& [key, texture] : entries) {
        const std::string filePath = Image::resolveFilePath(key);
        const int64_t fileTime = g_resources.getFileTime(filePath);
        if(fileTime == 0)
            continue;
        // A file that was missing before the watch began is cached as the shared empty texture: its entry gets
        // an empty texture of its own, so that its pixels never show for every other missing file.
        if(texture == m_emptyTexture) {
            texture = TexturePtr(new TextureKorin());
            texture->setSmooth(true);
            std::lock_guard lock(m_cacheMutex);
            const auto it = m_textures.find(key);
            if(it == m_textures.end() || it->second != m_emptyTexture)
                continue;
            it->second = texture;
        }
        // A texture that never had pixels takes the file whatever its time.
        if(!texture->isEmpty() && texture->getTime() >= fileTimeToUnixSeconds(fileTime))
            continue;
        if(const ImagePtr image = Image::load(filePath)) {
            texture->uploadPixels(image, texture->hasMipmaps(), false);
            texture->setTime(stdext::time());
            // The atlas may hold a copy of the old pixels under the same id.
            g_atlas.invalidate(texture->getUniqueId());
        }
    }
}
