// The bundled work directory as the README's run command starts it, on an X display: the recording plays in a
// map view that fills the window, with the minimap of the squares seen so far in its top right corner. Two
// screenshots a second and a half apart; skipped without a display.
#include "client/korinprocess.h"
#include "client/tempdir.h"
#include "x11client.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/imagetest.h>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>

namespace {
using namespace std::chrono_literals;

void screenshotsThenClose(const char* step)
{
    if(std::string(step) != "GraphicalApplication::run:loop")
        return;
    g_dispatcher.scheduleEvent([] { sdlWindow().screenshot_v1("first"); }, 3000);
    g_dispatcher.scheduleEvent([] { sdlWindow().screenshot_v1("second"); }, 4500);
    g_dispatcher.scheduleEvent(pushWindowClose, 5500);
}

// A screenshot's pixels as red, green, blue, decoded by the tests' own image reader.
class Screenshot {
public:
    explicit Screenshot(const std::string& bytes) : m_image(decodeWithStb(bytes)) {}
    int width() const { return m_image.width; }
    int height() const { return m_image.height; }

    std::array<int, 3> at(int x, int y) const
    {
        const std::size_t i = (static_cast<std::size_t>(y) * m_image.width + x) * 4;
        return {m_image.rgba[i], m_image.rgba[i + 1], m_image.rgba[i + 2]};
    }

    // How many pixels of the rectangle satisfy the test.
    int count(int x0, int y0, int x1, int y1, const std::function<bool(const std::array<int, 3>&)>& test) const
    {
        int found = 0;
        for(int y = y0; y <= y1; ++y)
            for(int x = x0; x <= x1; ++x)
                found += test(at(x, y)) ? 1 : 0;
        return found;
    }

    bool operator==(const Screenshot& other) const { return m_image.rgba == other.m_image.rgba; }

private:
    DecodedImage m_image;
};

std::function<bool(const std::array<int, 3>&)> near(std::array<int, 3> colour, int tolerance)
{
    return [colour, tolerance](const std::array<int, 3>& pixel) {
        for(int i = 0; i < 3; ++i)
            if(std::abs(pixel[i] - colour[i]) > tolerance)
                return false;
        return true;
    };
}

// Grass, of the map or the minimap: green well above red and blue.
bool greenish(const std::array<int, 3>& p)
{
    return p[1] > p[0] + 40 && p[1] > p[2] + 40;
}

class GameScreen : public X11ClientTest {};

TEST_F(GameScreen, TheRecordingPlaysInTheMapViewWithAMinimap)
{
    TempDir work;
    std::filesystem::copy(KORIN_WORKDIR, work.path(), std::filesystem::copy_options::recursive);
    const std::string workDir = work.path();
    KorinProcess client(
        workDir,
        [&workDir] {
            setLifecycleObserver(screenshotsThenClose);
            mainTask({"korin", "--work-dir=" + workDir, "--write-dir=" + workDir, "--keep-running"});
            return 0;
        },
        WindowEnvironment);
    const std::optional<int> status = client.waitForExit(30s);
    const std::string out = work.read("out.txt");
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << out;
    EXPECT_NE(out.find("[game] map view bound to replay session 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    const Screenshot first(work.read("ss/first.bmp"));
    const Screenshot second(work.read("ss/second.bmp"));
    ASSERT_GT(first.width(), 200) << out;
    ASSERT_GT(first.height(), 200) << out;
    ASSERT_EQ(second.width(), first.width()) << out;
    ASSERT_EQ(second.height(), first.height()) << out;
    const int w = first.width();
    const int h = first.height();

    // The map fills the window: grass over most of it, away from the minimap's corner.
    int grass = 0;
    int samples = 0;
    for(int y = h / 8; y < h * 7 / 8; y += h / 16)
        for(int x = w / 16; x < w * 9 / 16; x += w / 32) {
            ++samples;
            grass += greenish(first.at(x, y)) ? 1 : 0;
        }
    EXPECT_GT(grass, samples / 3) << grass << " of " << samples;

    // The player, followed by the view, stands in its middle: the blue of its tunic.
    const auto tunic = near({40, 80, 220}, 12);
    EXPECT_GT(first.count(w / 2 - 24, h / 2 - 24, w / 2 + 24, h / 2 + 24, tunic), 40);
    EXPECT_GT(second.count(w / 2 - 24, h / 2 - 24, w / 2 + 24, h / 2 + 24, tunic), 40);

    // The minimap in the top right corner: the grass squares seen so far (one minimap colour, drawn exactly), in
    // the minimap's own fill of unseen squares, and nothing of the kind at the top left.
    const auto minimapGrass = near({51, 153, 51}, 2);
    const auto unseen = near({0x1c, 0x22, 0x28}, 2);
    EXPECT_GT(first.count(w - 168, 8, w - 9, 127, minimapGrass), 300);
    EXPECT_GT(first.count(w - 168, 8, w - 9, 127, unseen), 100);
    EXPECT_EQ(first.count(8, 8, 167, 127, unseen), 0);

    // The recording goes on: the player has walked on, and the minimap has seen more.
    EXPECT_FALSE(first == second);
    EXPECT_GT(second.count(w - 168, 8, w - 9, 127, minimapGrass), 0);
}

}
