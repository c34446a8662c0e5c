// The bundled work directory as the README's run command starts it, on an X display: the recording plays in a
// map view that fills the window, with the minimap of the squares seen so far in its top right corner. Two
// screenshots a second and a half apart; skipped without a display.
#include "client/korinprocess.h"
#include "client/tempdir.h"
#include "x11client.h"

#include <client/maintask.h>
#include <framework/app/lifecycletrace.h>
#include <framework/core/eventdispatcher.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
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

std::uint32_t readU32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// A 24- or 32-bit BMP's pixels as red, green, blue.
class Bmp {
public:
    explicit Bmp(std::string bytes) : m_bytes(std::move(bytes))
    {
        if(m_bytes.size() < 54 || m_bytes.substr(0, 2) != "BM")
            return;
        m_width = static_cast<std::int32_t>(readU32(m_bytes, 18));
        m_height = static_cast<std::int32_t>(readU32(m_bytes, 22));
    }
    int width() const { return m_width; }
    int height() const { return std::abs(m_height); }

    std::array<int, 3> at(int x, int y) const
    {
        const std::uint32_t offset = readU32(m_bytes, 10);
        const int bytesPerPixel = static_cast<std::uint8_t>(m_bytes[28]) / 8;
        const std::size_t stride = (static_cast<std::size_t>(m_width) * bytesPerPixel + 3) / 4 * 4;
        const int row = m_height > 0 ? m_height - 1 - y : y;
        const std::size_t i =
            offset + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(x) * bytesPerPixel;
        return {static_cast<std::uint8_t>(m_bytes[i + 2]), static_cast<std::uint8_t>(m_bytes[i + 1]),
                static_cast<std::uint8_t>(m_bytes[i])};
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

    bool operator==(const Bmp& other) const { return m_bytes == other.m_bytes; }

private:
    std::string m_bytes;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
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
    const Bmp first(work.read("ss/first.bmp"));
    const Bmp second(work.read("ss/second.bmp"));
    ASSERT_GT(first.width(), 200) << out;
    ASSERT_GT(first.height(), 200) << out;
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
