/*
 * Creates textures, buffers, views, states and shaders in the style of Direct3D on top of the
 * current OpenGL context. Creators that can refuse their input return null, and callers must check
 * for it. Objects that own a GL name receive it together with the shared release queue, which
 * collectReleased and the destructor drive. Staging textures and constant buffers stay in CPU
 * memory and have no GL name. Everything that calls GL needs the context to be current on the
 * calling thread.
 */
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/programcache.h>

#include <framework/core/logger.h>

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace gpu {

namespace {

// The size, type and normalized arguments that glVertexAttribPointer takes for one vertex
// attribute.
struct FormatInfo {
    GLint components;
    GLenum type;
    // When true, integers are scaled to 0..1 on the way to the shader, so a byte of 255 arrives as
    // 1.0.
    GLboolean normalized;
};

// One row per Format, in its order.
constexpr FormatInfo FormatTable[] = {
    {1, GL_FLOAT, GL_FALSE},        // R32Float
    {2, GL_FLOAT, GL_FALSE},        // R32G32Float
    {3, GL_FLOAT, GL_FALSE},        // R32G32B32Float
    {4, GL_FLOAT, GL_FALSE},        // R32G32B32A32Float
    {4, GL_UNSIGNED_BYTE, GL_TRUE}, // R8G8B8A8UNorm
};

// Freed heap kept for reuse instead of being handed back to the kernel.
constexpr int KeptFreeHeapBytes = 32 * 1024 * 1024;

// A software rasteriser frees the memory it bins a frame's triangles in and allocates as much again for the
// next frame. glibc would shrink the heap at each such free, and faulting the pages back in (every shrink also
// flushes the TLB of each rasteriser thread) doubled the time of a frame of 5000 small quads. Large blocks
// then always come from mmap, as glibc stops adapting that threshold once this one is set.
void keepFreedHeap()
{
#if defined(__GLIBC__)
    // The setting applies to the whole process, not just to the memory this device allocates.
    mallopt(M_TRIM_THRESHOLD, KeptFreeHeapBytes);
#endif
}

bool sameSemantic(const std::string& a, const std::string& b)
{
    // Sizes are compared first because std::equal would otherwise read past the end of a shorter
    // b. The casts matter because toupper is undefined for negative char values. "Position" and
    // "POSITION" match.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

}

std::unique_ptr<Device> Device::create()
{
    // The epoxy queries ask the current context, so its presence is tested first. The version is
    // ten times the major number plus the minor, so 3.3 gives 33.
    if(!SDL_GL_GetCurrentContext() || !epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
        g_logger.error("KORIN device: an OpenGL 3.3 core context is required");
        return nullptr;
    }
    return std::unique_ptr<Device>(new Device());
}

Device::Device() : m_queue(std::make_shared<ReleaseQueue>()), m_programs(std::make_shared<ProgramCache>())
{
    m_adapterName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    m_version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // createTexture2D checks sizes against this limit, so it has to be read before the default
    // texture is made below.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTextureSize);

    // The core profile draws only with a vertex array object bound; one serves every draw.
    glGenVertexArrays(1, &m_vertexArray);
    glBindVertexArray(m_vertexArray);
    glGenFramebuffers(1, &m_readFramebuffer);

    const std::uint8_t transparent[4] = {0, 0, 0, 0};
    m_defaultTexture = createTexture2D({1, 1, Usage::Default, BindShaderResource}, transparent);
    m_defaultSampler = createSamplerState({});

    // Direct3D never applies sRGB conversion or dithering to RGBA8 targets.
    glDisable(GL_DITHER);
    keepFreedHeap();
    // Made last, because the context receives this device and the defaults must exist by then.
    m_context = std::make_unique<DeviceContext>(*this);
}

Device::~Device()
{
    // The context's references go first, so what they kept alive is released while GL still exists.
    m_context.reset();
    // Emptied explicitly, because shaders are handed a shared pointer to the cache and may keep it
    // alive past this point.
    m_programs->clear();
    m_defaultSampler.reset();
    m_defaultTexture.reset();
    glDeleteFramebuffers(1, &m_readFramebuffer);
    glDeleteVertexArrays(1, &m_vertexArray);
    // Comes after the resets above, so that handles they let go of reach the queue before it shuts
    // down. The queue is shared with the created objects and can outlive the device.
    m_queue->shutdown();
}

// Pixels are 4 bytes each. rowPitch is the distance in bytes between source rows, and 0 means they
// are tightly packed.
Texture2DPtr Device::createTexture2D(const Texture2DDesc& desc, const void* initialData, int rowPitch)
{
    if(desc.width < 1 || desc.height < 1 || desc.width > m_maxTextureSize || desc.height > m_maxTextureSize) {
        g_logger.error("KORIN createTexture2D: bad size " + std::to_string(desc.width) + "x" +
                       std::to_string(desc.height));
        return nullptr;
    }
    // A staging texture is plain memory without a GL name, which is why the view creators below
    // refuse it.
    if(desc.usage == Usage::Staging) {
        auto texture = std::make_shared<Texture2D>(desc);
        if(initialData) {
            // The copy removes row padding: with width 100 and a pitch of 512, rows are read 512
            // bytes apart and stored 400 bytes apart.
            const int pitch = rowPitch > 0 ? rowPitch : desc.width * 4;
            for(int row = 0; row < desc.height; ++row)
                std::memcpy(texture->getStagingData().data() + static_cast<std::size_t>(row) * desc.width * 4,
                            static_cast<const std::uint8_t*>(initialData) + static_cast<std::size_t>(row) * pitch,
                            static_cast<std::size_t>(desc.width) * 4);
        }
        return texture;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    // glBindTexture changes only the active unit, so uploading on the scratch unit leaves the
    // textures bound to other units in place.
    glActiveTexture(GL_TEXTURE0 + ScratchUnit);
    glBindTexture(GL_TEXTURE_2D, name);
    // Only level 0 gets an image. With GL's default maximum level and mipmapping minification
    // filter the texture would be incomplete, so both are overridden.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL counts the row length in pixels, so a pitch of 512 bytes becomes 128. The value 0 makes
    // it use the texture's width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, initialData && rowPitch > 0 ? rowPitch / 4 : 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, desc.width, desc.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, initialData);
    // Unpack state belongs to the context, so a leftover row length would make later uploads read
    // their rows at the wrong distance.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return std::make_shared<Texture2D>(desc, m_queue, name);
}

BufferPtr Device::createBuffer(const BufferDesc& desc, const void* initialData)
{
    const bool constant = desc.bindFlags & BindConstantBuffer;
    // Constant buffers are made of 16-byte registers, as in Direct3D: 32 bytes are accepted, 24
    // are refused.
    if(desc.byteWidth < 1 || (constant && desc.byteWidth % 16 != 0)) {
        g_logger.error("KORIN createBuffer: bad size " + std::to_string(desc.byteWidth));
        return nullptr;
    }
    if(constant) {
        // The constructor already gives the buffer a content id. Nobody else has seen the buffer
        // yet, so filling it below needs no further touch.
        auto buffer = std::make_shared<Buffer>(desc);
        if(initialData)
            std::memcpy(buffer->getConstants().data(), initialData, static_cast<std::size_t>(desc.byteWidth));
        return buffer;
    }
    GLuint name = 0;
    glGenBuffers(1, &name);
    // The array buffer binding is not part of the vertex array object, so attributes already set
    // up keep reading from their own buffers.
    glBindBuffer(GL_ARRAY_BUFFER, name);
    // With null initialData this reserves the storage and leaves its contents undefined until they
    // are written.
    glBufferData(GL_ARRAY_BUFFER, desc.byteWidth, initialData,
                 desc.usage == Usage::Dynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    return std::make_shared<Buffer>(desc, m_queue, name);
}

// Returns null without logging when the texture is null, lacks the shader resource flag or has no
// GL name.
ShaderResourceViewPtr Device::createShaderResourceView(const Texture2DPtr& texture)
{
    if(!texture || !(texture->getDesc().bindFlags & BindShaderResource) || texture->getName() == 0)
        return nullptr;
    return std::make_shared<ShaderResourceView>(texture);
}

RenderTargetViewPtr Device::createRenderTargetView(const Texture2DPtr& texture)
{
    if(!texture || !(texture->getDesc().bindFlags & BindRenderTarget) || texture->getName() == 0)
        return nullptr;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    // The read binding: the draw binding belongs to the context's current render target.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The view takes over the framebuffer name before the status is examined, so the failure path
    // releases it by dropping the view.
    auto view = std::make_shared<RenderTargetView>(texture, m_queue, framebuffer);
    if(status != GL_FRAMEBUFFER_COMPLETE) {
        g_logger.error("KORIN createRenderTargetView: incomplete framebuffer");
        return nullptr;
    }
    return view;
}

// A sampler object bound to a unit overrides the filter and wrap settings of the texture there.
// Any filter other than Linear becomes nearest, and any address mode other than Wrap clamps to the
// edge.
SamplerStatePtr Device::createSamplerState(const SamplerDesc& desc)
{
    GLuint name = 0;
    glGenSamplers(1, &name);
    const GLint filter = desc.filter == Filter::Linear ? GL_LINEAR : GL_NEAREST;
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, filter);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, filter);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, desc.addressU == AddressMode::Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, desc.addressV == AddressMode::Wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    return std::make_shared<SamplerState>(desc, m_queue, name);
}

BlendStatePtr Device::createBlendState(const BlendDesc& desc)
{
    // No GL object is made here; the state just carries its description.
    return std::make_shared<BlendState>(desc);
}

RasterizerStatePtr Device::createRasterizerState(const RasterizerDesc& desc)
{
    return std::make_shared<RasterizerState>(desc);
}

// Returns the GL shader name, or 0 after logging the reason. The two creators below turn 0 into a
// null pointer.
GLuint Device::compileShader(GLenum type, const ShaderCodePtr& code, ShaderStage stage)
{
    if(!code || code->stage != stage) {
        g_logger.error("KORIN createShader: code of another stage");
        return 0;
    }
    const GLuint shader = glCreateShader(type);
    const char* text = code->glsl.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if(status == GL_TRUE)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the terminating NUL and is 0 when there is no log, so at least
    // one byte is reserved. Going through c_str when logging cuts the text at that NUL.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    g_logger.error("KORIN GLSL compilation failed: " + std::string(log.c_str()));
    glDeleteShader(shader);
    return 0;
}

VertexShaderPtr Device::createVertexShader(const ShaderCodePtr& code)
{
    const GLuint shader = compileShader(GL_VERTEX_SHADER, code, ShaderStage::Vertex);
    return shader ? std::make_shared<VertexShader>(code, m_queue, shader, m_programs) : nullptr;
}

PixelShaderPtr Device::createPixelShader(const ShaderCodePtr& code)
{
    const GLuint shader = compileShader(GL_FRAGMENT_SHADER, code, ShaderStage::Pixel);
    return shader ? std::make_shared<PixelShader>(code, m_queue, shader, m_programs) : nullptr;
}

// Driven by the shader's inputs, not by the elements: an element the shader does not read is
// ignored, while an input without an element fails the whole layout. Three elements and a shader
// reading two of them give two attributes.
InputLayoutPtr Device::createInputLayout(const std::vector<InputElementDesc>& elements, const ShaderCode& vertexCode)
{
    std::vector<VertexAttribute> attributes;
    for(const ShaderInput& input : vertexCode.inputs) {
        auto element = std::find_if(elements.begin(), elements.end(), [&input](const InputElementDesc& e) {
            return sameSemantic(e.semanticName, input.semanticName) && e.semanticIndex == input.semanticIndex;
        });
        if(element == elements.end()) {
            g_logger.error("KORIN createInputLayout: no element for " + input.semanticName +
                           std::to_string(input.semanticIndex));
            return nullptr;
        }
        // The enum value is the row index, so a new Format needs its row at the same position in
        // the table.
        const FormatInfo& format = FormatTable[static_cast<int>(element->format)];
        attributes.push_back(
            {static_cast<GLuint>(input.location), format.components, format.type, format.normalized, element->offset});
    }
    return std::make_shared<InputLayout>(std::move(attributes));
}

// Deleting GL names needs the context, so call this on the thread where it is current.
void Device::collectReleased()
{
    m_queue->collect();
}

}
