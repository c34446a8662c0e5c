#pragma once

#include <framework/core/timer.h>
#include <framework/graphics/declarations.h>
#include <framework/platform/inputevent.h>
#include <framework/platform/platformwindow.h>
#include <framework/util/size.h>
#include <framework/window/keyboardlayout.h>

#include <SDL.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The program's one top-level window, on SDL2, with a GL 3.3 core context that the GPU device draws through.
// It keeps the held keys and their auto-repeat and turns SDL's events into InputEvent records for the
// application. It owns the GPU device and the back buffer's swap chain, and takes screenshots.
//
// Threads: the window belongs to the graphics thread (g_graphicsThreadId). init, terminate, poll and every
// callback run there. The operations that change the window, called from another thread, are queued on
// g_graphicsDispatcher and return at once. The getters answer at once; the values they read belong to the
// graphics thread, except the keyboard modifiers and mouse-button states read by scripts, which the
// application writes on the logic thread as it delivers each event. The message boxes may be raised from any
// thread and block it.
namespace gpu {
class Device;
class SwapChain;
}

class SdlWindow : public PlatformWindow {
public:
    using CloseCallback = std::function<void()>;
    using ResizeCallback = std::function<void(const Size&)>;
    using InputCallback = std::function<void(const InputEvent&)>;
    // Shows a modal box (caption, Latin-1 message, error or information icon) and answers the pressed
    // button's code: 1 for OK, 0 when no box could be shown.
    using MessageBoxHook = std::function<int(const std::string& caption, const std::string& message, bool error)>;

    static constexpr int MessageBoxOk = 1;

    SdlWindow();
    ~SdlWindow() override;

    // Creates the hidden window, its GL context, the GPU device and the swap chain, and publishes the device
    // (korinSetShared); failures are fatal.
    void init();
    void terminate();
    // Modifiers, auto-repeat, then every pending SDL event.
    void poll();

    void move(const Point& clientOrigin);
    // Ignored below the minimum size.
    void resize(const Size& size);
    void show();
    void hide();
    void maximize();
    void setMinimumSize(const Size& minimumSize);
    void setFullscreen(bool fullscreen);
    // Takes effect at the next present.
    void setVerticalSync(bool enable);
    bool isVerticalSync() const { return m_verticalSync; }
    void setTitle(const std::string& title);
    void setIcon(const std::string& file);
    void setClipboardText(const std::string& text) override;
    std::string getClipboardText() override;

    void showMouse();
    void hideMouse();
    // A 32 × 32 RGBA image of the file system: opaque white pixels draw white, fully transparent (all four
    // bytes 0) ones are see-through, all others draw black. Answers the cursor's id, or -1. Cursors are made
    // on the graphics thread: another caller waits for it.
    int loadMouseCursor(const std::string& file, const Point& hotSpot) override;
    // Ignored for an id that no loaded cursor has.
    void setMouseCursor(int cursorId) override;
    void restoreMouseCursor() override;

    void displayFatalError(const std::string& message) override;
    int displayHint(const std::string& message) override;
    // An empty hook puts back the SDL message box.
    void setMessageBoxHook(MessageBoxHook hook);

    Size getDisplaySize();
    int getDisplayWidth() { return getDisplaySize().width(); }
    int getDisplayHeight() { return getDisplaySize().height(); }
    // 0 when the system reports no rate.
    int getDisplayRefreshRate();
    std::string getPlatformType() const { return "WIN32-WGL"; }

    void setOnClose(CloseCallback callback) { m_onClose = std::move(callback); }
    void setOnResize(ResizeCallback callback) { m_onResize = std::move(callback); }
    void setOnInputEvent(InputCallback callback) { m_onInputEvent = std::move(callback); }

    // Logic thread: the application records each event it delivers.
    void setKeyboardModifiers(int modifiers) { m_keyboardModifiers = modifiers; }
    void setMouseButtonPressed(Fw::MouseButton button, bool pressed);

    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    const Size& getMinimumSize() const { return m_minimumSize; }
    const Point& getPosition() const { return m_position; }
    int getX() const { return m_position.x; }
    int getY() const { return m_position.y; }
    const Size& getUnmaximizedSize() const { return m_unmaximizedSize; }
    const Point& getUnmaximizedPos() const { return m_unmaximizedPos; }
    const Point& getMousePosition() const { return m_inputEvent.mousePos; }
    int getKeyboardModifiers() const { return m_keyboardModifiers; }
    bool isKeyPressed(Fw::Key key) const;
    // Buttons 1 to 4 as of the last event delivered to the logic thread.
    bool isMouseButtonPressed(Fw::MouseButton button) const override;
    // Follows minimising and restoring, not show and hide: true from the first size report after show.
    bool isVisible() const { return m_visible; }
    bool isFullscreen() const { return m_fullscreen; }
    bool isMaximized() const { return m_maximized; }
    bool hasFocus() const { return m_focused; }

    // For the GPU device, which draws through this context.
    SDL_Window* getSDLWindow() const { return m_window; }
    SDL_GLContext getGLContext() const { return m_glContext; }

    // Graphics thread: presents the back buffer.
    void swapBuffers();
    // From any thread: asks for the back buffer as "ss/<name>.bmp" under the write directory, taken from the
    // next drawn frame (flushPendingScreenshotV1). A later request before then replaces this one. Names that
    // could leave the folder ("..", "/", "\\") or are empty are refused with a warning.
    void screenshot_v1(const std::string& name);
    // Graphics thread, once per drawn frame, after drawing and before presenting: takes the pending capture.
    void flushPendingScreenshotV1();
    // Captures the X display's root window at once, on the calling thread, to the same place; without an X
    // display it only warns.
    void screenshot_v2(const std::string& name);

private:
    // True when the caller is off the graphics thread; the task then runs there on its next poll.
    bool deferToGraphicsThread(const std::function<void()>& task);
    int internalLoadMouseCursor(const ImagePtr& image, const Point& hotSpot);
    int showMessageBox(const std::string& caption, const std::string& message, bool error);
    void applyCursorDisplayCount();

    // The GPU device (sdlwindow_device.cpp).
    void createDevice();
    void releaseDevice();
    void captureBackbuffer(const std::string& name);

    // Event translation (sdlwindow_input.cpp).
    void handleEvent(const SDL_Event& event);
    void handleKeyEvent(const SDL_KeyboardEvent& event);
    void handleTextEvent(const SDL_TextInputEvent& event);
    void handleMouseMotion(const SDL_MouseMotionEvent& event);
    void handleMouseButton(const SDL_MouseButtonEvent& event);
    void handleMouseWheel(const SDL_MouseWheelEvent& event);
    void handleWindowEvent(const SDL_WindowEvent& event);
    void applySize(int width, int height);
    // From SDL's modifier state, for what carries none of its own: mouse and text events, auto-repeat.
    void refreshModifiers();
    void sendModifiersOnly();
    void processKeyDown(Fw::Key key);
    void processKeyUp(Fw::Key key);
    void fireKeysPress();
    void releaseAllKeys();
    void fireInputEvent();

    std::map<Fw::Key, bool> m_keyStates;
    std::map<Fw::Key, int64_t> m_firstKeysPress;
    std::map<Fw::Key, int64_t> m_lastKeysPress;
    Timer m_keyPressTimer;
    // Taken again whenever the system's layout changes.
    KeyboardLayout m_keyboardLayout;

    Size m_size{600, 480};
    Size m_minimumSize{600, 480};
    Point m_position;
    Size m_unmaximizedSize{-1, -1};
    Point m_unmaximizedPos;
    InputEvent m_inputEvent;
    // Indexed by Fw::MouseButton; buttons 1 to 4 only.
    std::array<std::atomic<bool>, 5> m_mouseButtonStates{};
    std::atomic<int> m_keyboardModifiers{Fw::KeyboardNoModifier};
    std::atomic<bool> m_visible{false};
    std::atomic<bool> m_focused{false};
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_maximized{false};
    bool m_hidden = true;
    std::atomic<bool> m_verticalSync{false};
    // Where the window was before it went fullscreen.
    Point m_windowedPos;
    Size m_windowedSize;

    CloseCallback m_onClose;
    ResizeCallback m_onResize;
    InputCallback m_onInputEvent;
    MessageBoxHook m_messageBoxHook;

    SDL_Window* m_window = nullptr;
    SDL_GLContext m_glContext = nullptr;
    std::vector<SDL_Cursor*> m_cursors;
    int m_customCursor = -1;
    // The cursor shows while the count is not negative.
    int m_cursorDisplayCount = 0;

    // Graphics thread; published through korinSetShared while they exist.
    std::unique_ptr<gpu::Device> m_device;
    std::unique_ptr<gpu::SwapChain> m_swapChain;
    std::mutex m_screenshotMutex;
    // Empty when no capture is pending.
    std::string m_pendingScreenshot;
};

// The program's one window; g_window refers to it in every program that links this layer.
SdlWindow& sdlWindow();
