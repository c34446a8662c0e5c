#pragma once

#include <epoxy/gl.h>

#include <vector>

// The anchor of the drawing benchmarks: textured quads drawn by plain OpenGL 3.3 with the painter's blending and
// one tint colour per draw, from one vertex buffer of position and texture coordinate per vertex, into a draw
// target the constructor binds. The caller binds the textures to unit 0 and issues the draws; everything made here is
// deleted by the destructor. Keep a SavedGlState made before this to put the device layer's state back.
class HandWrittenQuads {
public:
    HandWrittenQuads(GLuint framebuffer, int width, int height)
        : m_framebuffer(framebuffer), m_width(width), m_height(height)
    {
        m_program = glCreateProgram();
        m_vertexShader = compile(GL_VERTEX_SHADER, VertexSource);
        m_fragmentShader = compile(GL_FRAGMENT_SHADER, FragmentSource);
        glAttachShader(m_program, m_vertexShader);
        glAttachShader(m_program, m_fragmentShader);
        glLinkProgram(m_program);
        glGetProgramiv(m_program, GL_LINK_STATUS, &m_linked);

        glGenVertexArrays(1, &m_vertexArray);
        glGenBuffers(1, &m_buffer);
        glBindVertexArray(m_vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
        glUseProgram(m_program);
        glUniform2f(glGetUniformLocation(m_program, "u_resolution"), static_cast<float>(width),
                    static_cast<float>(height));
        glUniform1i(glGetUniformLocation(m_program, "u_texture"), 0);
        m_colorLocation = glGetUniformLocation(m_program, "u_color");
        setColor(1.0f, 1.0f, 1.0f, 1.0f);
        bind();
    }
    ~HandWrittenQuads()
    {
        glDeleteBuffers(1, &m_buffer);
        glDeleteVertexArrays(1, &m_vertexArray);
        glDeleteProgram(m_program);
        glDeleteShader(m_vertexShader);
        glDeleteShader(m_fragmentShader);
    }
    HandWrittenQuads(const HandWrittenQuads&) = delete;
    HandWrittenQuads& operator=(const HandWrittenQuads&) = delete;

    bool linked() const { return m_linked != 0; }

    // Binds again what the constructor bound (program, buffers, draw target, blending), for draws that follow
    // other GL work; texture unit 0 must be active.
    void bind() const
    {
        glBindSampler(0, 0);
        glUseProgram(m_program);
        glBindVertexArray(m_vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_framebuffer);
        glViewport(0, 0, m_width, m_height);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    // Multiplies the texels of the draws that follow; white until set.
    void setColor(float red, float green, float blue, float alpha) const
    {
        glUniform4f(m_colorLocation, red, green, blue, alpha);
    }

    // Two triangles showing a whole texture on the square of the given side at (x, y).
    static void addQuad(std::vector<float>& vertices, float x, float y, float side)
    {
        const float x1 = x + side;
        const float y1 = y + side;
        vertices.insert(vertices.end(), {x, y, 0, 0, x1, y, 1, 0, x, y1, 0, 1, x1, y, 1, 0, x1, y1, 1, 1, x, y1, 0, 1});
    }

    void upload(const std::vector<float>& vertices) const
    {
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                     GL_STREAM_DRAW);
    }

private:
    static constexpr const char* VertexSource = R"(#version 330 core
layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_texCoord;
uniform vec2 u_resolution;
out vec2 v_texCoord;
void main()
{
    gl_Position = vec4(a_position / u_resolution * vec2(2.0, -2.0) + vec2(-1.0, 1.0), 0.0, 1.0);
    v_texCoord = a_texCoord;
}
)";

    static constexpr const char* FragmentSource = R"(#version 330 core
in vec2 v_texCoord;
uniform sampler2D u_texture;
uniform vec4 u_color;
out vec4 fragColor;
void main()
{
    fragColor = texture(u_texture, v_texCoord) * u_color;
}
)";

    static GLuint compile(GLenum type, const char* source)
    {
        const GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        return shader;
    }

    GLuint m_framebuffer;
    int m_width;
    int m_height;
    GLuint m_program = 0;
    GLuint m_vertexShader = 0;
    GLuint m_fragmentShader = 0;
    GLint m_linked = 0;
    GLint m_colorLocation = -1;
    GLuint m_vertexArray = 0;
    GLuint m_buffer = 0;
};
