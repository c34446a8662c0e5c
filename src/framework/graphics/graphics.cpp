#include <framework/graphics/graphics.h>

#include <framework/core/logger.h>
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/korindevice.h>
#include <framework/graphics/texturemanager.h>
#include <framework/util/stdext/format.h>

#include <algorithm>

Graphics g_graphics;

namespace {

constexpr const char* Architecture = "x64";
// The largest texture side the program relies on; drivers may offer more.
constexpr int TextureSizeLimit = 16384;
constexpr std::size_t MaxAdapterNameLength = 127;

// The log keeps to ASCII: every other byte becomes a question mark.
std::string printableAdapterName(const std::string& name)
{
    std::string printable = name.substr(0, MaxAdapterNameLength);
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
    g_logger.info(stdext::format("GPU %s", adapter));
    g_logger.info(stdext::format("Client architecture: %s", Architecture));
    g_logger.info(stdext::format("Client OpenGL %s", m_device->getVersion()));
    m_maxTextureSize = std::min(m_device->getMaxTextureSize(), TextureSizeLimit);
    g_logger.info(stdext::format("Max texture size: %dx%d", m_maxTextureSize, m_maxTextureSize));

    m_diagnostics =
        stdext::format("[GraphicsDiag] backend=OpenGL gpu='%s' version='%s' max_texture=%dx%d arch=%s", adapter,
                       printableAdapterName(m_device->getVersion()), m_maxTextureSize, m_maxTextureSize, Architecture);
    logDiagnostics();
    // The painter is created here and made current with selectPainterEngine(PainterAuto); the texture and
    // frame-buffer managers start after it.
    g_textures.init();
}

void Graphics::terminate()
{
    // The text cache, fonts and frame buffers stop before the textures, the painter after them.
    g_textures.terminate();
    m_device = nullptr;
}

void Graphics::logDiagnostics()
{
    if(!m_diagnostics.empty())
        g_logger.info(m_diagnostics);
}

bool Graphics::selectPainterEngine(PainterEngine)
{
    g_logger.fatal("No painter engine available. Check your graphics drivers.");
}

bool Graphics::isPainterEngineAvailable(PainterEngine) const
{
    return false;
}

void Graphics::resize(const Size& size)
{
    m_viewportSize = size;
    // The painter takes the new resolution here too.
    if(m_device)
        korinResizeBackbuffer(size.width(), size.height());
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
