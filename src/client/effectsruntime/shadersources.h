#pragma once

// The built-in GLSL texts of the old shader path. This graphics layer compiles HLSL effects only, so they
// reach a program as its ignored vertex stage and as the fragment text of the default programs, which are
// built only where the graphics layer offers that path.
namespace shadersources {

inline constexpr const char* glslMainWithTexCoordsVertexShader = R"(
attribute vec2 a_TexCoord;
uniform mat3 u_TextureMatrix;
varying vec2 v_TexCoord;
vec4 calculatePosition();
void main()
{
    gl_Position = calculatePosition();
    v_TexCoord = (u_TextureMatrix * vec3(a_TexCoord, 1.0)).xy;
}
)";

inline constexpr const char* glslPositionOnlyVertexShader = R"(
attribute vec2 a_Vertex;
uniform mat3 u_TransformMatrix;
uniform mat3 u_ProjectionMatrix;
vec4 calculatePosition()
{
    return vec4(u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex.xy, 1.0), 1.0);
}
)";

inline constexpr const char* glslMainFragmentShader = R"(
uniform float u_Opacity;
vec4 calculatePixel();
void main()
{
    gl_FragColor = calculatePixel();
    gl_FragColor.a *= u_Opacity;
}
)";

inline constexpr const char* glslTextureSrcFragmentShader = R"(
varying vec2 v_TexCoord;
uniform vec4 u_Color;
uniform sampler2D u_Tex0;
vec4 calculatePixel()
{
    return texture2D(u_Tex0, v_TexCoord) * u_Color;
}
)";

}
