// Small JPEG pictures of what a map view shows, written below the write directory's "ss" folder.
#include <client/mapview/mapview.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/threadvalidation.h>
#include <framework/graphics/framebufferkorin.h>
#include <framework/graphics/imagesave.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/time.h>

#include <atomic>
#include <thread>

namespace {

constexpr int ThumbnailQuality = 75;
// How long a caller off the graphics thread waits for the graphics thread to take the capture, and at most.
constexpr std::int64_t PickupMillis = 250;
constexpr std::int64_t HardCapMillis = 3000;

// Shared between the waiting caller and the graphics thread. The state goes from Queued to
// Capturing to Done, or from Queued to Abandoned, and whoever moves it out of Queued decides the
// outcome. The other fields belong to the capture until Done is set, and to the caller afterwards.
struct ThumbnailCaptureJob {
    enum State { Queued = 0, Capturing = 1, Done = 2, Abandoned = 3 };
    std::atomic<int> state{Queued};
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Has to run on the graphics thread. On false the output must not be used.
bool captureMapFramebufferPixels(const std::shared_ptr<FrameBufferKorin>& frameBuffer,
                                 std::vector<std::uint8_t>& pixels, int& width, int& height)
{
    VALIDATE_GRAPHICS_THREAD();
    if(!frameBuffer->hasTexture()) {
        g_logger.warning("[MapView::saveThumbnail] KORIN map framebuffer not initialised");
        return false;
    }
    if(!frameBuffer->readPixels(pixels, width, height, false)) {
        g_logger.warning("[MapView::saveThumbnail] KORIN framebuffer readback failed");
        return false;
    }
    return true;
}

// A name stays below "ss": no parent steps, no absolute path, no backslash and no NUL.
bool isSafeThumbnailName(const std::string& name)
{
    // The name is joined to a path later, so these characters are refused wherever they could
    // change where it ends.
    if((!name.empty() && name.front() == '/') || name.find('\\') != std::string::npos ||
       name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    while(start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        // Compares whole segments between slashes: "a/../b" is refused, while "a..b" passes.
        if(name.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

// Averages each output pixel over the block of source pixels it covers.
std::vector<std::uint8_t> boxScale(const std::vector<std::uint8_t>& pixels, int width, int height, int targetWidth,
                                   int targetHeight)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(targetWidth) * targetHeight * 4);
    for(int oy = 0; oy < targetHeight; ++oy) {
        // Block edges use 64-bit products to avoid overflow. Shrinking 5 rows to 2 gives blocks
        // 0..2 and 2..5, end excluded, so no row is lost or counted twice.
        const int y0 = static_cast<int>(static_cast<std::int64_t>(oy) * height / targetHeight);
        int y1 = static_cast<int>(static_cast<std::int64_t>(oy + 1) * height / targetHeight);
        // When enlarging, a block can come out empty: 2 rows to 4 gives 0..0 for the first. It is
        // widened to one row, which repeats source pixels.
        if(y1 == y0)
            y1 = y0 + 1;
        y1 = std::min(y1, height);
        for(int ox = 0; ox < targetWidth; ++ox) {
            const int x0 = static_cast<int>(static_cast<std::int64_t>(ox) * width / targetWidth);
            int x1 = static_cast<int>(static_cast<std::int64_t>(ox + 1) * width / targetWidth);
            if(x1 == x0)
                x1 = x0 + 1;
            x1 = std::min(x1, width);
            std::uint64_t sum[4] = {0, 0, 0, 0};
            for(int y = y0; y < y1; ++y)
                for(int x = x0; x < x1; ++x)
                    for(int c = 0; c < 4; ++c)
                        sum[c] += pixels[(static_cast<std::size_t>(y) * width + x) * 4 + c];
            // At least 1, so that an empty source gives zero bytes instead of a division by zero.
            const std::uint64_t count = static_cast<std::uint64_t>(std::max(1, (x1 - x0) * (y1 - y0)));
            for(int c = 0; c < 4; ++c)
                out[(static_cast<std::size_t>(oy) * targetWidth + ox) * 4 + c] =
                    static_cast<std::uint8_t>(sum[c] / count);
        }
    }
    return out;
}

}

// Takes the picture, crops it to the visible area, scales it and writes it. Returns false if the
// name is refused or the capture fails or comes too late, otherwise what the JPEG writer reports.
bool MapView::saveThumbnail(const std::string& name, int width, int height)
{
    if(!isSafeThumbnailName(name)) {
        // The logged name is cut at its first NUL; without one, find gives npos and substr keeps
        // the whole name.
        g_logger.warning(stdext::format("[MapView::saveThumbnail] refused thumbnail name '%s': it must stay below ss/",
                                        name.substr(0, name.find('\0'))));
        return false;
    }

    std::vector<std::uint8_t> pixels;
    int capturedWidth = 0;
    int capturedHeight = 0;
    // The graphics thread captures directly. Queuing the work and waiting here would block the
    // very thread that has to run it.
    if(std::this_thread::get_id() == g_graphicsThreadId) {
        if(!captureMapFramebufferPixels(m_frameBuffer, pixels, capturedWidth, capturedHeight))
            return false;
    } else {
        const auto job = std::make_shared<ThumbnailCaptureJob>();
        // The event holds the job and the frame buffer but not the view, so it can still run after
        // this call has returned.
        g_graphicsDispatcher.addEvent([job, frameBuffer = m_frameBuffer] {
            int expected = ThumbnailCaptureJob::Queued;
            // Fails if the caller has already given up; the capture is then skipped.
            if(!job->state.compare_exchange_strong(expected, ThumbnailCaptureJob::Capturing))
                return;
            try {
                job->ok = captureMapFramebufferPixels(frameBuffer, job->pixels, job->width, job->height);
            } catch(...) {
                // An exception must still lead to Done, or the caller would wait until the hard
                // cap.
                job->ok = false;
            }
            // Set last, so a caller that sees Done also sees the finished pixels and sizes.
            job->state.exchange(ThumbnailCaptureJob::Done);
        });
        const std::int64_t start = stdext::millis();
        for(;;) {
            if(job->state.load() == ThumbnailCaptureJob::Done) {
                if(!job->ok)
                    return false;
                pixels = std::move(job->pixels);
                capturedWidth = job->width;
                capturedHeight = job->height;
                break;
            }
            const std::int64_t elapsed = stdext::millis() - start;
            if(elapsed >= PickupMillis) {
                int expected = ThumbnailCaptureJob::Queued;
                // Success means the capture never started and now never will. Failure means it is
                // running or just finished, so the wait goes on up to the hard cap.
                if(job->state.compare_exchange_strong(expected, ThumbnailCaptureJob::Abandoned)) {
                    g_logger.warning("[MapView::saveThumbnail] render thread did not pick up the capture in time, "
                                     "thumbnail skipped");
                    return false;
                }
                if(elapsed >= HardCapMillis) {
                    g_logger.warning(
                        "[MapView::saveThumbnail] capture still running after the hard cap, thumbnail skipped");
                    // The capture may still finish later; it writes into the job, which the event
                    // keeps alive, and not into this call's locals.
                    return false;
                }
            }
            stdext::millisleep(1);
        }
    }

    // Crop to the visible area: the frame buffer has a margin of tiles around it.
    const Size& visible = m_visibleDimension;
    const Size& drawn = m_drawDimension;
    const int t = m_tileSize;
    if(visible.width() > 0 && visible.height() > 0 &&
       (drawn.width() > visible.width() || drawn.height() > visible.height())) {
        // The margin left of the visible area, in pixels. With 19 tiles drawn, 15 visible and 32
        // pixels per tile, (19 - 15 - 1) / 2 = 1 tile, or 32 pixels. Equal sizes give -1 / 2,
        // which truncates to 0.
        const int x0 = t * ((drawn.width() - visible.width() - 1) / 2);
        const int y0 = t * ((drawn.height() - visible.height() - 1) / 2);
        const int cw = visible.width() * t;
        const int ch = visible.height() * t;
        // If the area does not fit the captured picture, the crop is skipped and the whole picture
        // is used.
        if(x0 >= 0 && y0 >= 0 && x0 + cw <= capturedWidth && y0 + ch <= capturedHeight && cw > 0 && ch > 0) {
            std::vector<std::uint8_t> cropped(static_cast<std::size_t>(cw) * ch * 4);
            for(int row = 0; row < ch; ++row)
                std::copy_n(&pixels[(static_cast<std::size_t>(y0 + row) * capturedWidth + x0) * 4],
                            static_cast<std::size_t>(cw) * 4, &cropped[static_cast<std::size_t>(row) * cw * 4]);
            pixels = std::move(cropped);
            capturedWidth = cw;
            capturedHeight = ch;
        }
    }

    // A size of 0 or less keeps the captured one. Each side is handled on its own, so giving only
    // one of them changes the proportions.
    const int targetWidth = width > 0 ? width : capturedWidth;
    const int targetHeight = height > 0 ? height : capturedHeight;
    if(targetWidth != capturedWidth || targetHeight != capturedHeight)
        pixels = boxScale(pixels, capturedWidth, capturedHeight, targetWidth, targetHeight);

    // The name may contain slashes, in which case the file lands in a folder below ss.
    const std::string path = g_resources.getWriteDir() + "/ss/" + name + ".jpg";
    return ImageSave::saveJPEG(path, pixels.data(), targetWidth, targetHeight, ThumbnailQuality);
}
