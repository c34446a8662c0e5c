#pragma once

#include <framework/graphics/device/releasequeue.h>
#include <framework/graphics/device/shadercode.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace gpu {

class ProgramCache;

// A compiled GL shader of one stage. Programs are linked per pair of shaders on first draw; releasing a
// shader also drops the programs linked with it.
class Shader {
public:
    Shader(ShaderCodePtr code, ReleaseQueuePtr queue, GLuint name, std::shared_ptr<ProgramCache> programs);
    virtual ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    const ShaderCode& getCode() const { return *m_code; }
    GLuint getName() const { return m_shader.get(); }
    std::uint64_t getSerial() const { return m_serial; }

private:
    ShaderCodePtr m_code;
    GlHandle m_shader;
    std::shared_ptr<ProgramCache> m_programs;
    ReleaseQueuePtr m_queue;
    std::uint64_t m_serial;
};

class VertexShader : public Shader {
    using Shader::Shader;
};

class PixelShader : public Shader {
    using Shader::Shader;
};

struct VertexAttribute {
    GLuint location;
    GLint components;
    GLenum type;
    GLboolean normalized;
    int offset;
};

// The input elements that a vertex shader reads, resolved to its attribute locations.
class InputLayout {
public:
    explicit InputLayout(std::vector<VertexAttribute> attributes) : m_attributes(std::move(attributes)) {}
    const std::vector<VertexAttribute>& getAttributes() const { return m_attributes; }

private:
    std::vector<VertexAttribute> m_attributes;
};

using VertexShaderPtr = std::shared_ptr<VertexShader>;
using PixelShaderPtr = std::shared_ptr<PixelShader>;
using InputLayoutPtr = std::shared_ptr<InputLayout>;

}
