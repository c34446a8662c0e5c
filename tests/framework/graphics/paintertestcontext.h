#pragma once

#include "texturetestcontext.h"

#include <framework/graphics/painterkorin.h>
#include <framework/graphics/texturekorin.h>

#include <array>
#include <cstdint>
#include <vector>

// An initialised g_graphics, so g_painterKorin is the current painter, drawing into a 64 × 32 render target
// that starts transparent black. target() reads it back; pixel() picks one pixel of a read-back.
class PainterTestContext : public TextureTestContext {
protected:
    static constexpr int Width = 64;
    static constexpr int Height = 32;
    using Rgba = std::array<std::uint8_t, 4>;

    void SetUp() override
    {
        TextureTestContext::SetUp();
        if(HasFatalFailure())
            return;
        ASSERT_NE(g_painterKorin, nullptr);
        painter = g_painterKorin;
        targetTexture = device->createTexture2D(
            {Width, Height, gpu::Usage::Default, gpu::BindRenderTarget | gpu::BindShaderResource});
        targetView = device->createRenderTargetView(targetTexture);
        context().setRenderTarget(targetView);
        context().clearRenderTargetView(targetView, {0, 0, 0, 0});
        painter->setResolution(Size(Width, Height));
    }

    void TearDown() override
    {
        context().setRenderTarget(nullptr);
        targetView.reset();
        targetTexture.reset();
        TextureTestContext::TearDown();
    }

    std::vector<std::uint8_t> target() { return readBack(targetTexture); }
    static Rgba pixel(const std::vector<std::uint8_t>& pixels, int x, int y, int width = Width)
    {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }
    // A texture of one colour, uploaded at its first bind.
    static TexturePtr solidTexture(const Size& size, const Rgba& rgba)
    {
        ImagePtr image(new Image(size));
        std::vector<std::uint8_t>& pixels = image->getPixels();
        for(std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = rgba[i % 4];
        return TexturePtr(new TextureKorin(image));
    }

    PainterKorin* painter = nullptr;
    gpu::Texture2DPtr targetTexture;
    gpu::RenderTargetViewPtr targetView;
};
