/*
 * Captures a set of OpenGL bindings, blend factors, switches and the viewport on construction and
 * reapplies them on destruction, so a scope restores them on every exit. The same context must be
 * current at both ends. Values travel by position from the list of queried names to the restoring
 * calls.
 */
#pragma once

#include <epoxy/gl.h>

#include <array>

// The state the device layer believes bound, put back after the hand-written loop changed it.
class SavedGlState {
public:
    SavedGlState()
    {
        for(std::size_t i = 0; i < Names.size(); ++i)
            glGetIntegerv(Names[i], &m_values[i]);
        m_blend = glIsEnabled(GL_BLEND);
        m_scissor = glIsEnabled(GL_SCISSOR_TEST);
        m_cull = glIsEnabled(GL_CULL_FACE);
        glGetIntegerv(GL_VIEWPORT, m_viewport.data());
    }
    ~SavedGlState()
    {
        glUseProgram(m_values[0]);
        glBindVertexArray(m_values[1]);
        glBindBuffer(GL_ARRAY_BUFFER, m_values[2]);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_values[3]);
        // The texture binding belongs to the active unit, so unit 0 is selected first; the saved
        // active unit returns only after that binding is restored.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_values[4]);
        glBindSampler(0, m_values[5]);
        glBlendFuncSeparate(m_values[6], m_values[7], m_values[8], m_values[9]);
        glActiveTexture(m_values[10]);
        enable(GL_BLEND, m_blend);
        enable(GL_SCISSOR_TEST, m_scissor);
        enable(GL_CULL_FACE, m_cull);
        glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    }

private:
    static void enable(GLenum capability, GLboolean on) { on ? glEnable(capability) : glDisable(capability); }

    // Read with texture unit 0 active for the texture and sampler bindings.
    static constexpr std::array<GLenum, 11> Names{
        GL_CURRENT_PROGRAM,    GL_VERTEX_ARRAY_BINDING, GL_ARRAY_BUFFER_BINDING, GL_DRAW_FRAMEBUFFER_BINDING,
        GL_TEXTURE_BINDING_2D, GL_SAMPLER_BINDING,      GL_BLEND_SRC_RGB,        GL_BLEND_DST_RGB,
        GL_BLEND_SRC_ALPHA,    GL_BLEND_DST_ALPHA,      GL_ACTIVE_TEXTURE};
    // Slot i holds the answer for Names[i]; the destructor uses literal indices, so reordering
    // Names means renumbering them, for example 6 to 9 for the blend factors.
    std::array<GLint, 11> m_values{};
    GLboolean m_blend;
    GLboolean m_scissor;
    GLboolean m_cull;
    std::array<GLint, 4> m_viewport{};
};
