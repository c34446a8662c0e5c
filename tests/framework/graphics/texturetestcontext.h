#pragma once

#include "device/gltestcontext.h"

#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/image.h>

#include <cstdint>
#include <cstring>
#include <vector>

// A device published as the window leaves it and an initialised g_graphics, so textures find the device and
// the maximum texture size; both are put back afterwards.
class TextureTestContext : public GlTestContext {
protected:
    void SetUp() override
    {
        GlTestContext::SetUp();
        if(HasFatalFailure())
            return;
        korinSetShared(device.get(), &context(), nullptr);
        g_graphics.init();
    }

    void TearDown() override
    {
        g_graphics.terminate();
        korinSetShared(nullptr, nullptr, nullptr);
        GlTestContext::TearDown();
    }

    // Each pixel's bytes differ from its neighbours', so a shifted or flipped upload shows.
    static ImagePtr patternImage(const Size& size, std::uint8_t seed = 0)
    {
        ImagePtr image(new Image(size));
        std::vector<std::uint8_t>& pixels = image->getPixels();
        for(std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 251 + seed);
        return image;
    }

    // The texture's bytes, rows top first, through a staging copy.
    std::vector<std::uint8_t> readBack(const gpu::Texture2DPtr& texture)
    {
        const gpu::Texture2DDesc& desc = texture->getDesc();
        auto staging = device->createTexture2D({desc.width, desc.height, gpu::Usage::Staging, 0});
        context().copyResource(staging, texture);
        const gpu::MappedSubresource mapped = context().map(staging, gpu::MapType::Read);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(desc.width) * desc.height * 4);
        for(int row = 0; row < desc.height; ++row)
            std::memcpy(pixels.data() + static_cast<std::size_t>(row) * desc.width * 4,
                        static_cast<const std::uint8_t*>(mapped.data) + static_cast<std::size_t>(row) * mapped.rowPitch,
                        static_cast<std::size_t>(desc.width) * 4);
        context().unmap(staging);
        return pixels;
    }
};
