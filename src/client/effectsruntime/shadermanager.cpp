/*
 * Builds shader programs from text or files, keeps them under names in one map, and loads the two
 * corruption programs in the background. The get-or-create builders share one pattern: return a
 * registered program, otherwise register an empty one, fill and link it, and erase the name again
 * if a step fails. The corruption load builds its programs unregistered instead: a request reads
 * the sources, a graphics task compiles them, and a task posted back to g_dispatcher registers
 * them and reports the outcome. m_corruptionState decides whether a request is answered at once,
 * waits or starts a load, and m_generation lets terminate() void a completion still queued.
 */
#include <client/effectsruntime/shadermanager.h>

#include <client/effectsruntime/shadersources.h>

#include <framework/app/graphicalapplication.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/graphics/graphics.h>
#include <framework/graphics/painterkorin.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/lua/luainterface.h>
#include <framework/util/stdext/format.h>

#include <cstdlib>
#include <exception>

ShaderManager g_shaders;

namespace {

// The comma expression makes the assignment run during static initialisation, so g_shaderSource
// points here without an init() call. The bool exists only to carry that side effect.
[[maybe_unused]] const bool sourceInstalled = (g_shaderSource = &g_shaders, true);

}

namespace {

constexpr const char* QuadMarginTag = "//!quad-margin";
constexpr float MaxQuadMargin = 32.0f;

// Reads the number after the first tag. Values out of range are dropped, not clamped:
// "//!quad-margin 8" gives 8, while 40 gives 0 rather than 32, and so does a word, because atof
// returns 0 for it.
float quadMarginOf(const std::string& source)
{
    std::size_t at = source.find(QuadMarginTag);
    if(at == std::string::npos)
        return 0.0f;
    at = source.find_first_not_of(" \t", at + std::char_traits<char>::length(QuadMarginTag));
    if(at == std::string::npos)
        return 0.0f;
    const auto margin = static_cast<float>(std::atof(source.c_str() + at));
    // Both comparisons must hold, so a NaN or infinity parsed by atof also ends as 0.
    return margin > 0.0f && margin <= MaxQuadMargin ? margin : 0.0f;
}

} // namespace

void ShaderManager::init()
{
    // Returning here leaves both default programs null, which is what their getters then answer.
    if(!g_graphics.canUseShaders())
        return;
    // The first text declares and calls calculatePixel(), the second defines it, so they must be
    // joined into one source.
    const std::string text =
        std::string(shadersources::glslMainFragmentShader) + shadersources::glslTextureSrcFragmentShader;
    // The two defaults share a text but are separate programs. They also occupy the names "Item"
    // and "Map", so a later builder call with either name returns the default and does not read
    // its file.
    m_defaultItemShader = createFragmentShaderFromCode("Item", text);
    m_defaultMapShader = createFragmentShaderFromCode("Map", text);
}

void ShaderManager::terminate()
{
    // A load started at generation 0 carries that 0 in its tasks; once this is 1,
    // runCompletionTask() sees the mismatch and drops the result.
    ++m_generation;
    m_pendingCallbacks.clear();
    m_defaultItemShader.reset();
    m_defaultMapShader.reset();
    m_shaders.clear();
    m_corruptionJob.reset();
    // Back to Idle, so a later request starts a fresh load even if the last one failed.
    m_corruptionState = Idle;
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name) const
{
    return registered(name);
}

bool ShaderManager::canUseOutfitShaders() const
{
    return g_painterKorin != nullptr;
}

PainterShaderProgramPtr ShaderManager::registered(const std::string& name) const
{
    const auto it = m_shaders.find(name);
    return it != m_shaders.end() ? it->second : nullptr;
}

void ShaderManager::forget(const std::string& name)
{
    m_shaders.erase(name);
}

PainterShaderProgramPtr ShaderManager::createShader(const std::string& name)
{
    if(!canUseOutfitShaders()) {
        g_logger.error(stdext::format("unable to create shader '%s', shaders are not supported", name));
        return nullptr;
    }
    PainterShaderProgramPtr program(new PainterShaderProgram);
    // Registered before it has any stage. A builder that fails afterwards must call forget(), or
    // the next lookup would return the unfinished program.
    m_shaders[name] = program;
    return program;
}

PainterShaderProgramPtr ShaderManager::createFragmentShader(const std::string& name, const std::string& file)
{
    // The name alone decides: a second call with the same name and another file returns the first
    // program.
    if(PainterShaderProgramPtr existing = registered(name))
        return existing;
    PainterShaderProgramPtr program = createShader(name);
    if(!program)
        return nullptr;
    const std::string path = g_resources.guessFilePath(file, "frag");
    // The result is not checked because this stage is ignored; the fragment stage and the link
    // decide whether the build succeeds.
    program->addShaderFromSourceCode(PainterShaderProgram::Vertex, builtinVertexText());
    // A file that does not open throws to the caller; the empty program must not stay behind then either.
    bool added = false;
    try {
        added = program->addShaderFromSourceFile(PainterShaderProgram::Fragment, path);
    } catch(...) {
        forget(name);
        throw;
    }
    if(!added) {
        forget(name);
        g_logger.error(stdext::format("unable to load fragment shader '%s' from source file '%s'", name, path));
        return nullptr;
    }
    if(!program->link()) {
        forget(name);
        g_logger.error(stdext::format("unable to link shader '%s' from file '%s'", name, path));
        return nullptr;
    }
    return program;
}

PainterShaderProgramPtr ShaderManager::createItemShader(const std::string& name, const std::string& file)
{
    return createFragmentShader(name, file);
}

PainterShaderProgramPtr ShaderManager::createMapShader(const std::string& name, const std::string& file)
{
    return createFragmentShader(name, file);
}

PainterShaderProgramPtr ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code)
{
    if(PainterShaderProgramPtr existing = registered(name))
        return existing;
    PainterShaderProgramPtr program = createShader(name);
    if(!program)
        return nullptr;
    program->addShaderFromSourceCode(PainterShaderProgram::Vertex, builtinVertexText());
    if(!program->addShaderFromSourceCode(PainterShaderProgram::Fragment, code)) {
        forget(name);
        g_logger.error(stdext::format("unable to load fragment shader '%s'", name));
        return nullptr;
    }
    if(!program->link()) {
        forget(name);
        g_logger.error(stdext::format("unable to link shader '%s'", name));
        return nullptr;
    }
    return program;
}

PainterShaderProgramPtr ShaderManager::createOutfitShader(const std::string& name, const std::string& file)
{
    if(PainterShaderProgramPtr existing = registered(name))
        return existing;
    PainterShaderProgramPtr program = createShader(name);
    if(!program)
        return nullptr;
    const std::string path = g_resources.guessFilePath(file, "hlsl");
    std::string source;
    try {
        source = g_resources.readFileContents(path, true);
    } catch(...) {
        forget(name);
        throw;
    }
    if(source.empty()) {
        forget(name);
        g_logger.error(stdext::format("unable to load outfit shader '%s' from file '%s'", name, path));
        return nullptr;
    }
    program->addShaderFromSourceCode(PainterShaderProgram::Vertex, builtinVertexText());
    if(!program->addShaderFromSourceCode(PainterShaderProgram::Fragment, source)) {
        forget(name);
        g_logger.error(stdext::format("unable to compile outfit shader '%s'", name));
        return nullptr;
    }
    if(!program->link()) {
        forget(name);
        g_logger.error(stdext::format("unable to link outfit shader '%s'", name));
        return nullptr;
    }
    readProgramAttributes(*program, source);
    return program;
}

PainterShaderProgramPtr ShaderManager::createWorldShader(const std::string& name, const std::string& file)
{
    // Outfit and world shaders share one set of names, so whichever is built first under a name is
    // returned for both.
    return createOutfitShader(name, file);
}

PainterShaderProgramPtr ShaderManager::createOutfitShaderFromFiles(const std::string& name, const std::string&,
                                                                   const std::string& fragmentFile)
{
    if(PainterShaderProgramPtr existing = registered(name))
        return existing;
    PainterShaderProgramPtr program = createShader(name);
    if(!program)
        return nullptr;
    const std::string path = g_resources.guessFilePath(fragmentFile, "hlsl");
    try {
        if(!program->addShaderFromSourceFile(PainterShaderProgram::Fragment, path)) {
            forget(name);
            g_logger.error(stdext::format("unable to compile fragment shader '%s' from '%s'", name, path));
            return nullptr;
        }
        if(!program->link()) {
            forget(name);
            g_logger.error(stdext::format("unable to link outfit shader '%s'", name));
            return nullptr;
        }
        // This second read of the file can still throw after a successful link; the catch then
        // removes the finished program as well, and the caller gets the exception.
        readProgramAttributes(*program, g_resources.readFileContents(path, true));
    } catch(...) {
        forget(name);
        throw;
    }
    return program;
}

void ShaderManager::readProgramAttributes(PainterShaderProgram& program, const std::string& source)
{
    // Each attribute is set even when its marker is absent, so a missing marker means 0 or false,
    // not the program's previous value.
    program.setQuadMargin(quadMarginOf(source));
    program.setPreserveBodyMapping(source.find("//!preserve-body-mapping") != std::string::npos);
    program.setMaskPass(source.find("//!mask-pass") != std::string::npos);
}

const std::string& ShaderManager::builtinVertexText()
{
    // Joined once, on the first call. Initialisation of a local static is thread-safe, which
    // matters because both the logic and the graphics thread come here.
    static const std::string text =
        std::string(shadersources::glslMainWithTexCoordsVertexShader) + shadersources::glslPositionOnlyVertexShader;
    return text;
}

bool ShaderManager::isShuttingDown()
{
    return g_app.isStopping() || g_app.isTerminated();
}

void ShaderManager::raiseSignal(const std::string& field)
{
    if(g_lua.getLuaState())
        g_lua.callGlobalField("g_shaders", field);
}

// Ready and Failed are final until terminate(): the callback then runs inside this call, and a
// failed load is not tried again. During shutdown the callback is dropped uncalled.
void ShaderManager::requestCorruptionResources(const CorruptionCallback& callback)
{
    if(isShuttingDown())
        return;
    if(m_corruptionState == Ready || m_corruptionState == Failed) {
        if(callback)
            callback(m_corruptionState == Ready);
        return;
    }
    // Queued before the Loading check, so the caller that starts the load waits in the same list
    // as those who arrive during it: three requests make one load and three calls.
    if(callback)
        m_pendingCallbacks.push_back(callback);
    if(m_corruptionState == Loading)
        return;

    // Set before the signal, so a Lua handler that requests again only joins the queue and cannot
    // start a second load.
    m_corruptionState = Loading;
    raiseSignal("onCorruptionResourcesRequested");
    // Without the device painter nothing is built, yet the load ends as Ready. Ready alone
    // therefore does not prove that getShader() finds the two names.
    if(!canUseOutfitShaders()) {
        completeCorruptionResources(true);
        return;
    }

    auto job = std::make_shared<CorruptionShaderJob>();
    m_corruptionJob = job;
    try {
        job->mapSource = readCorruptionShader("/shaders/map_corrupted");
        job->outfitSource = readCorruptionShader("/shaders/outfit_corrupted");
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("Unable to load corruption shaders: %s", e.what()));
        completeCorruptionResources(false);
        return;
    }
    // Copied now, on the logic thread, so the tasks carry the generation the load began in.
    const std::uint64_t generation = m_generation;
    g_graphicsDispatcher.addEvent([this, job, generation] { runBuildTask(job, generation); });
}

bool ShaderManager::ensureCorruptionResources()
{
    // A null callback is not queued. The first call usually answers false, since the build is only
    // posted; callers ask again later.
    requestCorruptionResources(nullptr);
    return m_corruptionState == Ready;
}

// Does not compare generations, since m_generation belongs to the logic thread. A build overtaken
// by terminate() runs to its end and is discarded in runCompletionTask().
void ShaderManager::runBuildTask(const std::shared_ptr<CorruptionShaderJob>& job, std::uint64_t generation)
{
    if(isShuttingDown())
        return;
    // Both are built even if the first fails, so one run logs the errors of both.
    job->mapProgram = buildCorruptionShader(MapCorruptedName, job->mapSource);
    job->outfitProgram = buildCorruptionShader(OutfitCorruptedName, job->outfitSource);
    job->succeeded = job->mapProgram && job->outfitProgram;
    job->mapSource.clear();
    job->outfitSource.clear();
    g_dispatcher.addEvent([this, job, generation] { runCompletionTask(job, generation); });
}

void ShaderManager::runCompletionTask(const std::shared_ptr<CorruptionShaderJob>& job, std::uint64_t generation)
{
    if(isShuttingDown() || generation != m_generation)
        return;
    // A program Lua registered under the name in the meantime is kept.
    if(job->mapProgram && !registered(MapCorruptedName))
        m_shaders[MapCorruptedName] = job->mapProgram;
    // Each program is registered on its own: if the map program builds and the outfit program does
    // not, "map_corrupted" can be found although the outcome is false.
    if(job->outfitProgram && !registered(OutfitCorruptedName))
        m_shaders[OutfitCorruptedName] = job->outfitProgram;
    completeCorruptionResources(job->succeeded);
}

void ShaderManager::completeCorruptionResources(bool outcome)
{
    // Moved to a local list first, because a callback may request again or call terminate(), and
    // changing m_pendingCallbacks must not disturb the loop below.
    std::vector<CorruptionCallback> callbacks = std::move(m_pendingCallbacks);
    m_pendingCallbacks.clear();
    // Settled before the signal and the callbacks, so a request made from inside them is answered
    // at once instead of being queued.
    m_corruptionState = outcome ? Ready : Failed;
    if(isShuttingDown())
        return;
    if(g_lua.getLuaState())
        g_lua.callGlobalField("g_shaders", "onCorruptionResourcesReady", outcome);
    for(const CorruptionCallback& callback : callbacks)
        callback(outcome);
}

std::string ShaderManager::readCorruptionShader(const std::string& name)
{
    return g_resources.readFileContents(g_resources.guessFilePath(name, "hlsl"), true);
}

PainterShaderProgramPtr ShaderManager::buildCorruptionShader(const std::string& name, const std::string& source)
{
    // An empty file reads without error, so it is turned into a failed build here.
    if(source.empty())
        return nullptr;
    // Left unregistered: m_shaders has no lock and belongs to the logic thread.
    PainterShaderProgramPtr program(new PainterShaderProgram);
    program->addShaderFromSourceCode(PainterShaderProgram::Vertex, builtinVertexText());
    // Compiled here, on the graphics thread, so that a text that does not translate fails the load instead
    // of drawing nothing later; the program logs the compiler's message itself, once.
    if(!program->addShaderFromSourceCode(PainterShaderProgram::Fragment, source) || !program->link() ||
       !program->ensureCompiled()) {
        g_logger.error(stdext::format("Unable to compile corruption shader '%s'", name));
        return nullptr;
    }
    readProgramAttributes(*program, source);
    return program;
}
