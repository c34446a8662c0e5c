/*
 * Runs g_textures against encrypted files in a temporary folder, from path lookup through decoding
 * and caching to the pixels on the device. The fixture brings up the graphics context, then the
 * resource system with its search path, then the manager, and takes them down in reverse, since
 * each stage uses the one before. Tests move time by hand: they set g_clock in microseconds, then
 * call g_textures.poll for animations and deferred releases, or g_dispatcher.poll for the live
 * reload check. Pixels are compared by forcing the upload and reading the device texture back, and
 * refusals are recognised by a null result together with the captured log lines.
 */
#include "apngfixture.h"
#include "imagetest.h"
#include "texturetestcontext.h"

#include <framework/core/clock.h>
#include <framework/core/crypt.h>
#include <framework/core/eventdispatcher.h>
#include <framework/graphics/animatedtexturekorin.h>
#include <framework/graphics/atlas.h>
#include <framework/graphics/texturekorin.h>
#include <framework/graphics/texturemanager.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

namespace {

// The bytes count up from seed and wrap past 255: solid(2, 1, 9) gives 9 to 16, so neighbouring
// pixels differ and a swapped row or frame shows up in a comparison.
std::vector<uint8_t> solid(int width, int height, uint8_t seed)
{
    // The cast comes first so that the whole product is computed in size_t rather than int.
    std::vector<uint8_t> rgba(std::size_t(width) * height * 4);
    for(std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(seed + i);
    return rgba;
}

}

// A device and g_graphics, g_textures started, and a virtual file system over a temporary game folder whose
// files are stored encrypted as shipped ones are.
class TextureManagerTest : public TextureTestContext {
protected:
    void SetUp() override
    {
        TextureTestContext::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so without this check
        // the manager would start without a device.
        if(HasFatalFailure())
            return;
        static int counter = 0;
        // The process id separates test processes running at the same time, and the counter
        // separates the tests within one process.
        m_root = std::filesystem::temp_directory_path() /
                 ("korin-textures-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_root);
        const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
        g_resources.init(program, {program}, "wynclient");
        ASSERT_TRUE(g_resources.addSearchPath(m_root.string() + "/", false));
        // One second in microseconds, the same instant as pollAt(1000), so frame delays in the
        // animation tests count from 1000 ms.
        g_clock.set(1'000'000);
        g_textures.init();
    }

    void TearDown() override
    {
        // Only the live reload test starts the atlas. Ending it here covers the case where an
        // assertion leaves that test early, and it happens while the device still exists.
        g_atlas.terminate();
        g_textures.terminate();
        g_resources.terminate();
        // g_resources is global, so a provider set by one test would otherwise still resolve
        // relative names in the next.
        g_resources.setScriptFolderProvider(nullptr);
        std::filesystem::remove_all(m_root);
        TextureTestContext::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) const
    {
        // Creates subfolders on demand, so a name such as ui/button.png needs no preparation by
        // the test.
        std::filesystem::create_directories((m_root / name).parent_path());
        // Shipped files: the cipher over 20 bytes of the packer's choosing and the content.
        std::ofstream(m_root / name, std::ios::binary) << g_crypt.__encrypt(std::string(20, 'Z') + bytes);
    }
    void putPng(const std::string& name, int width, int height, uint8_t seed = 0) const
    {
        put(name, encodePng(width, height, solid(width, height, seed)));
    }
    static void pollAt(int64_t millis)
    {
        // Callers think in milliseconds while the clock takes microseconds: pollAt(1050) sets
        // 1'050'000.
        g_clock.set(millis * 1000);
        g_textures.poll();
    }

    // Folder of the current test, mounted as the root of the virtual file system: the file put as
    // "a.png" is requested as "/a.png".
    std::filesystem::path m_root;
};

TEST_F(TextureManagerTest, NamesResolvingToOnePathShareOneTextureReadOnce)
{
    putPng("ui/button.png", 4, 2);
    // Gives relative names a base folder, so "button.png" below means /ui/button.png.
    g_resources.setScriptFolderProvider([] { return std::string("/ui"); });

    const TexturePtr first = g_textures.getTexture("button.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getSize(), Size(4, 2));
    EXPECT_TRUE(first->isSmooth());
    EXPECT_GT(first->getTime(), 0);

    // The file is gone, so any second read would fail.
    std::filesystem::remove(m_root / "ui/button.png");
    LogCapture log;
    // The absolute name with its doubled slash must be normalised to the same cache key. Pointer
    // equality shows the hit, and the empty log shows that no load was attempted.
    EXPECT_EQ(g_textures.getTexture("/ui//button.png"), first);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(TextureManagerTest, FindsTheFileUnderAnImageExtension)
{
    putPng("photo.png", 3, 3);
    const TexturePtr texture = g_textures.getTexture("/photo");
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(3, 3));
}

// Both images have 20 * 10 = 200 pixels. A limit of 199 refuses them and a limit of 200 accepts
// them, so the limit itself is still allowed.
TEST_F(TextureManagerTest, ImagesAboveThePixelLimitAreRefusedAndNotCached)
{
    putPng("wide.png", 20, 10);
    put("photo.jpg", encodeJpeg(20, 10, 4, patternPixels(20, 10)));
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    // The PNG decoder reports the refused size itself before the general message follows, while
    // the JPEG path gives the general message alone.
    const Case cases[] = {
        {"/wide.png", {"WARNING: [APNG] corrupt dimensions 20x10", "WARNING: [Image] load failed: /wide.png"}},
        {"/photo.jpg", {"WARNING: [Image] load failed: /photo.jpg"}},
    };
    for(const Case& c : cases) {
        // The second attempt has to log the same lines again. A cached refusal would return
        // without logging.
        for(int attempt = 0; attempt < 2; ++attempt) {
            LogCapture log;
            EXPECT_FALSE(g_textures.getTexture(c.name, false, 199)) << c.name;
            EXPECT_EQ(log.lines(), c.lines) << c.name << " attempt " << attempt;
        }
        // Comes after the refused attempts, because a successful load is cached and would then
        // answer them whatever their limit.
        const TexturePtr texture = g_textures.getTexture(c.name, false, 200);
        ASSERT_TRUE(texture) << c.name;
        EXPECT_EQ(texture->getSize(), Size(20, 10));
    }
}

TEST_F(TextureManagerTest, PreloadLargeAcceptsWhatTheDefaultLimitRefuses)
{
    // 4097 × 4096 is one row over the default limit of 4096 × 4096 pixels.
    // A file that ends after its header decodes to a blank canvas, which keeps the test small.
    put("big.png", PngBuilder().header(4097, 4096).bytes());
    LogCapture log;
    g_textures.preload("/big.png");
    EXPECT_EQ(log.count("WARNING: [APNG] corrupt dimensions 4097x4096"), 1);
    // removeTexture doubles as a probe of the cache: false means that the refused image left no
    // entry behind, and true after preloadLarge means that one was stored.
    EXPECT_FALSE(g_textures.removeTexture("/big.png"));

    g_textures.preloadLarge("/big.png");
    EXPECT_TRUE(g_textures.removeTexture("/big.png"));
}

// A missing file and an undecodable one are treated differently. The missing one logs an error
// once and caches the shared empty texture, while the undecodable one gives null and stays
// uncached.
TEST_F(TextureManagerTest, MissingFileGivesTheCachedEmptyTextureUntilRemoved)
{
    LogCapture log;
    const TexturePtr texture = g_textures.getTexture("/missing.png");
    EXPECT_EQ(texture, g_textures.getEmptyTexture());
    ASSERT_TRUE(texture);
    EXPECT_TRUE(texture->isEmpty());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.lines()[0].starts_with("ERROR: Unable to load texture '/missing.png': ")) << log.lines()[0];

    // Appearing later changes nothing while the empty texture stays cached.
    putPng("missing.png", 2, 2);
    EXPECT_EQ(g_textures.getTexture("/missing.png"), texture);
    // The capture has been open since the first request, so a count still at one proves that the
    // second request did not try the file.
    EXPECT_EQ(log.lines().size(), 1u);

    EXPECT_TRUE(g_textures.removeTexture("/missing.png"));
    const TexturePtr loaded = g_textures.getTexture("/missing.png");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->getSize(), Size(2, 2));
}

// Each attempt has its own capture, so one warning per attempt means that the file was decoded
// anew both times.
TEST_F(TextureManagerTest, UndecodableFileIsTriedAgainAtEveryRequest)
{
    put("broken.png", "not an image at all");
    for(int attempt = 0; attempt < 2; ++attempt) {
        LogCapture log;
        EXPECT_FALSE(g_textures.getTexture("/broken.png"));
        EXPECT_EQ(log.count("WARNING: [Image] load failed: /broken.png"), 1);
    }
}

TEST_F(TextureManagerTest, RawReadSkipsDecryption)
{
    // Written directly instead of through put, so the bytes on disk are the PNG itself.
    std::ofstream(m_root / "plain.png", std::ios::binary) << encodePng(2, 3, solid(2, 3, 1));
    EXPECT_FALSE(g_textures.getTexture("/plain.png"));
    // The failed request just above left nothing in the cache, so the same name can now be loaded
    // with the raw flag.
    const TexturePtr texture = g_textures.getTexture("/plain.png", true);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->getSize(), Size(2, 3));
}

TEST_F(TextureManagerTest, RemoveTextureOfANameNeverLoadedIsFalse)
{
    EXPECT_FALSE(g_textures.removeTexture("/never.png"));
}

TEST_F(TextureManagerTest, ClearCacheMakesTheNextRequestLoadAgain)
{
    putPng("a.png", 2, 2);
    // Holding the first texture until the end keeps its address occupied, so the inequality below
    // cannot be upset by a new texture landing in the same place.
    const TexturePtr first = g_textures.getTexture("/a.png");
    g_textures.clearCache();
    const TexturePtr second = g_textures.getTexture("/a.png");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
}

TEST_F(TextureManagerTest, CreatedTextureHoldsTheImageAndIsNotCached)
{
    const ImagePtr image = patternImage(Size(4, 4));
    const TexturePtr texture = g_textures.createTextureFromImage(image);
    auto* korin = dynamic_cast<TextureKorin*>(texture.get());
    ASSERT_NE(korin, nullptr);
    // The pixels reach the device here, so reading the device texture back has to come after it.
    korin->ensureUploaded();
    EXPECT_EQ(readBack(korin->getDxTexture()), image->getPixels());
}

class TextureManagerAnimationTest : public TextureManagerTest {
protected:
    // Three frames of 2 × 1 pixels, each with its own colours, delayNum / 1000 seconds apart.
    void putAnimation(const std::string& name, uint16_t delayNum)
    {
        PngBuilder png;
        png.header(2, 1).animation(3);
        for(int i = 0; i < 3; ++i) {
            // First bytes are 1, 41 and 81, and each frame spans eight values: 1 to 8, 41 to 48
            // and 81 to 88. No byte value occurs in two frames, so a mixed-up frame cannot compare
            // equal.
            frames.push_back(solid(2, 1, uint8_t(40 * i + 1)));
            png.frame(2, 1, 0, 0, 0, 0, delayNum, 1000).rgba(2, 1, frames.back(), i > 0);
        }
        put(name, png.end().bytes());
    }

    // Source pixels in file order, for comparison with the decoded frames. putAnimation appends,
    // so the indices match only when a test calls it once.
    std::vector<std::vector<uint8_t>> frames;
};

// The file carries an animation header, but with one frame there is nothing to advance, so it must
// not be counted among the animations.
TEST_F(TextureManagerAnimationTest, SingleFramePngIsAPlainTexture)
{
    put("still.png", PngBuilder().header(2, 1).animation(1).frame(2, 1, 0, 0).rgba(2, 1, solid(2, 1, 9)).end().bytes());
    const TexturePtr texture = g_textures.getTexture("/still.png");
    ASSERT_TRUE(texture);
    EXPECT_FALSE(texture->isAnimatedTexture());
    EXPECT_EQ(g_textures.getAnimatedTextureCount(), 0u);
}

TEST_F(TextureManagerAnimationTest, AnimatedPngHoldsEachFrameAndPollAdvancesItByTheClock)
{
    putAnimation("spin.png", 100);
    const TexturePtr loaded = g_textures.getTexture("/spin.png");
    auto* texture = dynamic_cast<AnimatedTextureKorin*>(loaded.get());
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->getFrames().size(), 3u);
    for(std::size_t i = 0; i < 3; ++i) {
        texture->getFrames()[i]->ensureUploaded();
        EXPECT_EQ(readBack(texture->getFrames()[i]->getDxTexture()), frames[i]) << "frame " << i;
    }

    struct Step {
        int64_t millis;
        uint32_t frame;
    };
    // The frames last 100 / 1000 s = 100 ms and the texture was loaded at 1000 ms. Frame 0
    // therefore holds at 1050, frame 1 runs from 1100 to 1199, frame 2 starts at 1200, and 1300
    // wraps round to frame 0.
    const Step steps[] = {{1050, 0}, {1100, 1}, {1150, 1}, {1200, 2}, {1300, 0}};
    for(const Step& step : steps) {
        pollAt(step.millis);
        EXPECT_EQ(texture->getCurrentFrame(), step.frame) << "at " << step.millis;
    }
}

TEST_F(TextureManagerAnimationTest, AnimationsAdvanceAtMostOncePer16Milliseconds)
{
    putAnimation("fast.png", 0);
    const TexturePtr texture = g_textures.getTexture("/fast.png");
    ASSERT_TRUE(texture && texture->isAnimatedTexture());
    auto* animated = static_cast<AnimatedTexture*>(texture.get());

    struct Step {
        int64_t millis;
        uint32_t frame;
    };
    // With a delay of zero, every update that is let through moves one frame. 1010 and 1015 fall
    // within 16 ms of the update at 1000 and change nothing, while 1016 is exactly 16 ms later and
    // does. At 1040, 24 ms have passed, yet it is still a single step, from frame 2 round to 0.
    const Step steps[] = {{1000, 1}, {1010, 1}, {1015, 1}, {1016, 2}, {1040, 0}};
    for(const Step& step : steps) {
        pollAt(step.millis);
        EXPECT_EQ(animated->getCurrentFrame(), step.frame) << "at " << step.millis;
    }
}

TEST_F(TextureManagerAnimationTest, RemovedAnimationKeepsAdvancingUntilTheCacheIsCleared)
{
    putAnimation("spin.png", 0);
    const TexturePtr loaded = g_textures.getTexture("/spin.png");
    auto* texture = dynamic_cast<AnimatedTexture*>(loaded.get());
    ASSERT_NE(texture, nullptr);
    // Removal drops the cache entry but not the manager's hold on the animation, so the next poll
    // still moves it to frame 1.
    EXPECT_TRUE(g_textures.removeTexture("/spin.png"));
    pollAt(1000);
    EXPECT_EQ(texture->getCurrentFrame(), 1u);

    g_textures.clearCache();
    EXPECT_EQ(g_textures.getAnimatedTextureCount(), 0u);
    pollAt(2000);
    // loaded keeps the texture alive, so its frame can still be read. It stays at 1 because the
    // manager no longer advances it.
    EXPECT_EQ(texture->getCurrentFrame(), 1u);
}

TEST_F(TextureManagerTest, DeviceObjectsDroppedOnAnotherThreadAreReleasedAtPoll)
{
    putPng("a.png", 8, 8);
    TexturePtr texture = g_textures.getTexture("/a.png");
    auto* korin = dynamic_cast<TextureKorin*>(texture.get());
    ASSERT_NE(korin, nullptr);
    korin->ensureUploaded();
    // A weak reference and the bare GL name let the test watch the device object without keeping
    // it alive.
    const std::weak_ptr<gpu::Texture2D> deviceTexture = korin->getDxTexture();
    const GLuint name = korin->getDxTexture()->getName();
    // The cache must let go first, so that the thread below drops the last reference to the
    // texture.
    ASSERT_TRUE(g_textures.removeTexture("/a.png"));

    std::thread::id releasedOn;
    // The lambda takes over the reference and is mutable so that it can reset it. The texture dies
    // on the thread, so korin must not be used from here on.
    std::thread([&, moved = std::move(texture)]() mutable {
        moved.reset();
        g_textures.deferComRelease([&] { releasedOn = std::this_thread::get_id(); });
        // An empty callback is queued too, and the poll below has to get past it.
        g_textures.deferComRelease(nullptr);
    }).join();
    EXPECT_FALSE(deviceTexture.expired());
    EXPECT_TRUE(glIsTexture(name));
    // A default-constructed id stands for no thread, so equality here means that the callback has
    // not run yet.
    EXPECT_EQ(releasedOn, std::thread::id());

    // Runs on the thread that owns the GL context, which is where the device texture has to be
    // deleted.
    g_textures.poll();
    EXPECT_TRUE(deviceTexture.expired());
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(releasedOn, std::this_thread::get_id());
}

TEST_F(TextureManagerAnimationTest, LoadingOnTheLogicThreadWhilePollingIsSafe)
{
    putAnimation("spin.png", 0);
    putPng("a.png", 2, 2);
    std::atomic<bool> done{false};
    std::thread logic([&] {
        // Odd rounds request the animation and even rounds the plain image, and every tenth round
        // empties the cache. Animations are thus added and dropped while the other thread is
        // polling them.
        for(int i = 0; i < 200; ++i) {
            EXPECT_TRUE(g_textures.getTexture(i % 2 ? "/spin.png" : "/a.png"));
            if(i % 10 == 0)
                g_textures.clearCache();
        }
        done = true;
    });
    // Steps of 16 ms are the shortest that let animations advance, so each poll has real work to
    // do while the loader runs.
    for(int64_t millis = 1000; !done; millis += 16)
        pollAt(millis);
    logic.join();
}

TEST_F(TextureManagerTest, LiveReloadDecodesAChangedFileIntoItsTexture)
{
    putPng("live.png", 2, 2, 1);
    const TexturePtr texture = g_textures.getTexture("/live.png");
    auto* korin = dynamic_cast<TextureKorin*>(texture.get());
    ASSERT_NE(korin, nullptr);
    korin->ensureUploaded();
    // A copy of the old pixels in the atlas, as a map draw leaves it.
    g_atlas.init();
    bool needsDraw = false;
    // Stored under the texture's unique id, which is how the reload can find and drop this copy
    // later.
    g_atlas.cache(1, texture->getSize(), needsDraw, texture->getUniqueId());
    ASSERT_EQ(g_atlas.getCachedCount(), 1u);

    g_textures.liveReload();
    // A repeated call must leave the watch working as before.
    g_textures.liveReload();
    g_clock.set(3'000'000);
    g_dispatcher.poll();
    EXPECT_FALSE(korin->hasPendingImage()) << "an unchanged file is not read again";

    const std::vector<uint8_t> changed = solid(2, 2, 200);
    put("live.png", encodePng(2, 2, changed));
    // Moves the modification time ten seconds ahead, so the change is noticed even if both writes
    // fall within one tick of the file system's clock.
    std::filesystem::last_write_time(m_root / "live.png",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::seconds(10));
    g_clock.set(4'000'000);
    g_dispatcher.poll();
    // The reload only leaves the decoded image waiting on the same texture object. The device
    // still has the old pixels until ensureUploaded.
    ASSERT_TRUE(korin->hasPendingImage());
    korin->ensureUploaded();
    EXPECT_EQ(readBack(korin->getDxTexture()), changed);
    EXPECT_EQ(g_atlas.getCachedCount(), 0u) << "the atlas copy of the old pixels is dropped";
}

TEST_F(TextureManagerTest, LiveReloadPicksUpMissingFilesOnceTheyExistAndLeavesTheSharedEmptyTextureEmpty)
{
    LogCapture log;
    // Missed before the watch began: the entry is the shared empty texture.
    ASSERT_EQ(g_textures.getTexture("/early.png"), g_textures.getEmptyTexture());
    g_textures.liveReload();
    // Missed while watching: an empty texture of the file's own, which its holder keeps drawing.
    const TexturePtr late = g_textures.getTexture("/late.png");
    ASSERT_TRUE(late);
    EXPECT_NE(late, g_textures.getEmptyTexture());
    EXPECT_TRUE(late->isEmpty());
    const TexturePtr never = g_textures.getTexture("/never.png");
    EXPECT_NE(never, late);

    g_clock.set(2'000'000);
    g_dispatcher.poll();
    EXPECT_TRUE(late->isEmpty()) << "nothing to read yet";

    // Written within the second of the request: a texture that never had pixels takes the file whatever
    // its time.
    const std::vector<uint8_t> latePixels = solid(2, 2, 50);
    const std::vector<uint8_t> earlyPixels = solid(3, 1, 90);
    put("late.png", encodePng(2, 2, latePixels));
    put("early.png", encodePng(3, 1, earlyPixels));
    g_clock.set(3'000'000);
    g_dispatcher.poll();

    auto* lateKorin = dynamic_cast<TextureKorin*>(late.get());
    ASSERT_NE(lateKorin, nullptr);
    ASSERT_TRUE(lateKorin->hasPendingImage());
    lateKorin->ensureUploaded();
    EXPECT_EQ(readBack(lateKorin->getDxTexture()), latePixels);

    // Must be requested again, because the shared empty texture cannot take this file's pixels
    // without changing every other holder. The cache entry is replaced instead, whereas late.png
    // is filled in place.
    const TexturePtr early = g_textures.getTexture("/early.png");
    ASSERT_NE(early, g_textures.getEmptyTexture());
    auto* earlyKorin = dynamic_cast<TextureKorin*>(early.get());
    ASSERT_NE(earlyKorin, nullptr);
    earlyKorin->ensureUploaded();
    EXPECT_EQ(readBack(earlyKorin->getDxTexture()), earlyPixels);

    EXPECT_TRUE(g_textures.getEmptyTexture()->isEmpty());
    EXPECT_TRUE(never->isEmpty());
    // Still the same object after two checks, so a file that stays missing keeps its own empty
    // texture.
    EXPECT_EQ(g_textures.getTexture("/never.png"), never);
}
