// The corruption session of a map: its two-step start, the world shader, the material-corruption settings,
// the light override and the server payloads that drive them.

#include "map.h"

#include <client/effects/corruptionpayloads.h>
#include <client/world/creature.h>
#include <client/world/shadersource.h>

#include <framework/app/graphicalapplication.h>
#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>

#include <algorithm>

namespace {

constexpr int MaxAmbientLevel = 100;

// Saturates instead of wrapping: 300 becomes 255 and -5 becomes 0, where a bare cast would turn
// 256 into 0.
std::uint8_t byteValue(int value)
{
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// A byte field of the settings, 0 without settings.
int fieldOf(const std::shared_ptr<const MaterialCorruptionSettings>& settings,
            std::uint8_t MaterialCorruptionSettings::*field)
{
    // The caller's shared pointer keeps the record alive during the read, even if another one is
    // published meanwhile. A result of 0 can mean no settings or a field that is 0;
    // hasMaterialCorruption tells the two apart.
    return settings ? settings.get()->*field : 0;
}

// Asked when a completion or signal is about to run, not when it was registered, because shutdown
// can begin in between.
bool applicationStops()
{
    return g_app.isStopping() || g_app.isTerminated();
}

} // namespace

bool Map::raisesCorruptionSignals() const
{
    return this == &g_map && !applicationStops() && g_lua.getLuaState();
}

void Map::setCorruptionEnabled(bool enabled)
{
    if(!enabled) {
        // A new id makes completions of earlier requests stale. If a start took id 1, this end
        // makes it 2 and the next start 3, so a late completion carrying 1 fails the comparison in
        // completeCorruptionResources.
        ++m_corruptionSessionId;
        m_corruptionRequested = false;
        m_corruptionReady = false;
        for(const auto& [id, creature] : m_knownCreatures)
            creature->clearRecolor();
        // May raise "onWorldShaderChange" itself. Both flags are already down by then, so a
        // handler sees an ended session, although the material settings and the light override are
        // dropped only afterwards.
        clearWorldShader(0);
        clearMaterialCorruption();
        clearLightOverride();
        // Raised even when no session was on, unlike in resetCorruptionSession.
        if(raisesCorruptionSignals())
            g_lua.callGlobalField("g_map", "onCorruptionChange", false);
        return;
    }

    // A repeated start keeps the running session with its id and ready flag, and requests nothing
    // again.
    if(m_corruptionRequested)
        return;
    m_corruptionRequested = true;
    // The flags and the id are settled before the request goes out, so a completion is accepted
    // even if it runs before the request call returns.
    const std::uint64_t sessionId = ++m_corruptionSessionId;
    m_corruptionReady = false;

    if(this == &g_map) {
        // The global map is not owned by a shared pointer, so weak_from_this would be expired for
        // it; the id alone is captured.
        requestCorruptionResources([sessionId](bool outcome) {
            if(!applicationStops())
                g_map.completeCorruptionResources(sessionId, outcome);
        });
        return;
    }
    // Stream and replay maps are owned by their sessions; the completion must not outlive the map.
    std::weak_ptr<Map> self = weak_from_this();
    // Expired means that no shared pointer owns this map. The request flag is taken back so that a
    // later start is not turned away as a repeated one.
    if(self.expired()) {
        m_corruptionRequested = false;
        g_logger.error("Corruption activation requires an owned stream Map");
        return;
    }
    requestCorruptionResources([self, sessionId](bool outcome) {
        // The locked pointer holds the map for the whole call; it is null once the owner has let
        // the map go.
        const std::shared_ptr<Map> map = self.lock();
        if(map && !applicationStops())
            map->completeCorruptionResources(sessionId, outcome);
    });
}

// Either outcome makes the session ready. A world shader named while the programs were loading has
// its program looked up again here, and the ready flag is set before the signals so that handlers
// already read it as true.
void Map::completeCorruptionResources(std::uint64_t sessionId, bool)
{
    if(!m_corruptionRequested || sessionId != m_corruptionSessionId)
        return;
    // A failed load leaves the world program absent; the other effects work all the same.
    m_worldShader.resolve(findShader(m_worldShader.getName()), g_clock.millis());
    m_corruptionReady = true;
    if(raisesCorruptionSignals()) {
        g_lua.callGlobalField("g_map", "onCorruptionChange", true);
        g_lua.callGlobalField("g_map", "onWorldShaderChange");
    }
}

// The stored world shader stops giving frames because those need the ready flag, while
// getMaterialCorruption and getLightOverride go on returning what was set.
void Map::resetCorruptionSession()
{
    const bool wasRequested = m_corruptionRequested;
    ++m_corruptionSessionId;
    m_corruptionRequested = false;
    m_corruptionReady = false;
    if(wasRequested && raisesCorruptionSignals())
        g_lua.callGlobalField("g_map", "onCorruptionChange", false);
}

bool Map::setWorldShader(const std::string& name, float intensity, float fog, const std::string& colors, int fadeMs)
{
    // Handled before the session test, so clearing works without a session.
    if(name.empty()) {
        clearWorldShader(fadeMs);
        return true;
    }
    if(!m_corruptionRequested)
        return false;
    const PainterShaderProgramPtr program = findShader(name);
    // Stored even with a null program, so that completeCorruptionResources can resolve the name
    // later. The signal below is therefore raised even when the result is false.
    m_worldShader.set(name, program, intensity, fog, colors, fadeMs, g_clock.millis());
    if(raisesCorruptionSignals())
        g_lua.callGlobalField("g_map", "onWorldShaderChange");
    if(program)
        return true;
    // The map program is found once the session is ready.
    return name == ShaderSource::MapCorruptedName && g_shaderSource && g_shaderSource->isCorruptionResourcesLoading();
}

void Map::clearWorldShader(int fadeMs)
{
    // The clear stands first so that the signal test cannot skip it; its result decides whether
    // there is a change to announce.
    if(m_worldShader.clear(fadeMs, g_clock.millis()) && raisesCorruptionSignals())
        g_lua.callGlobalField("g_map", "onWorldShaderChange");
}

void Map::setWorldShaderExtras(float glitch, float storm, float extra, float flowSpeed)
{
    if(!m_corruptionRequested)
        return;
    m_worldShader.setExtras(glitch, storm, extra, flowSpeed);
    if(raisesCorruptionSignals())
        g_lua.callGlobalField("g_map", "onWorldShaderChange");
}

void Map::worldShaderPulse(int value)
{
    // Needs readiness, not just a request: a pulse that arrives during loading is dropped, not
    // kept for later.
    if(m_corruptionReady)
        m_worldShader.pulse(value, g_clock.millis());
}

bool Map::getWorldShaderFrame(WorldShaderFrame& frame)
{
    return m_corruptionReady && m_worldShader.frame(frame, g_clock.millis());
}

bool Map::hasWorldShader() const
{
    return m_corruptionReady && m_worldShader.isVisible(g_clock.millis());
}

float Map::getWorldShaderIntensity() const
{
    // Not tied to the ready flag; hasWorldShader is the test for whether anything shows.
    return m_worldShader.getIntensity(g_clock.millis());
}

void Map::storeMaterialCorruption(const MaterialCorruptionSettings& settings)
{
    // Publishes a fresh immutable copy in one atomic swap, so a reader on another thread sees
    // either the old record or the new one, never a mixture. Settings without channels are
    // published as null.
    if(settings.hasChannels())
        std::atomic_store(&m_materialCorruption, std::make_shared<const MaterialCorruptionSettings>(settings));
    else
        clearMaterialCorruption();
}

void Map::setMaterialCorruption(int walls, int water, int ground, int seed)
{
    if(!m_corruptionRequested)
        return;
    MaterialCorruptionSettings settings;
    // Starting from the current record preserves density, composite, decor and tint.
    if(const auto current = getMaterialCorruption())
        settings = *current;
    settings.walls = byteValue(walls);
    settings.water = byteValue(water);
    settings.ground = byteValue(ground);
    settings.seed = seed;
    storeMaterialCorruption(settings);
}

void Map::setMaterialCorruptionExtras(int density, int composite)
{
    const auto current = getMaterialCorruption();
    if(!m_corruptionRequested || !current)
        return;
    MaterialCorruptionSettings settings = *current;
    settings.density = byteValue(density);
    settings.composite = byteValue(composite);
    // Stored directly, so this call never withdraws the record, even when both values are 0.
    std::atomic_store(&m_materialCorruption, std::make_shared<const MaterialCorruptionSettings>(settings));
}

void Map::setMaterialCorruptionDecor(int decor)
{
    if(!m_corruptionRequested)
        return;
    MaterialCorruptionSettings settings;
    // Without a record the default settings are the base, so decor can be set first, unlike
    // density and composite.
    if(const auto current = getMaterialCorruption())
        settings = *current;
    settings.decor = byteValue(decor);
    storeMaterialCorruption(settings);
}

void Map::setMaterialCorruptionTint(int tint)
{
    if(!m_corruptionRequested)
        return;
    MaterialCorruptionSettings settings;
    if(const auto current = getMaterialCorruption())
        settings = *current;
    settings.tint = byteValue(tint);
    storeMaterialCorruption(settings);
}

void Map::clearMaterialCorruption()
{
    std::atomic_store(&m_materialCorruption, std::shared_ptr<const MaterialCorruptionSettings>());
}

int Map::getMaterialCorruptionWalls() const
{
    return fieldOf(getMaterialCorruption(), &MaterialCorruptionSettings::walls);
}

int Map::getMaterialCorruptionWater() const
{
    return fieldOf(getMaterialCorruption(), &MaterialCorruptionSettings::water);
}

int Map::getMaterialCorruptionGround() const
{
    return fieldOf(getMaterialCorruption(), &MaterialCorruptionSettings::ground);
}

int Map::getMaterialCorruptionDensity() const
{
    return fieldOf(getMaterialCorruption(), &MaterialCorruptionSettings::density);
}

int Map::getMaterialCorruptionComposite() const
{
    return fieldOf(getMaterialCorruption(), &MaterialCorruptionSettings::composite);
}

int Map::getMaterialCorruptionDecor() const
{
    return fieldOf(getMaterialCorruption(), &MaterialCorruptionSettings::decor);
}

int Map::getMaterialCorruptionTint() const
{
    return fieldOf(getMaterialCorruption(), &MaterialCorruptionSettings::tint);
}

void Map::setLightOverride(bool lightsOn, int ambientLevel)
{
    if(!m_corruptionRequested)
        return;
    // The glitch keeps its earlier value; an ambient level of 150 is stored as 100.
    m_lightOverride.active = 1;
    m_lightOverride.lightsOn = lightsOn ? 1 : 0;
    m_lightOverride.ambientLevel = static_cast<std::uint8_t>(std::clamp(ambientLevel, 0, MaxAmbientLevel));
}

void Map::setLightOverrideGlitch(int glitch)
{
    if(m_corruptionRequested)
        m_lightOverride.glitch = byteValue(glitch);
}

bool Map::receiveCorruptionSession(const std::string& payload)
{
    const std::optional<bool> start = corruptionpayloads::decodeSession(payload);
    // Tests whether a value was decoded, not the value itself: a decoded false is a valid request
    // to end the session.
    if(!start)
        return false;
    setCorruptionEnabled(*start);
    return true;
}

bool Map::receiveWorldShader(const std::string& payload)
{
    // Returns before decoding, so without a session even a malformed payload is accepted.
    if(!m_corruptionRequested)
        return true;
    const auto command = corruptionpayloads::decodeWorldShader(payload);
    if(!command)
        return false;
    if(command->clear) {
        clearWorldShader(command->fadeMs);
        return true;
    }
    // Each of these two calls raises its own signal on the global map, so the first handler sees
    // the new extras with the previous shader. The result of setWorldShader is dropped, since a
    // program that is not found does not make the payload malformed.
    setWorldShaderExtras(command->glitch, command->storm, command->extra, command->flowSpeed);
    setWorldShader(command->name, command->intensity, command->fog, command->colorList, command->fadeMs);
    return true;
}

bool Map::receiveMaterialCorruption(const std::string& payload)
{
    if(!m_corruptionRequested)
        return true;
    const auto command = corruptionpayloads::decodeMaterialCorruption(payload);
    if(!command)
        return false;
    // Decoded settings replace the whole record, whereas the single setters merge into it.
    if(command->clear)
        clearMaterialCorruption();
    else
        storeMaterialCorruption(command->settings);
    return true;
}

bool Map::receiveLightOverride(const std::string& payload)
{
    if(!m_corruptionRequested)
        return true;
    const std::optional<LightOverride> light = corruptionpayloads::decodeLightOverride(payload);
    if(!light)
        return false;
    // Replaces every field, the active flag and the glitch included.
    m_lightOverride = *light;
    return true;
}
