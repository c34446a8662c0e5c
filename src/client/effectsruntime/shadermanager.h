#pragma once

#include <client/world/shadersource.h>

#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texture.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The client's effect programs kept under names: outfit, name and world shaders built from files or text,
// and the two corruption programs ("map_corrupted", "outfit_corrupted") loaded once on demand. Their sources
// are read on the logic thread, built and compiled on the graphics thread, and registered back on the logic
// thread, where every waiting caller hears the outcome.
//
// Threads: everything here runs on the logic thread except the build task, which touches only its own job.
class ShaderManager : public ShaderSource {
public:
    enum CorruptionResourceState : std::int32_t { Idle = 0, Loading = 1, Ready = 2, Failed = 3 };

    // One corruption load, shared by the logic thread and the tasks posted for it; the dispatchers' queues
    // order every access, so it needs no lock.
    struct CorruptionShaderJob {
        std::string mapSource;
        std::string outfitSource;
        PainterShaderProgramPtr mapProgram;
        PainterShaderProgramPtr outfitProgram;
        bool succeeded = false;
    };
    // The default programs, where the graphics layer offers the old shader path.
    void init();
    // Forgets every program, the job and the waiting callbacks (uncalled); a load still running ends in
    // nothing.
    void terminate();

    PainterShaderProgramPtr getShader(const std::string& name) const override;
    // Effects need the device painter.
    bool canUseOutfitShaders() const;

    // A new empty program under the name, replacing any there.
    PainterShaderProgramPtr createShader(const std::string& name);
    // The get-or-create builders below answer a registered program at once, reading nothing; a failed build
    // leaves nothing under the name and answers null.
    PainterShaderProgramPtr createFragmentShader(const std::string& name, const std::string& file);
    PainterShaderProgramPtr createItemShader(const std::string& name, const std::string& file);
    PainterShaderProgramPtr createMapShader(const std::string& name, const std::string& file);
    PainterShaderProgramPtr createFragmentShaderFromCode(const std::string& name, const std::string& code);
    // An HLSL effect file (".hlsl" added when missing), with the attributes its pragmas give.
    PainterShaderProgramPtr createOutfitShader(const std::string& name, const std::string& file);
    PainterShaderProgramPtr createWorldShader(const std::string& name, const std::string& file);
    // The vertex file is not read: effects have no vertex stage of their own.
    PainterShaderProgramPtr createOutfitShaderFromFiles(const std::string& name, const std::string& vertexFile,
                                                        const std::string& fragmentFile);
    PainterShaderProgramPtr getDefaultItemShader() const { return m_defaultItemShader; }
    PainterShaderProgramPtr getDefaultMapShader() const { return m_defaultMapShader; }

    void requestCorruptionResources(const CorruptionCallback& callback) override;
    // Requests, then answers whether both programs are ready.
    bool ensureCorruptionResources();
    bool areCorruptionResourcesReady() const { return m_corruptionState == Ready; }
    bool isCorruptionResourcesLoading() const override { return m_corruptionState == Loading; }
    CorruptionResourceState getCorruptionState() const { return m_corruptionState; }
    // Ends the running load: the state, the Lua signal, then the waiting callbacks in request order.
    void completeCorruptionResources(bool outcome);

    // quadMargin from "//!quad-margin <n>" (0 unless 0 < n <= 32), preserveBodyMapping and maskPass from
    // their markers anywhere in the text.
    static void readProgramAttributes(PainterShaderProgram& program, const std::string& source);
    // The built-in vertex text handed to every program as its (ignored) vertex stage.
    static const std::string& builtinVertexText();

private:
    static bool isShuttingDown();
    static void raiseSignal(const std::string& field);
    // Registered program under the name, or null; and registration under it.
    PainterShaderProgramPtr registered(const std::string& name) const;
    void forget(const std::string& name);
    static std::string readCorruptionShader(const std::string& name);
    // Graphics thread: one unregistered program, compiled through the device; null when it does not build.
    static PainterShaderProgramPtr buildCorruptionShader(const std::string& name, const std::string& source);
    void runBuildTask(const std::shared_ptr<CorruptionShaderJob>& job, std::uint64_t generation);
    void runCompletionTask(const std::shared_ptr<CorruptionShaderJob>& job, std::uint64_t generation);

    CorruptionResourceState m_corruptionState = Idle;
    std::uint64_t m_generation = 0;
    std::shared_ptr<CorruptionShaderJob> m_corruptionJob;
    std::vector<CorruptionCallback> m_pendingCallbacks;
    PainterShaderProgramPtr m_defaultItemShader;
    PainterShaderProgramPtr m_defaultMapShader;
    std::unordered_map<std::string, PainterShaderProgramPtr> m_shaders;
};

extern ShaderManager g_shaders;
