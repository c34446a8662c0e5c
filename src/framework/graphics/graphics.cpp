/*
 * Ties the painter and the managers of textures, frame buffers, fonts and text to the device the
 * window layer has published, and passes frame, resize and statistics calls on. init must run once
 * that device and its context exist; it builds the painter, makes it current and only then starts
 * the texture and frame buffer managers. After terminate both m_device and g_painter are null, and
 * the frame and statistics calls check these pointers before using them.
 */
#include <framework/graphics/graphics.h>

#include <framework/core/logger.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/framebuffermanager.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/textrender.h>
#include <framework/graphics/texturemanager.h>
#include <framework/util/stdext/format.h>

#include <algorithm>

Graphics g_graphics;

namespace {

constexpr const char* Architecture = "x64";
constexpr std::size_t MaxAdapterNameLength = 127;

// The log keeps to ASCII: every other byte becomes a question mark.
std::string printableAdapterName(const std::string& name)
{
    // The cut counts bytes and may split a multi-byte character; the replacement below still turns
    // each byte left of it into a question mark.
    std::string printable = name.substr(0, MaxAdapterNameLength);
    // The cast matters where char is signed: byte 0xC3 would compare as -61 and slip through.
    std::replace_if(
        printable.begin(), printable.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
    return printable;
}

}

void Graphics::init()
{
    m_device = korinGetSharedDevice();
    if(!m_device || !korinGetSharedContext())
        g_logger.fatal("KORIN device not available. win32window must init first.");

    const std::string adapter = printableAdapterName(m_device->getAdapterName());
    g_painterKorin = new PainterKorin;
    g_painterKorin->init(m_device, korinGetSharedContext());

    g_logger.info(stdext::format("GPU %s", adapter));
    g_logger.info(stdext::format("Client architecture: %s", Architecture));
    g_logger.info(stdext::format("Client OpenGL %s", m_device->getVersion()));
    // A driver offering 32768 is held to 16384; one offering 8192 keeps 8192.
    m_maxTextureSize = std::min(m_device->getMaxTextureSize(), TextureSizeLimit);
    g_logger.info(stdext::format("Max texture size: %dx%d", m_maxTextureSize, m_maxTextureSize));

    m_diagnostics =
        stdext::format("[GraphicsDiag] backend=OpenGL gpu='%s' version='%s' max_texture=%dx%d arch=%s", adapter,
                       printableAdapterName(m_device->getVersion()), m_maxTextureSize, m_maxTextureSize, Architecture);
    logDiagnostics();
    // Needs the painter built above, and sets g_painter before the managers start.
    selectPainterEngine(m_preferredPainterEngine);
    g_textures.init();
    g_framebuffers.init();
}

void Graphics::terminate()
{
    // The text cache, fonts and frame buffers stop before the textures, the painter after them.
    g_text.terminate();
    g_fonts.terminate();
    g_framebuffers.terminate();
    g_textures.terminate();
    delete g_painterKorin;
    g_painterKorin = nullptr;
    g_painter = nullptr;
    m_device = nullptr;
}

void Graphics::logDiagnostics()
{
    // A line for whoever looks into a graphics fault, not for the player's log.
    if(!m_diagnostics.empty())
        g_logger.debug(m_diagnostics);
}

bool Graphics::selectPainterEngine(PainterEngine engine)
{
    if(!g_painterKorin) {
        m_selectedPainterEngine = PainterAuto;
        g_logger.fatal("No painter engine available. Check your graphics drivers.");
    }
    // The request does not steer the choice: the one painter is selected whatever was asked, and
    // only the return value tells whether the request matched it.
    m_selectedPainterEngine = PainterDirect3D11;
    // Selecting again while the painter is already current skips a second bind.
    if(g_painter != g_painterKorin) {
        if(g_painter)
            g_painter->unbind();
        g_painterKorin->bind();
        g_painter = g_painterKorin;
    }
    return engine == PainterAuto || engine == PainterDirect3D11;
}

bool Graphics::isPainterEngineAvailable(PainterEngine engine) const
{
    return g_painterKorin && engine == PainterDirect3D11;
}

double Graphics::getDrawCalls() const
{
    return g_painter ? static_cast<double>(g_painter->getDrawCalls()) : 0;
}

double Graphics::getDrawnTriangles() const
{
    return g_painter ? static_cast<double>(g_painter->getDrawnTriangles()) : 0;
}

int Graphics::getGPUMemoryMB() const
{
    return g_painter ? g_painter->getGPUMemoryMB() : 0;
}

void Graphics::resize(const Size& size)
{
    // Stored even without a device, so getViewportSize also follows sizes reported before init.
    m_viewportSize = size;
    if(m_device && g_painterKorin) {
        korinResizeBackbuffer(size.width(), size.height());
        g_painterKorin->setResolution(size);
    }
}

bool Graphics::beginKorinFrame()
{
    if(!m_device)
        return false;
    korinBindBackbuffer();
    return true;
}

void Graphics::endKorinFrame()
{
    if(m_device)
        korinPresent();
}
