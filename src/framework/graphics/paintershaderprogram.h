#pragma once

#include <framework/graphics/declarations.h>
#include <framework/graphics/device/buffer.h>
#include <framework/graphics/device/shaders.h>
#include <framework/graphics/effectfx.h>
#include <framework/graphics/shaderprogram.h>
#include <framework/util/color.h>
#include <framework/util/size.h>

#include <string>
#include <vector>

// Marks the programs the painter can apply; it has no state of its own.
class PainterShaderUniforms {};

// A pixel-shader effect the painter applies to textured draws. Its effect text is HLSL defining
// `float4 calculatePixel()`; a fixed preamble in front of it declares what the effect may read (u_Time,
// u_Opacity, u_Resolution, u_Color, u_TexelSize, u_SpriteBounds, u_FxParams0/1, u_FxColor0..3, the sprite's
// texture u_Tex0 with sampler u_Smp0, up to three extra textures u_Tex1..u_Tex3 with the wrapping sampler
// u_SmpFx, v_TexCoord and v_FragCoord). The whole is compiled once, on the first draw that applies it; a
// program that fails to compile logs why once and is never compiled again, and the painter then draws as if
// no program were set.
//
// Threads: programs may be made and given text anywhere; compiling, uploading and binding happen inside the
// painter's draws on the graphics thread; destruction on any thread hands the device objects to the graphics
// thread.
class PainterShaderProgram : public ShaderProgram, public PainterShaderUniforms {
public:
    enum ShaderType { Vertex = 0, Fragment = 1 };
    static constexpr int MaxMultiTextures = 3;

    PainterShaderProgram() = default;
    ~PainterShaderProgram() override;

    // Vertex code is ignored; any other type's code becomes the effect text. Always true.
    bool addShaderFromSourceCode(int type, const std::string& code);
    // The file read whole through the resource manager; false when it is empty. Vertex: true, nothing read.
    bool addShaderFromSourceFile(int type, const std::string& path);
    bool link() override { return !m_effectText.empty(); }

    // Graphics thread: compiles on first use; true when the pixel shader exists.
    bool ensureCompiled();
    // Graphics thread: fills the effect constant buffer and binds it at pixel-shader slot 1. bounds points at
    // four floats (smallest u, v, largest u, v) or is null for (0, 0, 1, 1).
    void uploadEffectState(const Color& color, float opacity, const Size& resolution, float texelWidth,
                           float texelHeight, const float* bounds, const EffectFx& fx);
    // Graphics thread: the extra textures at texture slots 1..3, the painter's wrapping sampler at slot 1.
    void bindMultiTextures();
    // At most MaxMultiTextures; the texture comes smooth from the texture manager.
    void addMultiTexture(const std::string& path);

    const gpu::PixelShaderPtr& getPixelShader() const { return m_pixelShader; }
    const std::string& getEffectText() const { return m_effectText; }
    bool isFailed() const { return m_failed; }

    // Pixels of room around the sprite the effect draws into; 0 for none.
    void setQuadMargin(float margin) { m_quadMargin = margin; }
    float getQuadMargin() const { return m_quadMargin; }
    // With a quad margin: keep the sprite at its exact scale inside the enlarged quad.
    void setPreserveBodyMapping(bool preserve) { m_preserveBodyMapping = preserve; }
    bool isPreserveBodyMapping() const { return m_preserveBodyMapping; }
    void setMaskPass(bool maskPass) { m_maskPass = maskPass; }
    bool isMaskPass() const { return m_maskPass; }

    // The text put in front of every effect.
    static const std::string& boilerplate();

private:
    std::string m_effectText;
    gpu::PixelShaderPtr m_pixelShader;
    gpu::BufferPtr m_constantBuffer;
    bool m_failed = false;
    float m_startTime = 0;
    float m_quadMargin = 0;
    bool m_preserveBodyMapping = false;
    bool m_maskPass = false;
    std::vector<TexturePtr> m_multiTextures;
};
