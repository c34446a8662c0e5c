/*
 * Links vertex and pixel shader pairs on demand and keeps the programs under the two shader
 * serials. Linking also records where each constant buffer and sampler lives, so a draw can feed
 * them without asking GL for names. A failed link is kept as an entry with program 0, which stops
 * it from being tried again.
 */
#include <framework/graphics/device/programcache.h>

#include <framework/core/logger.h>

#include <algorithm>
#include <string>

namespace gpu {

namespace {

// The number of vec4 the linker kept of a flattened constant buffer; trailing elements no code reads may
// be cut.
GLint activeArraySize(GLuint program, const std::string& name)
{
    GLint active = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &active);
    for(GLint i = 0; i < active; ++i) {
        char activeName[256];
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(activeName), nullptr, &size, &type, activeName);
        // GL usually reports an array under its first element, so a uniform named "abc" appears as
        // "abc[0]".
        if(name + "[0]" == activeName || name == activeName)
            return size;
    }
    // A count of zero makes uploads for this buffer send nothing.
    return 0;
}

std::unique_ptr<LinkedProgram> link(const VertexShader& vertexShader, const PixelShader& pixelShader)
{
    auto linked = std::make_unique<LinkedProgram>();
    linked->program = glCreateProgram();
    glAttachShader(linked->program, vertexShader.getName());
    glAttachShader(linked->program, pixelShader.getName());
    glLinkProgram(linked->program);
    GLint status = GL_FALSE;
    glGetProgramiv(linked->program, GL_LINK_STATUS, &status);
    if(status != GL_TRUE) {
        GLint length = 0;
        glGetProgramiv(linked->program, GL_INFO_LOG_LENGTH, &length);
        // At least one character, since the driver may report an empty log; c_str below cuts the
        // text at its terminator.
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(linked->program, length, nullptr, log.data());
        g_logger.error("KORIN shader program link failed: " + std::string(log.c_str()));
        glDeleteProgram(linked->program);
        linked->program = 0;
        return linked;
    }

    // glUniform1i works on the current program, so the new one is made current briefly. The old
    // one must return, because the device context remembers it as bound.
    GLint previous = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &previous);
    glUseProgram(linked->program);
    for(const Shader* shader : {static_cast<const Shader*>(&vertexShader), static_cast<const Shader*>(&pixelShader)}) {
        const ShaderCode& code = shader->getCode();
        for(const ShaderConstantBuffer& buffer : code.constantBuffers) {
            const GLint location = glGetUniformLocation(linked->program, buffer.uniformName.c_str());
            // The linker drops uniforms that no code reads; these have location -1 and need no
            // entry.
            if(location < 0)
                continue;
            linked->constants.push_back(
                {code.stage, buffer.slot, location, activeArraySize(linked->program, buffer.uniformName)});
        }
        for(const ShaderSampler& sampler : code.samplers) {
            const GLint location = glGetUniformLocation(linked->program, sampler.uniformName.c_str());
            if(location < 0)
                continue;
            // Set once here: the unit stays in the program, and draws only change what is bound to
            // it.
            glUniform1i(location, sampler.unit);
            linked->samplers.push_back({code.stage, sampler.textureSlot, sampler.samplerSlot, sampler.unit});
        }
    }
    glUseProgram(static_cast<GLuint>(previous));
    return linked;
}

}

// The pointer stays valid while other pairs are added, until forget or clear removes its entry.
LinkedProgram* ProgramCache::get(const VertexShader& vertexShader, const PixelShader& pixelShader)
{
    auto& entry = m_programs[{vertexShader.getSerial(), pixelShader.getSerial()}];
    if(!entry)
        entry = link(vertexShader, pixelShader);
    return entry->program != 0 ? entry.get() : nullptr;
}

// A shader can be in several pairs, on either side: forgetting 7 drops both (7, 9) and (3, 7).
// Failed links have no GL program to delete.
void ProgramCache::forget(std::uint64_t serial)
{
    for(auto it = m_programs.begin(); it != m_programs.end();) {
        if(it->first.first == serial || it->first.second == serial) {
            if(it->second->program != 0)
                glDeleteProgram(it->second->program);
            it = m_programs.erase(it);
        } else {
            ++it;
        }
    }
}

void ProgramCache::clear()
{
    for(auto& [key, linked] : m_programs) {
        if(linked->program != 0)
            glDeleteProgram(linked->program);
    }
    m_programs.clear();
}

}
