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

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Grass, of the map at dusk or of the minimap: green well above red and blue.
bool greenish(const std::array<int, 3>& p)
{
    return p[1] > p[0] + 20 && p[1] > p[2] + 20;
}

// The blue of the player's tunic, at dusk or in a torch's light.
bool tunic(const std::array<int, 3>& p)
{
    return p[2] > 100 && p[2] > 2 * p[1] + 20 && p[2] > 3 * p[0];
}

// The core of a torch's flame, lit by its own light: nothing else in the village is so bright a yellow.
bool flame(const std::array<int, 3>& p)
{
    return p[0] > 235 && p[1] > 190 && p[2] < 160;
}

int brightness(const std::array<int, 3>& p)
{
    return p[0] + p[1] + p[2];
}

// The bundled work directory run in a child with the given extra options; its log, and the two screenshots.
class GameScreen : public X11ClientTest {
protected:
    void run(const std::vector<std::string>& options)
    {
        std::filesystem::copy(KORIN_WORKDIR, m_work.path(), std::filesystem::copy_options::recursive);
        const std::string workDir = m_work.path();
        std::vector<std::string> args = {"korin", "--work-dir=" + workDir, "--write-dir=" + workDir, "--keep-running"};
        args.insert(args.end(), options.begin(), options.end());
        KorinProcess client(
            workDir,
            [&args] {
                setLifecycleObserver(screenshotsThenClose);
                mainTask(args);
                return 0;
            },
            WindowEnvironment);
        const std::optional<int> status = client.waitForExit(30s);
        m_out = m_work.read("out.txt");
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << m_out;
        m_first.emplace(m_work.read("ss/first.bmp"));
        m_second.emplace(m_work.read("ss/second.bmp"));
        ASSERT_GT(m_first->width(), 200) << m_out;
        ASSERT_GT(m_first->height(), 200) << m_out;
        ASSERT_EQ(m_second->width(), m_first->width()) << m_out;
        ASSERT_EQ(m_second->height(), m_first->height()) << m_out;
    }

    TempDir m_work;
    std::string m_out;
    std::optional<Screenshot> m_first;
    std::optional<Screenshot> m_second;
};

TEST_F(GameScreen, TheRecordingPlaysInTheMapViewWithAMinimap)
{
    ASSERT_NO_FATAL_FAILURE(run({}));
    EXPECT_NE(m_out.find("[game] map view bound to replay session 1"), std::string::npos) << m_out;
    EXPECT_EQ(m_out.find("ERROR"), std::string::npos) << m_out;
    const Screenshot& first = *m_first;
    const Screenshot& second = *m_second;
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
    EXPECT_GT(first.count(w / 2 - 24, h / 2 - 24, w / 2 + 24, h / 2 + 24, tunic), 40);
    EXPECT_GT(second.count(w / 2 - 24, h / 2 - 24, w / 2 + 24, h / 2 + 24, tunic), 40);

    // The minimap in the top right corner: the grass squares seen so far (one minimap colour, drawn exactly), in
    // the minimap's own fill of unseen squares, and nothing of the kind at the top left.
    const auto minimapGrass = near({51, 153, 51}, 2);
    const auto unseen = near({0x1c, 0x22, 0x28}, 2);
    EXPECT_GT(first.count(w - 168, 8, w - 9, 127, minimapGrass), 300);
    EXPECT_GT(first.count(w - 168, 8, w - 9, 127, unseen), 100);
    EXPECT_EQ(first.count(8, 8, 167, 127, unseen), 0);
    // Its border, two pixels wide round those 160 × 120, is not drawn over.
    const auto border = near({0x5a, 0x64, 0x78}, 2);
    EXPECT_EQ(first.count(w - 168, 8, w - 9, 9, border), 2 * 160);
    EXPECT_EQ(first.count(w - 168, 126, w - 9, 127, border), 2 * 160);
    EXPECT_EQ(first.count(w - 168, 10, w - 167, 125, border), 2 * 116);
    EXPECT_EQ(first.count(w - 10, 10, w - 9, 125, border), 2 * 116);

    // The recording goes on: the player has walked on, and the minimap has seen more.
    EXPECT_FALSE(first == second);
    EXPECT_GT(second.count(w - 168, 8, w - 9, 127, minimapGrass), 0);
}

// The village at dusk: the world is dim, and each torch lights the grass around it.
TEST_F(GameScreen, TorchesGlowInTheDusk)
{
    ASSERT_NO_FATAL_FAILURE(run({}));
    const Screenshot& first = *m_first;
    const int w = first.width();
    const int h = first.height();
    // The map's pixels: the minimap in the top right corner is no part of it.
    const auto onMap = [w](int x, int y) { return x < w - 170 || y > 130; };
    // The flames on the map; a torch is the middle of those near the first one.
    std::vector<std::array<int, 2>> flames;
    for(int y = 0; y < h; ++y)
        for(int x = 0; x < w; ++x)
            if(onMap(x, y) && flame(first.at(x, y)))
                flames.push_back({x, y});
    ASSERT_FALSE(flames.empty()) << "no torch flame on the screen\n" << m_out;
    const auto distance = [](int x, int y, const std::array<int, 2>& to) { return std::hypot(x - to[0], y - to[1]); };
    std::array<long, 2> sum{};
    int count = 0;
    for(const auto& f : flames)
        if(distance(f[0], f[1], flames.front()) < 40) {
            sum[0] += f[0];
            sum[1] += f[1];
            ++count;
        }
    const std::array<int, 2> torch = {static_cast<int>(sum[0] / count), static_cast<int>(sum[1] / count)};

    // Grass near the torch against grass far from every flame: the world light is dim, the torch's is bright.
    // The view shows eleven squares across the window's height, in bands at the top and bottom.
    const int tile = h / 12;
    long nearLight = 0;
    int nearGrass = 0;
    long farLight = 0;
    int farGrass = 0;
    for(int y = 0; y < h; y += 2)
        for(int x = 0; x < w; x += 2) {
            const std::array<int, 3> p = first.at(x, y);
            if(!onMap(x, y) || !greenish(p))
                continue;
            const double fromTorch = distance(x, y, torch);
            if(fromTorch > tile / 2.0 && fromTorch < tile * 1.5) {
                nearLight += brightness(p);
                ++nearGrass;
            } else if(std::all_of(flames.begin(), flames.end(),
                                  [&](const auto& f) { return distance(x, y, f) > tile * 5; })) {
                farLight += brightness(p);
                ++farGrass;
            }
        }
    ASSERT_GT(nearGrass, 50) << m_out;
    ASSERT_GT(farGrass, 50) << m_out;
    const double nearMean = static_cast<double>(nearLight) / nearGrass;
    const double farMean = static_cast<double>(farLight) / farGrass;
    // Grass in full light is about 256 bright (64 + 140 + 52).
    EXPECT_LT(farMean, 180) << "the dusk dims the world";
    EXPECT_GT(nearMean, farMean * 1.4) << nearMean << " near the torch at " << torch[0] << " " << torch[1] << ", "
                                       << farMean << " far from it";
}

// A stream that cannot be reached is named at the bottom of the screen, and the recording plays instead.
TEST_F(GameScreen, AnUnreachableStreamIsNamedOnTheScreen)
{
    // The stream is never reached, so any modulus serves.
    m_work.write("serverkey.txt", "n=1302302776812390785410872526786845207161664426533671358029\ne=65537\n");
    ASSERT_NO_FATAL_FAILURE(run({"--watch-stream=Caster", "--stream-host=127.0.0.1", "--stream-port=1"}));
    EXPECT_NE(m_out.find("ERROR: [game] the stream of Caster at 127.0.0.1:1 cannot be reached: "), std::string::npos)
        << m_out;
    EXPECT_NE(m_out.find("[game] map view bound to replay session 1"), std::string::npos) << m_out;
    const Screenshot& first = *m_first;
    const int w = first.width();
    const int h = first.height();
    // The notice in the bottom middle: its border round a dark box, and its light text.
    const auto border = near({0x5a, 0x64, 0x78}, 2);
    const auto text = [](const std::array<int, 3>& p) { return p[0] > 200 && p[1] > 200 && p[2] > 180; };
    EXPECT_GT(first.count(w / 8, h - 80, w * 7 / 8, h - 1, border), 300);
    EXPECT_GT(first.count(w / 8, h - 80, w * 7 / 8, h - 1, text), 100);
    // Above it the recording plays: the player in the middle of the view.
    EXPECT_GT(first.count(w / 2 - 24, h / 2 - 24, w / 2 + 24, h / 2 + 24, tunic), 40);
}

}
