#pragma once

#include <framework/graphics/device/shaders.h>

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

namespace gpu {

// A linked vertex and pixel shader pair with the uniform locations its draws feed.
struct LinkedProgram {
    struct Constants {
        ShaderStage stage;
        int slot;
        GLint location;
        int vec4Count;
        std::uint64_t uploadedContentId = 0; // the buffer content the uniform holds now
    };
    struct Sampler {
        ShaderStage stage;
        int textureSlot;
        int samplerSlot;
        int unit;
    };

    GLuint program = 0;
    std::vector<Constants> constants;
    std::vector<Sampler> samplers;
};

// Programs by shader pair, owned by the device's thread.
class ProgramCache {
public:
    // Links on first use; null (logged once per pair) when linking fails.
    LinkedProgram* get(const VertexShader& vertexShader, const PixelShader& pixelShader);
    // Drops the programs linked with the shader of this serial.
    void forget(std::uint64_t serial);
    // Deletes every program; the device calls it while its context still exists.
    void clear();

private:
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::unique_ptr<LinkedProgram>> m_programs;
};

}
