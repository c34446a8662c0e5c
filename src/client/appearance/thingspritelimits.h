#pragma once

// The guard on an appearance's geometry: every reader and derivation sizes its sprite ids through it.
struct ThingSpriteLimits {
    static constexpr int MaxDimension = 255;
    static constexpr int MaxSprites = 16384;

    // width × height × layers × patterns × phases. Each value must lie in 1..255 ("thing sprite dimension
    // outside 1..255") and the product must stay at most 16384 ("thing sprite count exceeds 16384"); both
    // raise std::runtime_error.
    static int checkedCount(int width, int height, int layers, int patternX, int patternY, int patternZ, int phases);
};
