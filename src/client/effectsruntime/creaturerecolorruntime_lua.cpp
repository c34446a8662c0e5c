// The "g_creatureRecolor" table: outfit analysis and preset compilation for scripts, and the texture cache's
// statistics. Logic thread.
#include <client/effectsruntime/creaturerecolorruntime.h>

#include <framework/lua/luainterface.h>

#include <algorithm>
#include <sstream>

namespace {

// The double in 17 significant digits, general notation: reads back as the same double.
std::string exactDouble(double value)
{
    // With 17 digits 0.1 comes out as 0.10000000000000001, where the default precision of 6 would
    // shorten it to 0.1 and could merge neighbouring values.
    std::ostringstream out;
    out.precision(17);
    out << value;
    return out.str();
}

// Expects the table on top of the stack: the value is pushed above it, then setField pops the
// value into the table, leaving the table on top for the next field.
void setNumber(LuaInterface* lua, const char* field, double value)
{
    lua->pushNumber(value);
    lua->setField(field);
}

void setString(LuaInterface* lua, const char* field, const std::string& value)
{
    lua->pushString(value);
    lua->setField(field);
}

// Takes one copy of the counters first, so the table is built from a single snapshot and no lock
// is held while Lua allocates. The returned 1 tells Lua that one value, the table, is the result.
int pushCacheStats(LuaInterface* lua)
{
    const CreatureRecolorRuntime::CacheStats stats = g_creatureRecolor.cacheStats();
    lua->newTable();
    const std::pair<const char*, std::uint64_t> fields[] = {
        {"hits", stats.hits},
        {"misses", stats.misses},
        {"bakes", stats.bakes},
        {"materialBakes", stats.materialBakes},
        {"evictions", stats.evictions},
        {"replacements", stats.replacements},
        {"invalidated", stats.invalidated},
        {"rejected", stats.rejected},
        {"bytes", stats.bytes},
        {"entries", stats.entries},
        {"peakBytes", stats.peakBytes},
    };
    // Lua numbers are doubles here, so a counter stays exact up to 2^53 and is rounded above that.
    for(const auto& [name, value] : fields)
        setNumber(lua, name, static_cast<double>(value));
    return 1;
}

// Leaves exactly one new table on the stack, which the caller must store or return. Each nested
// list is finished with setField before the next begins, so the group table is back on top every
// time. The averages go out twice, as numbers for arithmetic and as text that keeps every digit.
void pushGroup(LuaInterface* lua, const CreatureRecolor::Group& group)
{
    lua->newTable();
    setString(lua, "id", group.id);
    setString(lua, "hex", CreatureRecolorRuntime::hex(group.color, true));
    setNumber(lua, "pixel_count", static_cast<double>(group.pixelCount));
    setNumber(lua, "sprite_hits", static_cast<double>(group.spriteHits));
    setNumber(lua, "avg_s", group.avgS);
    setNumber(lua, "avg_v", group.avgV);
    setString(lua, "avg_s_exact", exactDouble(group.avgS));
    setString(lua, "avg_v_exact", exactDouble(group.avgV));
    lua->newTable();
    for(std::size_t k = 0; k < group.keys.size(); ++k) {
        lua->pushString(group.keys[k]);
        // Lua lists start at 1 while the vectors start at 0, hence k + 1 here and the same shift
        // in the other lists.
        lua->rawSeti(static_cast<int>(k + 1));
    }
    lua->setField("keys");
    lua->newTable();
    for(std::size_t c = 0; c < group.colors.size(); ++c) {
        lua->newTable();
        setString(lua, "hex", CreatureRecolorRuntime::hex(group.colors[c].color, true));
        setNumber(lua, "pixel_count", static_cast<double>(group.colors[c].pixelCount));
        lua->rawSeti(static_cast<int>(c + 1));
    }
    lua->setField("colors");
}

// Every colour any group lists, with its count summed over those groups, most pixels first.
void pushIndividualColors(LuaInterface* lua, const CreatureRecolor::Analysis& analysis)
{
    struct Individual {
        std::uint64_t pixelCount = 0;
        std::vector<std::string> groups;
    };
    std::map<std::uint32_t, Individual> byColor;
    for(const CreatureRecolor::Group& group : analysis.groups) {
        for(const CreatureRecolor::ColorCount& count : group.colors) {
            Individual& individual = byColor[count.color];
            individual.pixelCount += count.pixelCount;
            individual.groups.push_back(group.id);
        }
    }
    // Holds pointers into byColor, so the map must outlive this vector and keep its entries until
    // the list has been pushed.
    std::vector<std::pair<std::uint32_t, const Individual*>> sorted;
    for(const auto& [color, individual] : byColor)
        sorted.emplace_back(color, &individual);
    // The map yields colours in ascending order and the sort is stable, so colours with equal
    // counts stay in ascending colour order and the list is the same on each run.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second->pixelCount > b.second->pixelCount; });
    lua->newTable();
    for(std::size_t i = 0; i < sorted.size(); ++i) {
        lua->newTable();
        setString(lua, "hex", CreatureRecolorRuntime::hex(sorted[i].first, true));
        setNumber(lua, "pixel_count", static_cast<double>(sorted[i].second->pixelCount));
        lua->newTable();
        for(std::size_t g = 0; g < sorted[i].second->groups.size(); ++g) {
            lua->pushString(sorted[i].second->groups[g]);
            lua->rawSeti(static_cast<int>(g + 1));
        }
        lua->setField("groups");
        lua->rawSeti(static_cast<int>(i + 1));
    }
}

// Reads look type and detail from the script's arguments, runs the analysis, and only then builds
// the result, so an exception from analyze leaves no half-filled table behind.
int pushAnalysis(LuaInterface* lua)
{
    const int detail = lua->castValue<int>(2);
    const auto looktype = lua->castValue<std::uint16_t>(1);
    const CreatureRecolor::Analysis analysis = g_creatureRecolor.analyze(looktype, detail);
    lua->newTable();
    setString(lua, "fingerprint", analysis.fingerprint);
    setString(lua, "algorithm", "f10e-v1");
    setNumber(lua, "v", 1);
    setNumber(lua, "looktype", looktype);
    // Reports the detail stored in the result, not the argument the script passed.
    setNumber(lua, "detail", analysis.detail);
    lua->newTable();
    for(std::size_t i = 0; i < analysis.palette.size(); ++i) {
        lua->pushString(CreatureRecolorRuntime::hex(analysis.palette[i], true));
        lua->rawSeti(static_cast<int>(i + 1));
    }
    lua->setField("palette");
    lua->newTable();
    for(std::size_t i = 0; i < analysis.groups.size(); ++i) {
        pushGroup(lua, analysis.groups[i]);
        lua->rawSeti(static_cast<int>(i + 1));
    }
    lua->setField("groups");
    pushIndividualColors(lua, analysis);
    lua->setField("individual_colors");
    return 1;
}

}

// The singleton class has to be registered first, because the later calls add their functions to
// its table.
void CreatureRecolorRuntime::registerLuaFunctions()
{
    g_lua.registerSingletonClass("g_creatureRecolor");
    g_lua.bindSingletonFunction("g_creatureRecolor", "compile", &CreatureRecolorRuntime::compile, this);
    g_lua.bindSingletonFunction("g_creatureRecolor", "cachedBytes", &CreatureRecolorRuntime::cachedBytes, this);
    g_lua.bindSingletonFunction("g_creatureRecolor", "resetCacheStats", &CreatureRecolorRuntime::resetCacheStats, this);
    // These two build nested tables by hand, so they are registered as raw stack functions that
    // return their result count. They reach the runtime through the global g_creatureRecolor,
    // whereas the bound methods above use this.
    g_lua.registerClassStaticFunction("g_creatureRecolor", "cacheStats", pushCacheStats);
    g_lua.registerClassStaticFunction("g_creatureRecolor", "analyze", pushAnalysis);
}
