#pragma once

#include <cstdint>

// Settles the material class a frame of an appearance is baked with. The material runtime above the world installs
// itself; without it every frame keeps the class its state asked for.
class MaterialClassifier {
public:
    // A guessed class is settled by the frame's water share; ids without a class of their own keep the fallback.
    virtual std::uint8_t classAtBake(std::uint32_t thingId, std::uint8_t fallback, const std::uint8_t* pixels,
                                     int stride, int x, int y, int w, int h) = 0;

protected:
    ~MaterialClassifier() = default;
};

extern MaterialClassifier* g_materialClassifier;
