#pragma once

#include <cstdint>
#include <string>

// Descriptions and enumerations of the GPU device layer. They follow Direct3D 11's, cut down to what the
// program uses: RGBA8 textures with one level, dynamic vertex buffers, constant buffers, blend, sampler and
// rasterizer states for one render target.
namespace gpu {

enum class Usage {
    Default, // GPU memory; filled at creation or by updateSubresource
    Dynamic, // rewritten by the CPU through map(WriteDiscard)
    Staging  // CPU memory the GPU copies into; read through map(Read)
};

enum BindFlag : unsigned {
    BindVertexBuffer = 0x1,
    BindConstantBuffer = 0x4,
    BindShaderResource = 0x8,
    BindRenderTarget = 0x20,
};

// Textures are always four bytes a pixel, R, G, B, A, one mip level, rows top first.
struct Texture2DDesc {
    int width = 0;
    int height = 0;
    Usage usage = Usage::Default;
    unsigned bindFlags = BindShaderResource;
};

struct BufferDesc {
    int byteWidth = 0; // constant buffers: a multiple of 16
    Usage usage = Usage::Dynamic;
    unsigned bindFlags = BindVertexBuffer;
};

// Texel rectangle, right and bottom exclusive.
struct Box {
    int left;
    int top;
    int right;
    int bottom;
};

enum class Filter { Point, Linear };
enum class AddressMode { Clamp, Wrap };

// Textures have a single level, so there is no mip filter.
struct SamplerDesc {
    Filter filter = Filter::Linear;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
};

enum class Blend {
    Zero,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor
};
enum class BlendOp { Add, Subtract, RevSubtract, Min, Max };

enum ColorWriteFlag : std::uint8_t {
    ColorWriteRed = 1,
    ColorWriteGreen = 2,
    ColorWriteBlue = 4,
    ColorWriteAlpha = 8,
    ColorWriteAll = 15,
};

// The blend of the one render target; the defaults are Direct3D's (blending off, every channel written).
struct BlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One;
    Blend destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One;
    Blend destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    std::uint8_t writeMask = ColorWriteAll;
};

enum class CullMode { None, Front, Back };

// Direct3D's defaults: back faces culled, clockwise triangles in front, no scissor.
struct RasterizerDesc {
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    bool scissorEnable = false;
};

// Pixels from the top-left corner of the render target.
struct Viewport {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float minDepth = 0;
    float maxDepth = 1;
};

enum class Topology { TriangleList, TriangleStrip };

enum class Format { R32Float, R32G32Float, R32G32B32Float, R32G32B32A32Float, R8G8B8A8UNorm };

// One vertex attribute of input slot 0, matched to the vertex shader's input by semantic name and index.
struct InputElementDesc {
    std::string semanticName;
    int semanticIndex = 0;
    Format format = Format::R32G32Float;
    int offset = 0;
};

// WriteDiscard: the old contents are gone. WriteNoOverwrite (vertex buffers): the contents stay and the caller
// promises not to touch bytes a draw since the last discard reads, so no draw has to wait for the write.
enum class MapType { Read, WriteDiscard, WriteNoOverwrite };

struct MappedSubresource {
    void* data = nullptr;
    int rowPitch = 0;
};

}
