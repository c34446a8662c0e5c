// A generated outfit recoloured from Lua (analyze, compile, setRecolor) and drawn by the real program in two
// creature widgets on an X display, one plain and one recoloured; skipped without a display.
#include "client/appearance/appearancefixtures.h"
#include "client/korinprocess.h"
#include "client/tempdir.h"
#include "x11client.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {
using namespace std::chrono_literals;

// The analysis gives colour groups; only the one whose hex is #c82828 (200, 40, 40) gets a pick,
// #28c828, so blue stays out of the compiled pairs. The write directory is set to the work
// directory so that the screenshot lands where the test reads it. The screenshot waits for the
// first onFps call, when frames are already being drawn, and must come before the window closes.
const char* const RecolorScript = R"(
    local function mark(text) local f = io.open('report.txt', 'a'); f:write(text, '\n'); f:close() end
    g_resources.setWriteDir(g_resources.getWorkDir())
    g_app.setBackgroundPaneMaxFps(60)
    assert(g_sprites.loadSpr('creature.spr'), 'sprites')
    assert(g_things.loadDat('creature.dat'), 'appearances')
    local function widget(x, creature)
        local view = UICreature.create()
        g_ui.getRootWidget():addChild(view)
        view:setRect({x = x, y = 100, width = 64, height = 64})
        view:setCreature(creature)
        return view
    end
    local plain = Creature.create()
    plain:setOutfit({type = 1})
    local recoloured = Creature.create()
    recoloured:setOutfit({type = 1})
    local analysis = g_creatureRecolor.analyze(1, 0)
    local picks = {}
    for _, group in ipairs(analysis.groups) do
        if group.hex == '#c82828' then picks[group.id] = '#28c828' end
    end
    local pairs_text = g_creatureRecolor.compile(1, analysis.detail, picks, {})
    recoloured:setRecolor(1, pairs_text)
    mark('pairs ' .. pairs_text)
    widget(100, plain)
    widget(200, recoloured)

    local seconds = 0
    g_app.onFps = function()
        seconds = seconds + 1
        if seconds == 1 then g_window.screenshot_v1('recolor') end
    end
)";

std::uint32_t readU32(const std::string& bytes, std::size_t at)
{
    // Copied rather than read through a pointer cast, because the header fields at 10, 18 and 22
    // are not aligned to four bytes. The bytes keep the file's little-endian order, so the host
    // must share it, and the caller must ensure that four bytes exist at the offset.
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Red, green, blue of a pixel of a 24- or 32-bit BMP.
std::array<int, 3> bmpPixel(const std::string& bmp, int x, int y)
{
    const std::uint32_t offset = readU32(bmp, 10);
    const auto width = static_cast<std::int32_t>(readU32(bmp, 18));
    const auto height = static_cast<std::int32_t>(readU32(bmp, 22));
    const int bytesPerPixel = static_cast<std::uint8_t>(bmp[28]) / 8;
    // BMP rows are padded to a multiple of four bytes: 3 pixels of 3 bytes take 9 bytes and are
    // stored as 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * bytesPerPixel + 3) / 4 * 4;
    // A positive height means the rows are stored bottom-up, so y = 0 is the last stored row; a
    // negative height means top-down.
    const int row = height > 0 ? height - 1 - y : y;
    const std::size_t at =
        offset + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * bytesPerPixel;
    // A pixel is stored as blue, green, red, hence the reversed indices.
    return {static_cast<std::uint8_t>(bmp[at + 2]), static_cast<std::uint8_t>(bmp[at + 1]),
            static_cast<std::uint8_t>(bmp[at])};
}

bool near(const std::array<int, 3>& actual, const std::array<int, 3>& expected)
{
    // Each channel may differ by up to 6 either way: 206 passes for 200, 207 does not.
    for(int i = 0; i < 3; ++i)
        if(std::abs(actual[i] - expected[i]) > 6)
            return false;
    return true;
}

class RecolorScreen : public X11ClientTest {};

TEST_F(RecolorScreen, LuaRecolourShowsInTheDrawnOutfit)
{
    TempDir work;
    fixtures::Pixels sprite(32 * 32 * 4);
    for(int i = 0; i < 32 * 32; ++i) {
        const std::array<std::uint8_t, 4> colour =
            i < 16 * 32 ? std::array<std::uint8_t, 4>{200, 40, 40, 255} : std::array<std::uint8_t, 4>{40, 40, 200, 255};
        std::copy(colour.begin(), colour.end(), sprite.begin() + 4 * i);
    }
    work.write("creature.spr", fixtures::spriteFile({sprite}));
    work.write("creature.dat", fixtures::outfitDat(1));
    work.writeScript("init.lua", RecolorScript);

    runUntilClosed(work);
    EXPECT_EQ(work.read("report.txt"), "pairs c8282828c828\n") << work.read("out.txt");
    // The signature check is fatal because bmpPixel indexes the bytes without bounds checks.
    const std::string shot = work.read("ss/recolor.bmp");
    ASSERT_EQ(shot.substr(0, 2), "BM") << work.read("out.txt");

    // The outfit fills each 64 × 64 widget: its upper half red (plain) or green (recoloured), its lower half
    // blue in both.
    const std::array<int, 3> red{200, 40, 40}, green{40, 200, 40}, blue{40, 40, 200};
    // The widgets start at (100, 100) and (200, 100), so x = 132 and x = 232 are their middle
    // columns. The colours meet at y = 132; rows 112 and 150 keep well clear of that edge and of
    // the widget borders.
    EXPECT_TRUE(near(bmpPixel(shot, 132, 112), red));
    EXPECT_TRUE(near(bmpPixel(shot, 132, 150), blue));
    EXPECT_TRUE(near(bmpPixel(shot, 232, 112), green));
    EXPECT_TRUE(near(bmpPixel(shot, 232, 150), blue));
}

}
