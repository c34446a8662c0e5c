/*
 * Turns Direct3D-style pipeline state into OpenGL calls. Setters store what they are given; blend,
 * rasterizer and target changes reach GL at once, while draw resolves the program, constants,
 * textures and vertex attributes just before drawing. The context remembers what GL has bound and
 * skips repeats, so code that changes those bindings elsewhere must restore them. Buffers with a
 * GL name are written through GL mappings, while those with name 0 keep their bytes in memory and
 * reach the shaders as uniforms. Copies and uploads use their own framebuffer and texture unit,
 * leaving the remembered bindings true.
 */
#include <framework/graphics/device/device.h>
#include <framework/graphics/device/devicecontext.h>
#include <framework/graphics/device/programcache.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gpu {

namespace {

// One row per Blend, in its order.
constexpr GLenum BlendTable[] = {
    GL_ZERO,      GL_ONE,
    GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
    GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR,
};

// One row per BlendOp, in its order.
constexpr GLenum BlendOpTable[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};

// First index of the per-stage slot arrays: 1 for vertex, 0 for anything else. Setters and draws
// must both go through it to meet at the same slot.
int stageIndex(ShaderStage stage)
{
    return stage == ShaderStage::Vertex ? 1 : 0;
}

// Slots run from 0 to SlotCount - 1. The setters silently ignore others, so a bad slot never
// indexes past the arrays.
bool validSlot(int slot)
{
    return slot >= 0 && slot < DeviceContext::SlotCount;
}

}

// Both states are still null here, so this writes the Direct3D defaults into GL and the two agree
// before the first setter call.
DeviceContext::DeviceContext(Device& device) : m_device(device)
{
    applyBlendState();
    applyRasterizerState();
}

// GL only flags a program for deletion while it is current; unbinding it lets its deletion take
// effect at once.
DeviceContext::~DeviceContext()
{
    glUseProgram(0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

void DeviceContext::setInputLayout(InputLayoutPtr layout)
{
    m_inputLayout = std::move(layout);
    m_vertexInputDirty = true;
}

void DeviceContext::setVertexBuffer(BufferPtr buffer, int stride, int offset)
{
    // Setting the same binding again costs nothing: the attribute pointers stay valid, even after
    // a discarding map, because the buffer keeps its name.
    if(buffer == m_vertexBuffer && stride == m_stride && offset == m_offset)
        return;
    m_vertexBuffer = std::move(buffer);
    m_stride = stride;
    m_offset = offset;
    m_vertexInputDirty = true;
}

void DeviceContext::setConstantBuffer(ShaderStage stage, int slot, BufferPtr buffer)
{
    if(validSlot(slot))
        m_constantBuffers[stageIndex(stage)][slot] = std::move(buffer);
}

void DeviceContext::setShaderResource(ShaderStage stage, int slot, ShaderResourceViewPtr view)
{
    if(validSlot(slot))
        m_shaderResources[stageIndex(stage)][slot] = std::move(view);
}

const ShaderResourceViewPtr& DeviceContext::getShaderResource(ShaderStage stage, int slot) const
{
    // The result is a reference, so an invalid slot needs a null pointer that outlives the call.
    static const ShaderResourceViewPtr none;
    return validSlot(slot) ? m_shaderResources[stageIndex(stage)][slot] : none;
}

void DeviceContext::setSampler(ShaderStage stage, int slot, SamplerStatePtr sampler)
{
    if(validSlot(slot))
        m_samplers[stageIndex(stage)][slot] = std::move(sampler);
}

void DeviceContext::setBlendState(BlendStatePtr state)
{
    m_blendState = std::move(state);
    applyBlendState();
}

void DeviceContext::setRasterizerState(RasterizerStatePtr state)
{
    m_rasterizerState = std::move(state);
    applyRasterizerState();
}

// Position and size are rounded separately, halves away from zero: x 0.5 and width 10.5 become 1
// and 11.
void DeviceContext::setViewport(const Viewport& viewport)
{
    // A negative size (a painter before its first resolution) is no error on Direct3D; GL refuses it.
    glViewport(static_cast<GLint>(std::lround(viewport.x)), static_cast<GLint>(std::lround(viewport.y)),
               static_cast<GLsizei>(std::max(0L, std::lround(viewport.width))),
               static_cast<GLsizei>(std::max(0L, std::lround(viewport.height))));
    glDepthRange(viewport.minDepth, viewport.maxDepth);
}

// GL wants an origin and a size: left 10 and right 30 give a width of 20. An inverted rectangle
// becomes empty, since GL rejects negative sizes.
void DeviceContext::setScissorRect(const Box& rect)
{
    glScissor(rect.left, rect.top, std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top));
}

void DeviceContext::setRenderTarget(RenderTargetViewPtr target)
{
    // Stored first, because the loop compares each view's texture with the new target's. Emptied
    // slots fall back to the default texture when the next draw binds its samplers.
    m_renderTarget = std::move(target);
    if(m_renderTarget) {
        for(auto& stage : m_shaderResources) {
            for(auto& view : stage) {
                if(view && view->getTexture() == m_renderTarget->getTexture())
                    view.reset();
            }
        }
    }
    // With no target, framebuffer 0 is bound, but draw refuses to run until a target is set.
    bindFramebuffer(m_renderTarget ? m_renderTarget->getFramebuffer() : 0);
}

void DeviceContext::clearRenderTargetView(const RenderTargetViewPtr& target, const std::array<float, 4>& rgba)
{
    if(!target)
        return;
    // The clear borrows the draw framebuffer and puts the old one back, so the current render
    // target and its draws are unaffected.
    const GLuint previous = m_boundFramebuffer;
    bindFramebuffer(target->getFramebuffer());
    // glClearBufferfv obeys the scissor test and the color mask, so both are lifted for the clear
    // and then restored from the stored state objects.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, rgba.data());
    applyBlendState();
    applyRasterizerState();
    bindFramebuffer(previous);
}

void DeviceContext::draw(int vertexCount, int startVertex)
{
    if(vertexCount <= 0 || !m_vertexShader || !m_pixelShader || !m_renderTarget)
        return;
    // Serials are never reused, so a program found for the same pair is still alive.
    if(m_programSerials != std::make_pair(m_vertexShader->getSerial(), m_pixelShader->getSerial())) {
        m_program = m_device.getPrograms().get(*m_vertexShader, *m_pixelShader);
        // Remembered even when linking failed and m_program is null, so later draws with this pair
        // stop below without another lookup.
        m_programSerials = {m_vertexShader->getSerial(), m_pixelShader->getSerial()};
    }
    LinkedProgram* program = m_program;
    if(!program)
        return;
    // This must come before uploadConstants, because glUniform calls write into the program that
    // is current.
    if(m_boundProgram != program->program) {
        glUseProgram(program->program);
        m_boundProgram = program->program;
    }
    uploadConstants(*program);
    bindSamplers(*program);
    applyVertexInput();
    glDrawArrays(m_topology == Topology::TriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, startVertex, vertexCount);
}

MappedSubresource DeviceContext::map(const BufferPtr& buffer, MapType type)
{
    // Only dynamic buffers can be mapped, and only for writing; anything else gets null data,
    // which callers must check for.
    if(!buffer || type == MapType::Read || buffer->getDesc().usage != Usage::Dynamic)
        return {};
    // A buffer without a GL name is written directly in memory. No draw reads that memory later,
    // as uniforms are copied at upload, so discarding needs no new storage.
    if(buffer->getName() == 0)
        return type == MapType::WriteDiscard
                   ? MappedSubresource{buffer->getConstants().data(), buffer->getDesc().byteWidth}
                   : MappedSubresource{};
    // Discarding gives the buffer new storage while draws still read the old; not overwriting needs no wait.
    const GLbitfield access = type == MapType::WriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT : GL_MAP_UNSYNCHRONIZED_BIT;
    glBindBuffer(GL_ARRAY_BUFFER, buffer->getName());
    void* data = glMapBufferRange(GL_ARRAY_BUFFER, 0, buffer->getDesc().byteWidth, GL_MAP_WRITE_BIT | access);
    return {data, buffer->getDesc().byteWidth};
}

MappedSubresource DeviceContext::map(const Texture2DPtr& texture, MapType type)
{
    // The pointer is to the texture's own memory, filled by an earlier copyResource, so nothing
    // has to be unmapped. Rows are tightly packed: a width of 100 gives a pitch of 400 bytes.
    if(!texture || type != MapType::Read || texture->getDesc().usage != Usage::Staging)
        return {};
    return {texture->getStagingData().data(), texture->getDesc().width * 4};
}

void DeviceContext::unmap(const BufferPtr& buffer)
{
    if(!buffer)
        return;
    if(buffer->getName() == 0) {
        // Uploads are decided by content id, not by comparing bytes, so the change is announced
        // once writing is done.
        buffer->touch();
        return;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer->getName());
    glUnmapBuffer(GL_ARRAY_BUFFER);
}

// The data pointer is to the first row of the box, not of the whole texture. Right and bottom are
// exclusive, and a box that is empty or reaches outside the texture is ignored, not clipped.
void DeviceContext::updateSubresource(const Texture2DPtr& texture, const Box* box, const void* data, int rowPitch)
{
    if(!texture || !data || texture->getName() == 0)
        return;
    const Box whole{0, 0, texture->getDesc().width, texture->getDesc().height};
    const Box& area = box ? *box : whole;
    if(area.left < 0 || area.top < 0 || area.right > whole.right || area.bottom > whole.bottom ||
       area.left >= area.right || area.top >= area.bottom)
        return;
    // This binding is not recorded in m_boundTextures, so the scratch unit must be one that no
    // sampler uses.
    glActiveTexture(GL_TEXTURE0 + ScratchUnit);
    glBindTexture(GL_TEXTURE_2D, texture->getName());
    // GL counts the row length in pixels: a pitch of 400 bytes becomes 100. Zero means rows are as
    // wide as the box.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch > 0 ? rowPitch / 4 : 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, area.left, area.top, area.right - area.left, area.bottom - area.top, GL_RGBA,
                    GL_UNSIGNED_BYTE, data);
    // The row length is global to the context and would skew later uploads that expect packed
    // rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void DeviceContext::updateSubresource(const BufferPtr& buffer, const void* data)
{
    if(!buffer || !data || buffer->getName() != 0)
        return;
    // Copies the buffer's full size, so the data must hold at least that many bytes.
    std::memcpy(buffer->getConstants().data(), data, buffer->getConstants().size());
    buffer->touch();
}

void DeviceContext::copyResource(const Texture2DPtr& destination, const Texture2DPtr& source)
{
    if(!destination || !source || source->getName() == 0 || destination->getDesc().width != source->getDesc().width ||
       destination->getDesc().height != source->getDesc().height)
        return;
    const int width = source->getDesc().width;
    const int height = source->getDesc().height;
    // Only the read binding changes, so m_boundFramebuffer, which tracks the draw binding, stays
    // right.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_device.getReadFramebuffer());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, source->getName(), 0);
    if(destination->getDesc().usage == Usage::Staging) {
        // Four-byte pixels always end on this alignment, so rows get no padding: 3 pixels take
        // exactly 12 bytes. glReadPixels waits until the GPU has finished drawing the source.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, destination->getStagingData().data());
    } else if(destination->getName() != 0) {
        glActiveTexture(GL_TEXTURE0 + ScratchUnit);
        glBindTexture(GL_TEXTURE_2D, destination->getName());
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, width, height);
    }
    // Detached so that the shared read framebuffer does not hold on to the source after its owner
    // releases it.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Writes the whole blend state every time, so nothing of the previous state object remains. The
// color mask applies even with blending disabled.
void DeviceContext::applyBlendState()
{
    const BlendDesc desc = m_blendState ? m_blendState->getDesc() : BlendDesc{};
    if(desc.blendEnable)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    glBlendFuncSeparate(BlendTable[static_cast<int>(desc.srcBlend)], BlendTable[static_cast<int>(desc.destBlend)],
                        BlendTable[static_cast<int>(desc.srcBlendAlpha)],
                        BlendTable[static_cast<int>(desc.destBlendAlpha)]);
    glBlendEquationSeparate(BlendOpTable[static_cast<int>(desc.blendOp)],
                            BlendOpTable[static_cast<int>(desc.blendOpAlpha)]);
    glColorMask((desc.writeMask & ColorWriteRed) != 0, (desc.writeMask & ColorWriteGreen) != 0,
                (desc.writeMask & ColorWriteBlue) != 0, (desc.writeMask & ColorWriteAlpha) != 0);
}

// Also restores the scissor test after a clear has switched it off.
void DeviceContext::applyRasterizerState()
{
    const RasterizerDesc desc = m_rasterizerState ? m_rasterizerState->getDesc() : RasterizerDesc{};
    if(desc.cullMode == CullMode::None) {
        glDisable(GL_CULL_FACE);
    } else {
        glEnable(GL_CULL_FACE);
        glCullFace(desc.cullMode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    // Rows are stored top first, which mirrors the winding GL sees.
    glFrontFace(desc.frontCounterClockwise ? GL_CW : GL_CCW);
    if(desc.scissorEnable)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

// An attribute pointer captures the buffer bound to GL_ARRAY_BUFFER when it is set. Binding
// another buffer there later, as map does, therefore leaves the attributes intact.
void DeviceContext::applyVertexInput()
{
    if(!m_vertexInputDirty)
        return;
    m_vertexInputDirty = false;
    unsigned enabled = 0;
    if(m_inputLayout && m_vertexBuffer && m_vertexBuffer->getName() != 0) {
        glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer->getName());
        for(const VertexAttribute& attribute : m_inputLayout->getAttributes()) {
            glEnableVertexAttribArray(attribute.location);
            glVertexAttribPointer(
                attribute.location, attribute.components, attribute.type, attribute.normalized, m_stride,
                reinterpret_cast<const void*>(static_cast<std::uintptr_t>(m_offset + attribute.offset)));
            enabled |= 1u << attribute.location;
        }
    }
    // Turns off locations the last layout used and this one does not: from mask 111 to 011, only
    // location 2 is disabled. Without a layout or a named vertex buffer, all earlier ones are.
    for(GLuint location = 0; location < 32; ++location) {
        if((m_enabledAttributes & ~enabled) & (1u << location))
            glDisableVertexAttribArray(location);
    }
    m_enabledAttributes = enabled;
}

// Uniform values belong to the program, so each program keeps its own record of the content it
// holds, and switching back to it needs no upload if that is unchanged.
void DeviceContext::uploadConstants(LinkedProgram& program)
{
    for(LinkedProgram::Constants& constants : program.constants) {
        const BufferPtr& buffer = m_constantBuffers[stageIndex(constants.stage)][constants.slot];
        if(!buffer || buffer->getContentId() == constants.uploadedContentId)
            continue;
        // Bounded by both sides: a 64-byte buffer holds 4 vectors, but if the linker kept 3, only
        // 3 are sent.
        const int count = std::min(constants.vec4Count, static_cast<int>(buffer->getConstants().size() / 16));
        glUniform4fv(constants.location, count, reinterpret_cast<const GLfloat*>(buffer->getConstants().data()));
        constants.uploadedContentId = buffer->getContentId();
    }
}

// Textures and samplers are looked up by stage and slot but bound by unit. Empty slots get the
// device's defaults, so a unit never keeps a texture from an earlier draw.
void DeviceContext::bindSamplers(const LinkedProgram& program)
{
    for(const LinkedProgram::Sampler& sampler : program.samplers) {
        const int stage = stageIndex(sampler.stage);
        const ShaderResourceViewPtr& view = m_shaderResources[stage][sampler.textureSlot];
        const Texture2DPtr& texture = view ? view->getTexture() : m_device.getDefaultTexture();
        if(m_boundTextures[sampler.unit] != texture) {
            glActiveTexture(GL_TEXTURE0 + sampler.unit);
            glBindTexture(GL_TEXTURE_2D, texture->getName());
            m_boundTextures[sampler.unit] = texture;
        }
        const SamplerStatePtr& state = m_samplers[stage][sampler.samplerSlot];
        const SamplerStatePtr& chosen = state ? state : m_device.getDefaultSampler();
        if(m_boundSamplers[sampler.unit] != chosen) {
            glBindSampler(static_cast<GLuint>(sampler.unit), chosen->getName());
            m_boundSamplers[sampler.unit] = chosen;
        }
    }
}

// Draw framebuffer changes must go through here or update m_boundFramebuffer; otherwise a needed
// bind could be skipped.
void DeviceContext::bindFramebuffer(GLuint framebuffer)
{
    if(m_boundFramebuffer != framebuffer) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        m_boundFramebuffer = framebuffer;
    }
}

}
