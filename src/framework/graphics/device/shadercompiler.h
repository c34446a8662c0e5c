#pragma once

#include <framework/graphics/device/shadercode.h>

#include <string>

namespace gpu {

// The shader service: HLSL text, entry point and profile ("vs_4_0", "ps_4_0", ...) in; GLSL 330 with its
// binding tables out, or the compiler's message. Needs no GL context and may be called from any thread.
// Translations are kept for the process's lifetime, keyed by a hash of profile, entry point and source,
// because the first translation costs tens of milliseconds.
class ShaderCompiler {
public:
    struct Result {
        ShaderCodePtr code; // null on failure
        std::string errors; // the compiler's message when code is null
    };

    // sourceName prefixes the compiler's messages, as a file name would.
    static Result compile(const std::string& source, const std::string& sourceName, const std::string& entryPoint,
                          const std::string& profile);
};

}
