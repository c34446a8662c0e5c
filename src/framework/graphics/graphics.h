#pragma once

#include <framework/util/size.h>

#include <string>

namespace gpu {
class Device;
}

// The graphics facade between the frame loop and the painter. It takes the GPU device the window published
// (korinSetShared), binds the back buffer at the start of each frame, presents at its end, resizes the back
// buffer with the window, and answers the capability questions of the rest of the program. The texts and
// numbers scripts read are those of the program's Direct3D 11 renderer; the log tells what really draws.
//
// Threads: init, terminate, resize and the frame calls run on the graphics thread; the getters may be asked
// from the logic thread and read what only init and resize write.
class Graphics {
public:
    // The largest texture side the program relies on; drivers may offer more.
    static constexpr int TextureSizeLimit = 16384;

    // Scripts see the numbers.
    enum PainterEngine {
        PainterAuto = 0,
        PainterDirect3D11 = 4,
    };

    // Fatal when the window has published no device. Makes the painter and the current painter.
    void init();
    void terminate();
    // Logs the diagnostics line made by init, if any.
    void logDiagnostics();
    const std::string& getDiagnostics() const { return m_diagnostics; }

    // Fatal while no painter exists; otherwise true for PainterAuto and PainterDirect3D11.
    bool selectPainterEngine(PainterEngine engine);
    bool isPainterEngineAvailable(PainterEngine engine) const;
    // Stores the size; with a device and the painter, resizes the back buffer and sets the painter's
    // resolution to it.
    void resize(const Size& size);
    // False without a device; otherwise binds the back buffer.
    bool beginKorinFrame();
    // Presents, when there is a device.
    void endKorinFrame();

    const Size& getViewportSize() const { return m_viewportSize; }
    int getMaxTextureSize() const { return m_maxTextureSize; }
    // Set by init from the device; a program without a device (a tool, a test) sets the size it works with.
    void setMaxTextureSize(int size) { m_maxTextureSize = size; }
    PainterEngine getPainterEngine() const { return m_selectedPainterEngine; }
    bool shouldUseShaders() const { return m_shouldUseShaders; }
    void setShouldUseShaders(bool enable) { m_shouldUseShaders = enable; }
    std::string getVendor() const { return "DirectX 11"; }
    std::string getRenderer() const { return "Direct3D 11"; }
    std::string getVersion() const { return "KORIN"; }
    // The current painter's counters and memory answer; 0 while there is no painter.
    double getDrawCalls() const;
    double getDrawnTriangles() const;
    int getGPUMemoryMB() const;

    // The old fixed-function paths and the cached back buffer do not exist: effects are built on the painter.
    bool canUseShaders() const { return false; }
    bool canUseFBO() const { return false; }
    bool canUseHardwareBuffers() const { return false; }
    bool canUseNonPowerOfTwoTextures() const { return false; }
    bool canUseHardwareMipmaps() const { return false; }
    bool canCacheBackbuffer() const { return false; }

private:
    Size m_viewportSize{-1, -1};
    int m_maxTextureSize = -1;
    std::string m_diagnostics;
    bool m_shouldUseShaders = true;
    PainterEngine m_preferredPainterEngine = PainterAuto;
    PainterEngine m_selectedPainterEngine = PainterAuto;
    // The window's device while initialised; the window owns it.
    gpu::Device* m_device = nullptr;
};

extern Graphics g_graphics;
