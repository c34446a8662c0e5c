/*
 * Gives each shader a process-wide serial number and, when it is destroyed, queues the removal of
 * the programs linked with it.
 */
#include <framework/graphics/device/programcache.h>
#include <framework/graphics/device/shaders.h>

#include <atomic>

namespace gpu {

Shader::Shader(ShaderCodePtr code, ReleaseQueuePtr queue, GLuint name, std::shared_ptr<ProgramCache> programs)
    : m_code(std::move(code)), m_shader(queue, name, [](GLuint n) { glDeleteShader(n); }),
      m_programs(std::move(programs)), m_queue(std::move(queue))
{
    static std::atomic<std::uint64_t> s_lastSerial{0};
    m_serial = ++s_lastSerial;
}

Shader::~Shader()
{
    // Captures copies, not this, because the queued work may run after the shader is gone.
    m_queue->release([programs = m_programs, serial = m_serial] { programs->forget(serial); });
}

}
