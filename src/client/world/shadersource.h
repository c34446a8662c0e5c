#pragma once

#include <framework/graphics/paintershaderprogram.h>

#include <functional>
#include <string>

// Where the world finds its shader programs by name: the outfit and name shaders of creatures, a map's world shader
// and the programs of a corruption session. The shader manager above the world installs itself; without it no
// program is found and every corruption load fails at once.
class ShaderSource {
public:
    using CorruptionCallback = std::function<void(bool)>;

    static constexpr const char* MapCorruptedName = "map_corrupted";
    static constexpr const char* OutfitCorruptedName = "outfit_corrupted";

    virtual PainterShaderProgramPtr getShader(const std::string& name) const = 0;
    // Starts the corruption load or joins the running one; the callback (may be empty) hears the outcome once, on
    // the logic thread, at once when the load has already ended.
    virtual void requestCorruptionResources(const CorruptionCallback& callback) = 0;
    virtual bool isCorruptionResourcesLoading() const = 0;

protected:
    ~ShaderSource() = default;
};

extern ShaderSource* g_shaderSource;

// The program under the name; null when there is none or no source is installed.
inline PainterShaderProgramPtr findShader(const std::string& name)
{
    return g_shaderSource ? g_shaderSource->getShader(name) : nullptr;
}

// Asks the installed source for the corruption programs; without one the load fails at once.
inline void requestCorruptionResources(const ShaderSource::CorruptionCallback& callback)
{
    if(g_shaderSource)
        g_shaderSource->requestCorruptionResources(callback);
    else if(callback)
        callback(false);
}
