// A screen of widgets built from Lua, drawn by the real program in both frame-loop modes on an X display;
// skipped without one.
#include "client/korinprocess.h"
#include "client/tempdir.h"
#include "framework/graphics/scenefonts.h"
#include "x11client.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <set>

namespace {
using namespace std::chrono_literals;

// Every drawing feature of a widget once: background, border, icon, nine-slice, repeated and clipped images,
// wrapped and self-sizing text, rotation, nested opacity and clipping. One screenshot once frames flow.
const char* const ScreenScript = R"(
    local function mark(text) local f = io.open('report.txt', 'a'); f:write(text, '\n'); f:close() end
    g_resources.setWriteDir(g_resources.getWorkDir())
    g_app.setBackgroundPaneMaxFps(60)
    g_app.setUseRenderThread(USE_WORKER)
    g_fonts.importFont('/FONT.krfont')
    g_fonts.setDefaultFont('FONT')
    local root = g_ui.getRootWidget()
    local function add(parent, x, y, w, h)
        local widget = UIWidget.create()
        parent:addChild(widget)
        widget:setRect({x = x, y = y, width = w, height = h})
        return widget
    end
    local panel = add(root, 10, 10, 200, 120)
    panel:setBackgroundColor('#304060ff')
    panel:setBorderWidth(3)
    panel:setBorderColor('#a0c0ffff')
    panel:setClipping(true)
    panel:setPadding(6)
    local overflow = add(panel, 150, 30, 100, 20)
    overflow:setBackgroundColor('#ff8000ff')
    local frame = add(root, 220, 10, 120, 80)
    frame:setImageSource('/frame.png')
    frame:setImageBorder(4)
    local tiles = add(root, 220, 100, 100, 16)
    tiles:setImageSource('/frame.png')
    tiles:setImageClip({x = 0, y = 0, width = 8, height = 8})
    tiles:setImageRepeated(true)
    local icon = add(root, 350, 10, 60, 40)
    icon:setIcon('/frame.png')
    icon:setBackgroundColor('#204020ff')
    local text = add(root, 10, 140, 120, 1)
    text:setTextAlign(5) -- top-left
    text:setTextWrap(true)
    text:setTextVerticalAutoResize(true)
    text:setText('a wrapped text that sizes itself to its lines')
    text:setColor('#ffff80ff')
    local turned = add(root, 200, 160, 80, 20)
    turned:setBackgroundColor('#c040c0ff')
    turned:setRotation(30)
    local faded = add(root, 300, 140, 80, 60)
    faded:setOpacity(0.5)
    local inner = add(faded, 310, 150, 60, 40)
    inner:setBackgroundColor('#ffffffff')
    inner:setOpacity(0.5)
    inner:setText('faded')
    mark('height ' .. text:getHeight())

    local seconds = 0
    g_app.onFps = function(rate)
        seconds = seconds + 1
        if seconds == 1 then g_window.screenshot_v1('screen') end
    end
)";

// The PNG writer may hand over its output in several pieces, so each is appended to the string
// passed as context.
void appendTo(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// 16 × 16: a light 4-pixel frame with darker corners around a two-tone centre.
std::string framePng()
{
    std::vector<std::uint8_t> rgba;
    for(int y = 0; y < 16; ++y)
        for(int x = 0; x < 16; ++x) {
            // The edge bands are 4 pixels wide to match setImageBorder(4) in the script: 0 to 3
            // and 12 to 15 on each axis.
            const bool edgeX = x < 4 || x >= 12;
            const bool edgeY = y < 4 || y >= 12;
            // Corners are tested first, as they satisfy both edge conditions: 90 there, 200 on the
            // sides, then 40 or 70 for the left or right half of the centre. A corner pixel thus
            // becomes 90, 165, 45, 255. The differing regions make a wrongly cut or stretched
            // slice change the picture.
            const std::uint8_t v = edgeX && edgeY ? 90 : edgeX || edgeY ? 200 : x < 8 ? 40 : 70;
            rgba.insert(rgba.end(), {v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2), 255});
        }
    std::string png;
    stbi_write_png_to_func(appendTo, &png, 16, 16, 4, rgba.data(), 16 * 4);
    return png;
}

class WidgetScreen : public X11ClientTest {
protected:
    // Fills the script's placeholders, writes the script, fonts and image into the work directory,
    // runs the program to its end and returns the screenshot's bytes. Everything must be written
    // before the run, as the script loads it at startup.
    std::string runScreen(TempDir& work, bool useWorker)
    {
        std::string script = ScreenScript;
        script.replace(script.find("USE_WORKER"), 10, useWorker ? "true" : "false");
        const std::string font = sceneFonts()[0].name;
        // The placeholder stands in both the import path and the default font name. Each search
        // starts again from the beginning, so the loop ends only if the font's name does not
        // itself contain FONT.
        for(std::size_t at; (at = script.find("FONT")) != std::string::npos;)
            script.replace(at, 4, font);
        work.writeScript("init.lua", script);
        for(const SceneFontFile& file : sceneFontFiles())
            work.write(file.name, g_crypt.__encrypt(std::string(20, '\0') + file.bytes));
        work.write("frame.png", g_crypt.__encrypt(std::string(20, '\0') + framePng()));
        // Returns after waiting for the program to exit, so the screenshot is read when no one is
        // writing it any more.
        runUntilClosed(work);
        return work.read("ss/screen.bmp");
    }
};

TEST_F(WidgetScreen, DrawsTheSamePixelsInBothFrameLoopModes)
{
    // Each mode gets its own directory, since the script appends to its report and both runs use
    // the same screenshot name.
    TempDir single, worker;
    const std::string singleShot = runScreen(single, false);
    const std::string workerShot = runScreen(worker, true);
    // Only the first screenshot's signature is checked here; a missing or broken second one fails
    // the final comparison.
    ASSERT_EQ(singleShot.substr(0, 2), "BM") << single.read("out.txt");
    for(const TempDir* run : {&single, &worker}) {
        EXPECT_EQ(run->read("out.txt").find("ERROR"), std::string::npos) << run->read("out.txt");
        // The script writes this line after building all its widgets, so its presence shows that
        // the setup ran through. The height itself depends on the font and is not compared.
        EXPECT_EQ(run->read("report.txt").rfind("height ", 0), 0u) << run->read("report.txt");
    }
    // The screen, not an empty frame.
    std::set<std::string> colors;
    // Starts behind the 14 + 40 bytes of the BMP headers and takes three bytes per pixel. The
    // bound leaves out an incomplete last triple.
    for(std::size_t at = 54; at + 3 <= singleShot.size(); at += 3)
        colors.insert(singleShot.substr(at, 3));
    EXPECT_GT(colors.size(), 10u);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images.
    EXPECT_TRUE(singleShot == workerShot);
}

}
