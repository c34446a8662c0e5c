#pragma once

#include <memory>
#include <string>
#include <vector>

namespace gpu {

enum class ShaderStage { Vertex, Pixel };

// Registers b, t and s of each stage are numbered below this; the context keeps that many slots of each.
constexpr int RegisterSlotsPerStage = 16;

// Texture units: each stage has a range of its own, and resource creation uses a unit no shader reads, so
// creating a texture never disturbs the bindings of a draw in progress.
constexpr int MaxSamplersPerStage = 16;
constexpr int PixelUnitBase = 0;
constexpr int VertexUnitBase = 16;
constexpr int ScratchUnit = 47;

// A vertex-shader input: the HLSL semantic split into name and index ("TEXCOORD1" -> "TEXCOORD", 1) and the
// attribute location the translated shader reads it from.
struct ShaderInput {
    std::string semanticName;
    int semanticIndex;
    int location;
};

// A constant buffer (register b<slot>) flattened into `uniform vec4 <uniformName>[N]` whose bytes follow
// Direct3D's packing, so a buffer's bytes upload unchanged.
struct ShaderConstantBuffer {
    int slot;
    std::string uniformName;
};

// One sampler2D of the translated shader: texture register t<textureSlot> sampled through sampler register
// s<samplerSlot>, read from texture unit `unit`.
struct ShaderSampler {
    std::string uniformName;
    int textureSlot;
    int samplerSlot;
    int unit;
};

// What the shader service makes of an HLSL entry point: GLSL 330 text plus what the device needs to bind its
// inputs. It plays the part of compiled byte code: immutable and shared.
struct ShaderCode {
    ShaderStage stage;
    std::string glsl;
    std::vector<ShaderInput> inputs;
    std::vector<ShaderConstantBuffer> constantBuffers;
    std::vector<ShaderSampler> samplers;
};

using ShaderCodePtr = std::shared_ptr<const ShaderCode>;

}
