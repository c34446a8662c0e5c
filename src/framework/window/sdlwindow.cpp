/*
 * Builds and tears down the SDL window with its GL context and carries out the requests made of
 * it: geometry, fullscreen, title, icon, clipboard, cursors and message boxes. A call that changes
 * the window passes through deferToGraphicsThread, which queues the same call again when the
 * caller is on another thread; loadMouseCursor instead waits there, because it must answer an id.
 * init has to run before requests that touch the window, and terminate undoes it from the cursors
 * and the device down to the video system. Position, size and the maximised flag are members
 * shared with the rest of the class.
 */
#include <framework/window/sdlwindow.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/threadvalidation.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/device/swapchain.h>
#include <framework/graphics/image.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <dlfcn.h>
#include <link.h>

#include <future>
#include <memory>
#include <string_view>

namespace {

// A multiple of 8, so each row of the one-bit planes fills whole bytes: 32 pixels take 4 bytes,
// and a plane of 32 rows takes 128.
constexpr int CursorSide = 32;

// Mesa's GL drivers ("*_dri.so") keep allocations in their own globals for the life of the process. SDL unloads
// the driver again when the video system quits: those allocations then look leaked to a leak checker, and the
// next window loads and initialises the whole driver anew. Once a context exists, its driver stays mapped.
void keepGlDriverLoaded()
{
    // Visits every shared object mapped into the process; the callback's 0 tells the walk to go
    // on, so several matching drivers would all be kept. An object may come without a name, which
    // is read as an empty path and matches nothing.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            // RTLD_NOLOAD loads nothing new and only reaches the copy already mapped, while
            // RTLD_NODELETE marks that copy as never to be unmapped. The mark outlasts the handle,
            // so the handle is not kept.
            if(path.ends_with("_dri.so"))
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

// Frees only the surface header when the surface was made over borrowed pixels, as in setIcon; the
// pixels stay with their image.
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

}

SdlWindow::SdlWindow()
{
    m_keyPressTimer.restart();
}

void SdlWindow::init()
{
    VALIDATE_GRAPHICS_THREAD();
    // The application handles SIGINT and SIGTERM itself.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if(SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        g_logger.fatal(stdext::format("Unable to initialise the video system: %s", SDL_GetError()));
    m_keyboardLayout = KeyboardLayout::current();

    // The display can be asked only after the video system is up. A 1920 x 1080 display and the
    // default 600 x 480 window give the centred position (660, 300).
    const Size display = getDisplaySize();
    m_position = Point(static_cast<int>((display.width() - m_size.width()) * 0.5),
                       static_cast<int>((display.height() - m_size.height()) * 0.5));
    // Gives the unmaximised geometry real values from the start; its size is -1 x -1 until here.
    m_unmaximizedPos = m_position;
    m_unmaximizedSize = m_size;

    // The GPU device draws through a GL 3.3 core context of this window.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // SDL reads the GL attributes while it creates the window and the context, so they have to be
    // set before this call. The window starts hidden, in step with m_hidden, and show reveals it.
    m_window = SDL_CreateWindow("", m_position.x, m_position.y, m_size.width(), m_size.height(),
                                SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if(!m_window)
        g_logger.fatal(stdext::format("Unable to create window: %s", SDL_GetError()));
    SDL_SetWindowMinimumSize(m_window, m_minimumSize.width(), m_minimumSize.height());

    m_glContext = SDL_GL_CreateContext(m_window);
    if(!m_glContext)
        g_logger.fatal(stdext::format("Unable to create the OpenGL context: %s", SDL_GetError()));
    keepGlDriverLoaded();
    // SDL sends text events only while text input is started; key events alone would not carry the
    // typed characters.
    SDL_StartTextInput();
    // The context stays current on this thread: the device draws through it until terminate.
    createDevice();
}

void SdlWindow::terminate()
{
    VALIDATE_GRAPHICS_THREAD();
    // The default cursor is put in place first, so none of the cursors freed below is still the
    // active one.
    SDL_SetCursor(SDL_GetDefaultCursor());
    for(SDL_Cursor* cursor : m_cursors)
        SDL_FreeCursor(cursor);
    m_cursors.clear();
    // The ids handed out before are void now; -1 also makes a later restoreMouseCursor do nothing.
    m_customCursor = -1;
    // The device draws through the context, so it goes while the context still exists; the context
    // in turn goes before its window.
    releaseDevice();
    if(m_glContext) {
        SDL_GL_DeleteContext(m_glContext);
        m_glContext = nullptr;
    }
    if(m_window) {
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Callers pass a task that calls their own method again with the same arguments. Off the graphics
// thread it is queued and the caller returns; when it runs on the graphics thread, this answers
// false and the method's body proceeds. The task must capture its arguments by value, since the
// caller's own may be gone by then.
bool SdlWindow::deferToGraphicsThread(const std::function<void()>& task)
{
    if(std::this_thread::get_id() == g_graphicsThreadId)
        return false;
    g_graphicsDispatcher.addEvent(task);
    return true;
}

void SdlWindow::move(const Point& clientOrigin)
{
    if(deferToGraphicsThread([this, clientOrigin] { move(clientOrigin); }))
        return;
    SDL_SetWindowPosition(m_window, clientOrigin.x, clientOrigin.y);
    // Not every video driver reports the move back.
    m_position = clientOrigin;
}

void SdlWindow::resize(const Size& size)
{
    if(deferToGraphicsThread([this, size] { resize(size); }))
        return;
    // One side too small is enough to drop the request: with a minimum of 600 x 480, 800 x 400
    // changes nothing.
    if(size.width() < m_minimumSize.width() || size.height() < m_minimumSize.height())
        return;
    // The stored size and the resize callback follow the size-changed event.
    SDL_SetWindowSize(m_window, size.width(), size.height());
}

void SdlWindow::show()
{
    if(deferToGraphicsThread([this] { show(); }))
        return;
    m_hidden = false;
    SDL_ShowWindow(m_window);
    if(m_maximized)
        SDL_MaximizeWindow(m_window);
}

void SdlWindow::hide()
{
    if(deferToGraphicsThread([this] { hide(); }))
        return;
    m_hidden = true;
    SDL_HideWindow(m_window);
}

void SdlWindow::maximize()
{
    if(deferToGraphicsThread([this] { maximize(); }))
        return;
    // A hidden window maximises when it is shown.
    if(m_hidden)
        m_maximized = true;
    else
        SDL_MaximizeWindow(m_window);
}

void SdlWindow::setMinimumSize(const Size& minimumSize)
{
    m_minimumSize = minimumSize;
    // The window itself enforces it against the user's dragging; it must be told on its own thread.
    if(deferToGraphicsThread(
           [this, minimumSize] { SDL_SetWindowMinimumSize(m_window, minimumSize.width(), minimumSize.height()); }))
        return;
    // Before init there is no window to tell; init hands over the stored size once it has made
    // one.
    if(m_window)
        SDL_SetWindowMinimumSize(m_window, minimumSize.width(), minimumSize.height());
}

void SdlWindow::setFullscreen(bool fullscreen)
{
    if(deferToGraphicsThread([this, fullscreen] { setFullscreen(fullscreen); }))
        return;
    // A repeated request has to end here: entering fullscreen a second time could overwrite the
    // saved windowed geometry with that of the fullscreen window.
    if(m_fullscreen == fullscreen)
        return;
    m_fullscreen = fullscreen;
    if(fullscreen) {
        m_windowedPos = m_position;
        m_windowedSize = m_size;
        // Borderless over the whole display.
        SDL_SetWindowFullscreen(m_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    SDL_SetWindowFullscreen(m_window, 0);
    // Not every video driver puts the window back where it was.
    SDL_SetWindowSize(m_window, m_windowedSize.width(), m_windowedSize.height());
    // Already on the graphics thread, so this moves the window at once and sets m_position along
    // with it.
    move(m_windowedPos);
}

void SdlWindow::setVerticalSync(bool enable)
{
    if(deferToGraphicsThread([this, enable] { setVerticalSync(enable); }))
        return;
    m_verticalSync = enable;
    korinSetVSyncFlag(enable);
}

void SdlWindow::setTitle(const std::string& title)
{
    if(deferToGraphicsThread([this, title] { setTitle(title); }))
        return;
    // The program's strings are Latin-1 while SDL expects UTF-8: an e with acute accent, the
    // single byte E9, has to become C3 A9.
    SDL_SetWindowTitle(m_window, stdext::latin1_to_utf8(title).c_str());
}

void SdlWindow::setIcon(const std::string& file)
{
    if(deferToGraphicsThread([this, file] { setIcon(file); }))
        return;
    const ImagePtr image = Image::load(file);
    if(!image) {
        g_logger.logFunc(Fw::LogError, stdext::format("unable to load icon file %s", file), __PRETTY_FUNCTION__);
        return;
    }
    if(image->getBpp() != 4) {
        g_logger.logFunc(Fw::LogError, "the app icon must have 4 channels", __PRETTY_FUNCTION__);
        return;
    }
    // The surface borrows the image's pixels without copying them, so the image must outlive it;
    // being declared first, it is destroyed last. The row length is four bytes per pixel, 128 for
    // an image 32 wide, which is why other channel counts are turned away above.
    const std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(
        SDL_CreateRGBSurfaceWithFormatFrom(image->getPixelData(), image->getWidth(), image->getHeight(), 32,
                                           image->getWidth() * 4, SDL_PIXELFORMAT_RGBA32));
    // SDL keeps its own copy of the icon, so the surface may be freed on return.
    if(surface)
        SDL_SetWindowIcon(m_window, surface.get());
}

void SdlWindow::setClipboardText(const std::string& text)
{
    // Until the video system runs, and in headless runs, the clipboard is the program's own.
    if(SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        PlatformWindow::setClipboardText(text);
        return;
    }
    if(deferToGraphicsThread([this, text] { setClipboardText(text); }))
        return;
    SDL_SetClipboardText(stdext::latin1_to_utf8(text).c_str());
}

std::string SdlWindow::getClipboardText()
{
    if(SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return PlatformWindow::getClipboardText();
    // SDL allocates this text and the caller must release it with SDL_free, which is done after
    // the conversion has made its own string.
    char* text = SDL_GetClipboardText();
    if(!text)
        return {};
    std::string latin1 = stdext::utf8_to_latin1(text);
    SDL_free(text);
    return latin1;
}

void SdlWindow::showMouse()
{
    if(deferToGraphicsThread([this] { showMouse(); }))
        return;
    ++m_cursorDisplayCount;
    applyCursorDisplayCount();
}

void SdlWindow::hideMouse()
{
    if(deferToGraphicsThread([this] { hideMouse(); }))
        return;
    // Hides add up: two of them from 0 give -2, and a single showMouse then only reaches -1, which
    // keeps the cursor hidden.
    --m_cursorDisplayCount;
    applyCursorDisplayCount();
}

void SdlWindow::applyCursorDisplayCount()
{
    SDL_ShowCursor(m_cursorDisplayCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

int SdlWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    if(std::this_thread::get_id() != g_graphicsThreadId) {
        // A task the dispatcher drops unrun (after its shutdown) breaks the promise instead of hanging here.
        auto task = std::make_shared<std::packaged_task<int()>>(
            [this, file, hotSpot] { return loadMouseCursor(file, hotSpot); });
        // The task sits behind a shared pointer because the queue's std::function needs something
        // copyable and a packaged task can only be moved. The future is taken before queuing,
        // while this thread still holds the task.
        std::future<int> result = task->get_future();
        g_graphicsDispatcher.addEvent([task] { (*task)(); });
        // Gives up this thread's share, leaving the queued event as the only owner. Were it kept,
        // a dropped event would not destroy the task, the promise would not break and the wait
        // below would never end.
        task.reset();
        try {
            // Blocks until the graphics thread has run the task, so that thread must not be
            // waiting for this caller. An exception thrown by the load itself is raised again
            // here.
            return result.get();
        } catch(const std::future_error&) {
            return -1;
        }
    }

    const ImagePtr image = Image::load(file);
    if(!image) {
        g_logger.logFunc(Fw::LogError, stdext::format("unable to load cursor image file %s", file),
                         __PRETTY_FUNCTION__);
        return -1;
    }
    if(image->getBpp() != 4) {
        g_logger.logFunc(Fw::LogError, "the cursor image must have 4 channels", __PRETTY_FUNCTION__);
        return -1;
    }
    if(image->getWidth() != CursorSide || image->getHeight() != CursorSide) {
        g_logger.logFunc(Fw::LogError, "the cursor image must have 32x32 dimension", __PRETTY_FUNCTION__);
        return -1;
    }
    return internalLoadMouseCursor(image, hotSpot);
}

int SdlWindow::internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot)
{
    // A two-colour cursor: SDL draws (data 0, mask 1) white, (0, 0) transparent and (1, 1) black; the
    // planes hold one bit per pixel, most significant bit first.
    const int width = image->getWidth();
    const int height = image->getHeight();
    // Both planes start all zero, which is the transparent pair, so the loop only has to set bits.
    // The pixel count divided by 8 is exact because the width is a multiple of 8.
    std::vector<Uint8> data(static_cast<std::size_t>(width * height / 8), 0);
    std::vector<Uint8> mask(data.size(), 0);
    const std::vector<std::uint8_t>& pixels = image->getPixels();
    for(int i = 0; i < width * height; ++i) {
        const std::uint8_t* pixel = &pixels[static_cast<std::size_t>(i) * 4];
        // Both tests are exact: 254, 255, 255, 255 counts as black, and so does white with an
        // alpha of 0, because only four zero bytes mean transparent.
        const bool white = pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255 && pixel[3] == 255;
        const bool transparent = pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 0;
        // Pixels run row by row. The one at x 10, y 1 is number 42 of a 32-wide image: byte 5 of
        // the plane, bit 0x80 >> 2, which is 0x20.
        const Uint8 bit = static_cast<Uint8>(0x80 >> (i % 8));
        if(!transparent)
            mask[i / 8] |= bit;
        if(!white && !transparent)
            data[i / 8] |= bit;
    }
    SDL_Cursor* cursor = SDL_CreateCursor(data.data(), mask.data(), width, height, hotSpot.x, hotSpot.y);
    if(!cursor) {
        g_logger.logFunc(Fw::LogError, stdext::format("unable to create a cursor: %s", SDL_GetError()),
                         __PRETTY_FUNCTION__);
        return -1;
    }
    m_cursors.push_back(cursor);
    // The id is the cursor's index. Cursors are only appended until terminate clears them all, so
    // an id stays good until then.
    return static_cast<int>(m_cursors.size()) - 1;
}

void SdlWindow::setMouseCursor(int cursorId)
{
    if(deferToGraphicsThread([this, cursorId] { setMouseCursor(cursorId); }))
        return;
    if(cursorId < 0 || cursorId >= static_cast<int>(m_cursors.size()))
        return;
    m_customCursor = cursorId;
    SDL_SetCursor(m_cursors[cursorId]);
    ++m_cursorDisplayCount;
    applyCursorDisplayCount();
}

void SdlWindow::restoreMouseCursor()
{
    if(deferToGraphicsThread([this] { restoreMouseCursor(); }))
        return;
    // Without a custom cursor the call changes nothing, not even the display count.
    if(m_customCursor < 0)
        return;
    m_customCursor = -1;
    SDL_SetCursor(SDL_GetDefaultCursor());
    ++m_cursorDisplayCount;
    applyCursorDisplayCount();
}

void SdlWindow::displayFatalError(const std::string& message)
{
    showMessageBox("FATAL ERROR", message, true);
}

int SdlWindow::displayHint(const std::string& message)
{
    return showMessageBox("Wrenfield Updater", message, false);
}

void SdlWindow::setMessageBoxHook(MessageBoxHook hook)
{
    m_messageBoxHook = std::move(hook);
}

int SdlWindow::showMessageBox(const std::string& caption, const std::string& message, bool error)
{
    // The hook replaces the box altogether and receives the message as given, before its
    // conversion to UTF-8. Its answer is returned unchanged.
    if(m_messageBoxHook)
        return m_messageBoxHook(caption, message, error);

    const std::string text = stdext::latin1_to_utf8(message);
    const SDL_MessageBoxButtonData button = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, MessageBoxOk, "OK"};
    // The parent window may still be null, as when init fails before creating it; SDL then shows
    // the box without a parent. The caption is passed on unconverted, unlike the message.
    const SDL_MessageBoxData box = {error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION,
                                    m_window,
                                    caption.c_str(),
                                    text.c_str(),
                                    1,
                                    &button,
                                    nullptr};
    int pressed = 0;
    if(SDL_ShowMessageBox(&box, &pressed) != 0)
        return 0;
    return pressed;
}

Size SdlWindow::getDisplaySize()
{
    SDL_DisplayMode mode;
    // Reads the desktop mode of the first display, whichever display the window is on; a failed
    // query gives an empty size.
    if(SDL_GetDesktopDisplayMode(0, &mode) != 0)
        return Size(0, 0);
    return Size(mode.w, mode.h);
}

int SdlWindow::getDisplayRefreshRate()
{
    SDL_DisplayMode mode;
    // SDL reports 0 for an unspecified rate; a rate of 1 is likewise treated as no rate, so
    // callers get either 0 or at least 2.
    if(SDL_GetCurrentDisplayMode(0, &mode) != 0 || mode.refresh_rate <= 1)
        return 0;
    return mode.refresh_rate;
}

void SdlWindow::setMouseButtonPressed(Fw::MouseButton button, bool pressed)
{
    // Button 5 is never reported as held.
    if(button >= Fw::MouseLeftButton && button <= Fw::MouseXButton1)
        m_mouseButtonStates[button] = pressed;
}

bool SdlWindow::isMouseButtonPressed(Fw::MouseButton button) const
{
    // The range test comes first so that a value outside the buttons never indexes the array; such
    // a button reads as released.
    return button >= Fw::MouseLeftButton && button <= Fw::MouseXButton1 && m_mouseButtonStates[button];
}

bool SdlWindow::isKeyPressed(Fw::Key key) const
{
    // Looks the key up without inserting it: a key with no entry yet counts as released.
    const auto it = m_keyStates.find(key);
    return it != m_keyStates.end() && it->second;
}

SdlWindow& sdlWindow()
{
    // Constructed on the first call, so other static objects can reach the window whatever the
    // order of their initialisation. This makes only the object; the system window waits for init.
    static SdlWindow window;
    return window;
}

// Replaces the headless window of the layer below wherever this layer is linked in.
PlatformWindow& platformWindowInstance()
{
    return sdlWindow();
}
