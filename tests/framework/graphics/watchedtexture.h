#pragma once

#include <framework/graphics/texture.h>

// A texture that tells when it is destroyed.
class WatchedTexture : public Texture {
public:
    explicit WatchedTexture(bool& destroyed) : m_destroyed(destroyed) {}
    ~WatchedTexture() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};
