/*
 * Checks a read-back of the painter's target against a rule that gives the wanted colour for each
 * coordinate. A test draws, reads the bytes back and hands them to one of the expect helpers. The
 * rectangle check builds on the inside/outside check, and that on the whole-image check, so
 * scanning and failure reporting live in one place. The fixture adds no state; painter and target
 * come from the base class.
 */
#pragma once

#include "paintertestcontext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

// Pixel checks over a read-back of the painter's 64 × 32 target.
class PainterPixelTest : public PainterTestContext {
protected:
    static constexpr Rgba Transparent{0, 0, 0, 0};

    // The default equals Transparent, which expectPixels and expectRect want outside the shape
    // unless told otherwise.
    void clearTarget(const std::array<float, 4>& rgba = {0, 0, 0, 0})
    {
        context().clearRenderTargetView(targetView, rgba);
    }
    static Color colorOf(const Rgba& rgba) { return Color(rgba[0], rgba[1], rgba[2], rgba[3]); }

    // A rect by its inclusive corners.
    static Rect corners(int x1, int y1, int x2, int y2) { return Rect(Point(x1, y1), Point(x2, y2)); }

    // Every pixel equals expected(x, y), each channel within tolerance. Reports the first mismatch and how
    // many there were.
    static void expectImage(const std::vector<std::uint8_t>& pixels, const std::function<Rgba(int, int)>& expected,
                            int tolerance = 0)
    {
        int mismatches = 0;
        std::string first;
        for(int y = 0; y < Height; ++y) {
            for(int x = 0; x < Width; ++x) {
                const Rgba want = expected(x, y);
                const Rgba actual = pixel(pixels, x, y);
                if(near(actual, want, tolerance))
                    continue;
                // Only the first mismatch is formatted while the count goes on, so a wholly wrong
                // image gives one failure reading 2048.
                if(mismatches++ == 0)
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(actual) +
                            ", expected " + describe(want);
            }
        }
        EXPECT_EQ(mismatches, 0) << "first: " << first;
    }

    // Pixels where inside(x, y) holds equal in, the others out.
    static void expectPixels(const std::vector<std::uint8_t>& pixels, const std::function<bool(int, int)>& inside,
                             const Rgba& in, const Rgba& out = Transparent, int tolerance = 0)
    {
        expectImage(
            pixels, [&](int x, int y) { return inside(x, y) ? in : out; }, tolerance);
    }

    static void expectRect(const std::vector<std::uint8_t>& pixels, const Rect& rect, const Rgba& in,
                           const Rgba& out = Transparent)
    {
        expectPixels(
            pixels, [&](int x, int y) { return rect.contains(Point(x, y)); }, in, out);
    }

    static bool near(const Rgba& actual, const Rgba& expected, int tolerance)
    {
        for(int i = 0; i < 4; ++i) {
            // Channels widen to int before the subtraction, so 3 against 5 is a distance of 2, not
            // a wrapped 254.
            if(std::abs(actual[i] - expected[i]) > tolerance)
                return false;
        }
        return true;
    }

    static std::string describe(const Rgba& rgba)
    {
        return "(" + std::to_string(rgba[0]) + ", " + std::to_string(rgba[1]) + ", " + std::to_string(rgba[2]) + ", " +
               std::to_string(rgba[3]) + ")";
    }

    // Pixel (x, y) of an image.
    static Rgba texel(const ImagePtr& image, int x, int y)
    {
        // The image's own width has to be passed, because pixel() otherwise steps by the target's
        // 64 pixels per row.
        return pixel(image->getPixels(), x, y, image->getWidth());
    }
};
