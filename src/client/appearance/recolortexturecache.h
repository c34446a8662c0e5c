#pragma once

#include <framework/graphics/declarations.h>

#include <cstdint>

class ThingType;

// Where recoloured appearance pictures are kept, keyed by appearance, texture set, phase and the recolour
// state's serial. The recolour runtime above the world owns the cache and installs itself; without it nothing is
// kept and every recoloured picture is baked anew.
class RecolorTextureCache {
public:
    virtual TexturePtr findTexture(const ThingType* appearance, bool secondSet, int animationPhase,
                                   std::uint64_t serial) = 0;
    // bytes: the caller's size estimate. Material textures may live in the atlas.
    virtual void storeTexture(const ThingType* appearance, bool secondSet, int animationPhase, std::uint64_t serial,
                              const TexturePtr& texture, std::uint64_t bytes, bool material) = 0;
    // Forgets the appearance's pictures: it is about to change or go.
    virtual void invalidate(const ThingType* appearance) = 0;
    // Forgets everything: appearances are about to be read anew, possibly at the same addresses.
    virtual void clear() = 0;

protected:
    ~RecolorTextureCache() = default;
};

extern RecolorTextureCache* g_recolorTextureCache;
