#pragma once

#include <framework/graphics/declarations.h>

#include <cstdint>
#include <memory>
#include <string>

// The sprite file: every 32 × 32 picture of the appearances, held in memory once loaded and decoded one
// sprite at a time. Layout (little-endian): a filler word, the signature, seven filler words, the count word,
// then from byte 40 one absolute offset per sprite id (from 1; 0 for an empty sprite). A sprite's data is four
// unused bytes, a u16 stored length (run bytes times the factor of the id's parity) and runs of u16
// transparent count, u16 coloured count and RGBA bytes per coloured pixel, covering the pixels row by row.
// Every offset and length is checked against the file. Logic thread only.
class SpriteManager {
public:
    // Reads the whole file ("spr" appended when missing). On failure logs and keeps what was loaded before.
    bool loadSpr(const std::string& file);
    // Drop the file; isLoaded keeps its value until the next load.
    void unload();
    void terminate();

    bool isLoaded() const { return m_loaded; }
    std::uint32_t getSignature() const { return m_signature; }
    int getSpritesCount() const { return m_spritesCount; }

    // A new 32 × 32 RGBA image, or none for id 0, an empty sprite, no file, an id beyond the count or broken
    // data (the last two are logged).
    ImagePtr getSpriteImage(int id) const;
    // Decodes into 32 × 32 × 4 bytes that the caller has zeroed; false (after logging) when the id has no
    // image. Loaders that compose many sprites use it to skip the image allocation.
    bool decodeSprite(int id, std::uint8_t* rgba) const;

private:
    std::shared_ptr<const std::string> m_data;
    std::string m_fileName;
    bool m_loaded = false;
    std::uint32_t m_signature = 0;
    int m_spritesCount = 0;
};

extern SpriteManager g_sprites;
