/*
 * Keeps the client-side state of one creature: outfit, colours, name, health, marks and movement.
 * A step enters through walk, called directly or from onAppear; beginStep resets the step's state,
 * and nextWalkUpdate then reschedules itself until terminateWalk ends the step. In between,
 * updateWalk turns elapsed time into pixels, and from those come the animation phase, the draw
 * offset and the tile that lists the walker. Timed effects (fade, blink, square, jump,
 * disappearance) run as dispatcher events that capture a CreaturePtr to the creature. Many setters
 * store their value first and then call a Lua field, so scripts see the new state.
 */
#include "creature.h"

#include <client/appearance/auramanager.h>
#include <client/appearance/protocolsettings.h>
#include <client/appearance/spritecorrectionmanager.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/map.h>
#include <client/world/monster.h>
#include <client/world/recolorsource.h>
#include <client/world/shadersource.h>
#include <client/world/tile.h>
#include <client/world/worldsettings.h>

#include <framework/core/clock.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/graphics/fontmanager.h>
#include <framework/graphics/texturemanager.h>
#include <framework/lua/luainterface.h>
#include <framework/lua/luaobject.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// An outfit of the effect category with this aux id counts as invisible.
constexpr int invisibleEffect = 13;
constexpr float minDrawScale = 0.2f;
constexpr float maxDrawScale = 5.0f;
// Doubles the speed in getStepDuration and, together with a complete speed formula, switches it to
// the logarithmic step speed.
constexpr Krc::GameFeature doubledSpeedFeature = static_cast<Krc::GameFeature>(36);
// From this protocol version on, step times are rounded down to a multiple of the server beat.
constexpr int beatRoundingProtocol = 900;
// From this protocol version on, a diagonal step takes three times the straight time instead of
// twice.
constexpr int tripleDiagonalProtocol = 811;

constexpr int tilePixels = 32;
// Longest time in milliseconds that the legs keep their stride after the last pixel of a step.
constexpr int walkFinishCap = 200;
constexpr int outfitFadeInterval = 100;
constexpr int timedSquareDuration = 1000;
// A pause between steps longer than this, in milliseconds, starts the walking cycle afresh.
constexpr int animationRestartIdle = 100;
constexpr int shieldBlinkInterval = 500;
constexpr const char* nameFont = "verdana-11px-rounded";
// Band floors of the health colours, highest first, and the colours other creatures than monsters take.
constexpr int healthBands[] = {93, 61, 31, 9, 4, 0};
// Indexed by the same band as healthBands, so both need the same length and order. A monster also
// falls back to these when the configured rows do not reach its band.
const Color fixedHealthColors[] = {Color(0, 188, 0),   Color(80, 161, 80), Color(161, 161, 0),
                                   Color(191, 10, 10), Color(145, 15, 15), Color(133, 12, 12)};

// A hexadecimal digit's value; any other character counts as 0. strict: -1 for any other character.
int hexDigit(char c, bool strict)
{
    if(c >= '0' && c <= '9')
        return c - '0';
    if(c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if(c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return strict ? -1 : 0;
}

// RRGGBB from the first six characters as an opaque colour; nothing when strict and a digit is not one.
std::optional<Color> hexColor(const std::string& text, bool strict)
{
    // Reads text[0] to text[5] without a length check, so callers must pass at least six
    // characters. Each pair gives one channel: "1F" is 1 * 16 + 15 = 31.
    int bytes[3];
    for(int i = 0; i < 3; ++i) {
        const int high = hexDigit(text[2 * i], strict);
        const int low = hexDigit(text[2 * i + 1], strict);
        // Only strict mode can yield a negative digit, so a non-strict call always returns a
        // colour.
        if(high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = high * 16 + low;
    }
    return Color(bytes[0], bytes[1], bytes[2]);
}

bool isDiagonal(Krc::Direction direction)
{
    // Relies on the four diagonals standing next to each other in the enum, from NorthEast to
    // NorthWest.
    return direction >= Krc::NorthEast && direction <= Krc::NorthWest;
}

// The direction of a step between two squares, by the angle in eight 45° sectors; only the floor differing
// gives east.
Krc::Direction stepDirection(const Position& from, const Position& to)
{
    const float full = 6.2831855f;
    // Map y grows southwards, so the y difference is taken as from minus to, which makes north a
    // positive angle. A step from (10, 10) to (11, 9) gives atan2(1, 1), which is 45 degrees.
    float angle =
        static_cast<float>(std::atan2(static_cast<double>(from.y - to.y), static_cast<double>(to.x - from.x)));
    // atan2 returns -180 to 180 degrees; the lower half is moved up so that the sectors run from 0
    // to 360.
    if(angle < 0.0f)
        angle += full;
    const float degrees = angle * 57.2957795f;
    static const Krc::Direction sectors[] = {Krc::NorthEast, Krc::North, Krc::NorthWest, Krc::West,
                                             Krc::SouthWest, Krc::South, Krc::SouthEast};
    // East straddles the zero angle, so it is tested apart from the table.
    if(degrees >= 337.5f || degrees < 22.5f)
        return Krc::East;
    // The other sectors start at 22.5 degrees: 45 gives index 0 (north-east), 90 gives 1 (north).
    // The min keeps an angle just under 337.5 from rounding up to index 7, past the table's end.
    return sectors[std::min(static_cast<int>((degrees - 22.5f) / 45.0f), 6)];
}

}

Creature::Creature()
{
    // Both clocks start at the present, so the first animation update does not count the time
    // before the creature existed.
    m_walkAnimationClock = m_idleAnimationStart = g_clock.millis();
    const BitmapFontPtr font = g_fonts.getFont(nameFont);
    m_tagOpenCache.setText(" [");
    m_tagCloseCache.setText("]");
    // The brackets never change after this, so they are laid out once here; setName later updates
    // just the name and tag texts.
    for(CachedText* text : {&m_nameCache, &m_tagOpenCache, &m_tagCache, &m_tagCloseCache}) {
        text->setFont(font);
        text->setAlign(Fw::AlignTopCenter);
        text->update();
    }
}

Creature::~Creature() = default;

ThingTypePtr Creature::getThingType()
{
    // A creature outfit is looked up by its id, an outfit of another category by its aux id. The
    // cast keeps the low 16 bits, the same bits setOutfit checks before it accepts an outfit.
    if(m_outfit.getCategory() == ThingCategoryCreature)
        return g_things.getThingType(static_cast<std::uint16_t>(m_outfit.getId()), ThingCategoryCreature);
    return g_things.getThingType(static_cast<std::uint16_t>(m_outfit.getAuxId()), m_outfit.getCategory());
}

ThingType* Creature::rawGetThingType()
{
    if(m_outfit.getCategory() == ThingCategoryCreature)
        return g_things.rawGetThingType(static_cast<std::uint16_t>(m_outfit.getId()), ThingCategoryCreature);
    return g_things.rawGetThingType(static_cast<std::uint16_t>(m_outfit.getAuxId()), m_outfit.getCategory());
}

void Creature::setSpeedFormula(double a, double b, double c)
{
    m_speedFormula[0] = a;
    m_speedFormula[1] = b;
    m_speedFormula[2] = c;
}

bool Creature::hasSpeedFormula() const
{
    // A coefficient of -1 means "not set", and a single one is enough to make the whole formula
    // unusable.
    return std::none_of(std::begin(m_speedFormula), std::end(m_speedFormula), [](double v) { return v == -1.0; });
}

void Creature::showStaticSquare(const Color& color)
{
    m_staticSquareColor = color;
    m_showStaticSquare = true;
}

void Creature::clearOutfitShader()
{
    m_outfitShaderName.clear();
    m_outfitShader = nullptr;
    clearOutfitShaderFx();
}

void Creature::setOutfitShader(const std::string& name)
{
    // The name is kept even when no shader is found for it.
    m_outfitShaderName = name;
    if(name.empty()) {
        m_outfitShader = nullptr;
        // Removing the shader also resets its effect parameters; choosing another shader leaves
        // them as they are.
        m_outfitShaderFx = EffectFx();
        m_outfitShaderFx.colors.fill(Color::alpha);
    } else {
        m_outfitShader = findShader(name);
        if(!m_outfitShader)
            g_logger.warning(stdext::format("outfit shader '%s' not found", name));
    }
    // Restarts on every call, also when the name is the same as before.
    m_outfitShaderTimer.restart();
}

void Creature::clearOutfitShaderFx()
{
    m_outfitShaderFx = EffectFx();
    m_outfitShaderFx.colors.fill(Color(0.0f, 0.0f, 0.0f, 0.0f));
}

void Creature::setDrawScale(float scale)
{
    // A scale of 0 becomes 0.2, so scaling alone cannot make the creature vanish.
    m_drawScale = std::clamp(scale, minDrawScale, maxDrawScale);
}

int Creature::getDirectionPattern(Krc::Direction direction)
{
    // Diagonal facings share the sideways pattern: both eastern diagonals look east and both
    // western ones look west. Any other value is passed through unchanged.
    switch(direction) {
    case Krc::NorthEast:
    case Krc::SouthEast:
        return Krc::East;
    case Krc::SouthWest:
    case Krc::NorthWest:
        return Krc::West;
    default:
        return direction;
    }
}

Point Creature::getPositionCorrection()
{
    if(!g_spriteCorrections.is_loaded())
        return Point();
    const int lookType = m_outfit.getId();
    // With the general setting off, look types marked as forced are still corrected.
    if(!g_worldSettings.useSpriteCorrection && !g_spriteCorrections.is_forced(lookType))
        return Point();
    // The offset is looked up by pattern direction, so a creature facing north-east uses the
    // offset for east.
    const TPoint<signed char> offset =
        g_spriteCorrections.get_offset(lookType, static_cast<std::uint8_t>(getDirectionPattern(m_direction)));
    return Point(offset.x, offset.y);
}

bool Creature::isInvisible() const
{
    return m_outfit.getCategory() == ThingCategoryEffect && m_outfit.getAuxId() == invisibleEffect;
}

bool Creature::canBeSeen()
{
    // Players stay visible to this check even while they wear the invisible effect.
    return !isInvisible() || isPlayer();
}

void Creature::setRecolorState(std::shared_ptr<const CreatureRecolorState> state)
{
    // The state is replaced as a whole and is const once stored. The getters below take one
    // pointer first and read from that, so a single answer never mixes two states.
    m_recolor.store(std::move(state));
}

namespace {

// A Lua number that is whole and within [low, high].
bool wholeIn(double value, double low, double high)
{
    // NaN fails the comparisons and 2.5 fails the floor test, so the casts in the callers get a
    // value that fits.
    return value >= low && value <= high && std::floor(value) == value;
}

}

void Creature::setRecolor(std::uint16_t looktype, const std::string& pairs)
{
    if(g_recolorSource)
        setRecolorState(g_recolorSource->preparePalette(looktype, pairs, false));
}

bool Creature::setRecolorPalette(double looktype, const std::string& pairs, bool outline)
{
    // Look type 0 is refused because the filter getters take a state with look type 0 for a
    // filter.
    if(!g_recolorSource || !wholeIn(looktype, 1, 65535))
        return false;
    // A failed preparation throws before anything is stored, so the previous recolouring stays and
    // the caller just gets false.
    try {
        setRecolorState(g_recolorSource->preparePalette(static_cast<std::uint16_t>(looktype), pairs, outline));
    } catch(const std::exception&) {
        return false;
    }
    return true;
}

bool Creature::setRecolorFilter(const std::string& colors, double strength, bool outline)
{
    if(!g_recolorSource || !wholeIn(strength, 0, 255))
        return false;
    try {
        // The full filter is the partial one with coverage 100 and seed 0.
        setRecolorState(
            g_recolorSource->prepareFilterState(colors, static_cast<int>(strength), outline, 100, 0, false));
    } catch(const std::exception&) {
        return false;
    }
    return true;
}

bool Creature::setRecolorFilterPartial(const std::string& colors, double strength, bool outline, double coverage,
                                       double seed)
{
    // 4294967295 is the largest 32-bit unsigned value, and a double holds it exactly, so the seed
    // survives the cast without loss.
    if(!g_recolorSource || !wholeIn(strength, 0, 255) || !wholeIn(coverage, 0, 100) || !wholeIn(seed, 0, 4294967295.0))
        return false;
    try {
        setRecolorState(g_recolorSource->prepareFilterState(colors, static_cast<int>(strength), outline,
                                                            static_cast<int>(coverage),
                                                            static_cast<std::uint32_t>(seed), true));
    } catch(const std::exception&) {
        return false;
    }
    return true;
}

std::string Creature::getRecolorPairs() const
{
    const auto state = getRecolor();
    return state ? state->pairs : std::string();
}

bool Creature::getRecolorOutline() const
{
    const auto state = getRecolor();
    return state && state->outline;
}

std::string Creature::getRecolorFilter() const
{
    const auto state = getRecolor();
    // A state with a non-zero look type is a palette, for which the filter getters answer with an
    // empty or zero value.
    return state && state->looktype == 0 ? state->filter : std::string();
}

std::uint32_t Creature::getRecolorFilterSeed() const
{
    const auto state = getRecolor();
    return state && state->looktype == 0 ? state->seed : 0;
}

bool Creature::getRecolorFilterOutline() const
{
    const auto state = getRecolor();
    return state && state->looktype == 0 && state->outline;
}

std::uint8_t Creature::getRecolorFilterCoverage() const
{
    const auto state = getRecolor();
    return state && state->looktype == 0 ? state->coverage : 0;
}

std::uint8_t Creature::getRecolorFilterStrength() const
{
    const auto state = getRecolor();
    return state && state->looktype == 0 ? state->ramp.strength : 0;
}

// Milliseconds for one step: ground speed times 1000, divided by the step speed, then fitted to
// the server beat and lengthened for diagonals. Ground 150 at an undoubled speed of 300 gives
// 150000 / 300 = 500; if the last step was diagonal and the factor is 3, it becomes 1500.
int Creature::getStepDuration(bool ignoreDiagonal, Krc::Direction dir)
{
    int speed = m_speed;
    // Also keeps the division below from dividing by zero. updateWalk treats a duration of 0 as an
    // instant step.
    if(speed < 1)
        return 0;
    const bool doubled = g_protocolSettings.getFeature(doubledSpeedFeature);
    if(doubled)
        speed *= 2;

    // Without a direction the ground is that of the last step's target; with one, it is the
    // neighbouring square. An unset target falls back to the creature's own square.
    Position destination = dir == Krc::InvalidDirection ? m_lastStepToPosition : m_position.translatedToDirection(dir);
    if(destination == Position())
        destination = m_position;
    // Stays at 1000 when there is no tile: at speed 200 that gives 5 ms, which the beat minimum
    // further down raises if the beat is longer.
    std::int64_t interval = 1000;
    if(const TilePtr& tile = getMap()->getTile(destination)) {
        const int groundSpeed = tile->getGroundSpeed();
        // Ground that reports no speed counts as 150.
        interval = static_cast<std::int64_t>(groundSpeed == 0 ? 150 : groundSpeed) * 1000;
    }

    if(doubled && hasSpeedFormula()) {
        // The logarithm takes m_speed, not the doubled local value. Its result is rounded to a
        // whole step speed and is at least 1, so the division below is always defined.
        const double a = m_speedFormula[0];
        const double b = m_speedFormula[1];
        const double c = m_speedFormula[2];
        double stepSpeed = 1.0;
        // Only a positive argument has a logarithm; anything else walks at the slowest step speed.
        if(speed > -b && m_speed / 2 + b > 0)
            stepSpeed = std::max(1.0, std::floor(a * std::log(m_speed / 2 + b) + c + 0.5));
        interval = static_cast<std::int64_t>(static_cast<double>(interval) / stepSpeed);
    } else {
        interval /= speed;
    }

    const int protocol = g_protocolSettings.getProtocolVersion();
    const int beat = g_worldSettings.serverBeat;
    double factor = 2.0;
    if(protocol >= beatRoundingProtocol) {
        // Rounds down to whole beats: 530 ms with a beat of 50 becomes 500. The check avoids a
        // remainder by zero.
        if(beat > 0)
            interval -= interval % beat;
        factor = 3.0;
    } else if(protocol >= tripleDiagonalProtocol) {
        factor = 3.0;
    }
    // No straight step is shorter than one beat.
    if(interval <= beat)
        interval = beat;
    // The factor comes after rounding and the minimum, so it multiplies the finished straight
    // time. What counts is the direction of the last step, not the dir argument.
    if(!ignoreDiagonal && isDiagonal(m_lastStepDirection))
        interval = static_cast<std::int64_t>(static_cast<double>(interval) * factor);
    return static_cast<int>(interval);
}

float Creature::getStepProgress()
{
    const std::int64_t duration = getStepDuration();
    if(duration <= 0)
        return 0.0f;
    return static_cast<float>(getWalkTicksElapsed() / duration);
}

float Creature::getStepTicksLeft()
{
    // Turns negative once more time has passed than the step takes.
    return static_cast<float>(getStepDuration() - getWalkTicksElapsed());
}

void Creature::setName(const std::string& name)
{
    m_name = name;
    // Other creatures show their full name, and so do monsters when custom colours are off; the
    // tag texts are left untouched.
    if(!isMonster() || g_worldSettings.customColorsDisabled) {
        m_nameText = name;
        m_nameCache.setText(m_nameText);
        m_nameCache.update();
        return;
    }
    std::string tag;
    if(!name.empty() && name.back() == ']') {
        // "Rat [5]" has its last '[' at index 4, so the tag is one character from index 5: "5". If
        // there is a closing bracket but no opening one, everything before the closing bracket
        // becomes the tag.
        const std::size_t open = name.rfind('[', name.size() - 1);
        tag =
            open == std::string::npos ? name.substr(0, name.size() - 1) : name.substr(open + 1, name.size() - open - 2);
    }
    std::string shown = name;
    // The leading space goes together with the brackets, so "Rat [5]" is shown as "Rat" and not
    // with a trailing blank.
    stdext::replace_all(shown, " [" + tag + "]", "");
    m_nameText = shown;
    // A monster without a tag, or with empty brackets, gets the tag "1".
    m_tagText = tag.empty() ? "1" : tag;
    m_nameCache.setText(m_nameText);
    m_nameCache.update();
    m_tagCache.setText(m_tagText);
    m_tagCache.update();
}

void Creature::setHealthPercent(std::uint8_t percent)
{
    // Picks the first floor that the percentage reaches: 60 misses 93 and 61 but reaches 31, which
    // is band 2. The last floor is 0, so a band is always found.
    const int band = static_cast<int>(
        std::find_if(std::begin(healthBands), std::end(healthBands), [&](int floor) { return percent >= floor; }) -
        std::begin(healthBands));
    const auto rows = g_worldSettings.healthColors;
    const auto rowColor = [&](std::size_t row) {
        return Color(rows[row][0] / 255.0f, rows[row][1] / 255.0f, rows[row][2] / 255.0f, 1.0f);
    };
    if(isMonster() && rows.size() > static_cast<std::size_t>(band)) {
        m_informationColor = rowColor(band);
        // Rows 0 to 5 belong to the health bands and the name colours start at row 6. Nine rows
        // cover three name colours, so m_nameColors must not grow without raising this limit.
        if(!g_worldSettings.customColorsDisabled && rows.size() >= 9)
            for(std::size_t i = 0; i < m_nameColors.size(); ++i)
                m_nameColors[i] = rowColor(6 + i);
    } else {
        m_informationColor = fixedHealthColors[band];
    }
    m_healthPercent = percent;
    // The Lua field is called only when something already holds a reference to the creature.
    if(getUseCount() > 0)
        callOwnLuaField("onHealthPercentChange", static_cast<int>(percent));
    // The global callback is limited to the main map, so an own critter on another map does not
    // trigger it.
    if(m_ownCritter && getMap() == &g_map) {
        g_lua.callGlobalField("g_game", "onOwnHealthPercentChange", static_cast<int>(percent));
    }
    // Runs after the health callbacks, and again on every further call with 0.
    if(percent == 0)
        onDeath();
}

void Creature::onDeath()
{
    callOwnLuaField("onDeath");
}

void Creature::setOutfit(const Outfit& outfit)
{
    // A refused outfit returns before anything changes: the old look stays and Lua is not told.
    const ThingCategory category = outfit.getCategory();
    if(category > ThingCategoryMissile)
        return;
    const Outfit old = m_outfit;
    if(category == ThingCategoryCreature) {
        // Only the low 16 bits are checked, since the type lookup uses no more. An id of 65536
        // gives 0 here and is refused, while an id of 0 itself is accepted.
        const std::uint32_t look = static_cast<std::uint32_t>(outfit.getId()) & 0xFFFF;
        if(outfit.getId() > 0 && (look == 0 || look >= g_things.getThingTypeCount(ThingCategoryCreature)))
            return;
        m_outfit = outfit;
    } else {
        const std::uint32_t look = static_cast<std::uint32_t>(outfit.getAuxId()) & 0xFFFF;
        if(look == 0 || look >= g_things.getThingTypeCount(category))
            return;
        // Only the aux id and category are taken over, so the rest of the previous outfit, its id
        // included, remains stored.
        m_outfit.setAuxId(outfit.getAuxId());
        m_outfit.setCategory(category);
    }
    noteAppearanceChange();
    // The new appearance may block the square or keep route searches off it.
    if(const TilePtr tile = getTile())
        tile->invalidatePathFacts();
    // The old phase number may not exist in the new type, so the animation starts over from
    // standing.
    m_walkAnimationPhase = 0;
    m_walkAnimationProgress = 0.0;
    m_walkAnimationClock = m_idleAnimationStart = g_clock.millis();
    callOwnLuaField("onOutfitChange", m_outfit, old);
}

void Creature::setOutfitColor(const Color& color, int duration)
{
    // A running fade is stopped first; otherwise both would write the colour in turns. The new
    // fade starts from whatever colour the old one had reached.
    if(m_outfitColorEvent) {
        m_outfitColorEvent->cancel();
        m_outfitColorEvent = nullptr;
    }
    if(duration <= 0) {
        m_outfitColor = color;
        return;
    }
    // Change per millisecond and channel: red from 0 to 1 in 500 ms is 0.002, which gives 0.2
    // after 100 ms.
    const Color delta((color.rF() - m_outfitColor.rF()) / duration, (color.gF() - m_outfitColor.gF()) / duration,
                      (color.bF() - m_outfitColor.bF()) / duration, (color.aF() - m_outfitColor.aF()) / duration);
    m_outfitColorTimer.restart();
    updateOutfitColor(m_outfitColor, color, delta, duration);
}

void Creature::updateOutfitColor(const Color& from, const Color& target, const Color& delta, int duration)
{
    const std::int64_t elapsed = m_outfitColorTimer.ticksElapsed();
    // Sets the exact target at the end, so rounding in the steps leaves no trace.
    if(elapsed >= duration) {
        m_outfitColor = target;
        m_outfitColorEvent = nullptr;
        return;
    }
    const float t = static_cast<float>(elapsed);
    // Calculated from the start colour and the total elapsed time, not added to the last value, so
    // a late event causes no drift.
    m_outfitColor = Color(from.rF() + delta.rF() * t, from.gF() + delta.gF() * t, from.bF() + delta.bF() * t,
                          from.aF() + delta.aF() * t);
    CreaturePtr self(this);
    m_outfitColorEvent = g_dispatcher.scheduleEvent(
        [self, from, target, delta, duration] { self->updateOutfitColor(from, target, delta, duration); },
        outfitFadeInterval);
}

void Creature::setSpeed(int speed)
{
    const int old = m_speed;
    m_speed = speed;
    // Replaces the pending update, whose delay was based on the old speed. The time already walked
    // is measured against the new duration at once.
    if(m_walking)
        nextWalkUpdate();
    callOwnLuaField("onSpeedChange", speed, old);
}

void Creature::setSkull(std::uint8_t skull)
{
    m_skull = skull;
    callOwnLuaField("onSkullChange", static_cast<int>(skull));
}

void Creature::setShield(std::uint8_t shield)
{
    m_shield = shield;
    callOwnLuaField("onShieldChange", static_cast<int>(shield));
}

void Creature::setEmblem(std::uint8_t emblem)
{
    m_emblem = emblem;
    callOwnLuaField("onEmblemChange", static_cast<int>(emblem));
}

void Creature::setSkullTexture(const std::string& path)
{
    m_skullTexture = g_textures.getTexture(path);
}

void Creature::setEmblemTexture(const std::string& path)
{
    m_emblemTexture = g_textures.getTexture(path);
}

void Creature::setShieldTexture(const std::string& path, bool blink)
{
    m_shieldTexture = g_textures.getTexture(path);
    m_showShieldTexture = true;
    // Only the change from steady to blinking starts the events; repeated calls while blinking
    // keep the rhythm.
    if(blink && !m_shieldBlink) {
        if(m_shieldEvent)
            m_shieldEvent->cancel();
        CreaturePtr self(this);
        m_shieldEvent = g_dispatcher.scheduleEvent([self] { self->updateShield(); }, shieldBlinkInterval);
    }
    // Turning the blink off does not cancel the pending event; updateShield notices the flag and
    // ends the chain.
    m_shieldBlink = blink;
}

void Creature::updateShield()
{
    m_shieldEvent = nullptr;
    m_showShieldTexture = !m_showShieldTexture;
    if(m_shield != 0 && m_shieldBlink) {
        CreaturePtr self(this);
        m_shieldEvent = g_dispatcher.scheduleEvent([self] { self->updateShield(); }, shieldBlinkInterval);
    } else if(!m_shieldBlink) {
        // Undoes the toggle above, so a blink switched off during the dark half leaves the texture
        // visible.
        m_showShieldTexture = true;
    }
}

void Creature::setNameShader(const std::string& name)
{
    m_nameShaderName = name;
    m_nameShader = name.empty() ? nullptr : findShader(name);
    if(!name.empty() && !m_nameShader)
        g_logger.warning(stdext::format("name shader '%s' not found", name));
}

void Creature::addTimedSquare(std::uint8_t color)
{
    m_showTimedSquare = true;
    // Values 1 to 215 are three base-6 digits, each worth 51: 100 gives 2, 4, 4 and so the colour
    // (102, 204, 204). Everything else is black.
    if(color >= 1 && color <= 215)
        m_timedSquareColor = Color(color / 36 * 51, color / 6 % 6 * 51, color % 6 * 51);
    else
        m_timedSquareColor = Color(0.0f, 0.0f, 0.0f, 1.0f);
    // One pending hide: a new square moves it to one second from now.
    if(m_timedSquareEvent)
        m_timedSquareEvent->cancel();
    CreaturePtr self(this);
    m_timedSquareEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_showTimedSquare = false;
            self->m_timedSquareEvent = nullptr;
        },
        timedSquareDuration);
}

void Creature::onPositionChange(const Position& newPos, const Position& oldPos)
{
    callOwnLuaField("onPositionChange", newPos, oldPos);
}

// Decides whether an appearance is a return, a step or a jump to a distant place. It compares
// m_oldPosition, saved by onDisappear, with the position the creature has now.
void Creature::onAppear()
{
    // The creature came back before the deferred removal ran, so it was moved and not removed.
    if(m_disappearEvent) {
        m_disappearEvent->cancel();
        m_disappearEvent = nullptr;
    }
    if(m_removed) {
        stopWalk();
        m_removed = false;
        callOwnLuaField("onAppear");
        return;
    }
    // Put back on the same square: nothing has changed for the scripts.
    if(m_oldPosition == m_position)
        return;
    const bool neighbour = m_oldPosition.z == m_position.z && std::abs(m_oldPosition.x - m_position.x) <= 1 &&
                           std::abs(m_oldPosition.y - m_position.y) <= 1;
    // The permission covers a single step and is used up here. Diagonal neighbours count as well,
    // but another floor never does.
    if(neighbour && m_allowAppearWalk) {
        m_allowAppearWalk = false;
        walk(m_oldPosition, m_position);
        callOwnLuaField("onWalk", m_oldPosition, m_position);
        return;
    }
    // Too far for a step, or walking not allowed: scripts see it leave and come back.
    stopWalk();
    callOwnLuaField("onDisappear");
    callOwnLuaField("onAppear");
}

void Creature::onDisappear()
{
    if(m_disappearEvent)
        m_disappearEvent->cancel();
    // Must be saved now, because onAppear needs it to recognise a step after the position has
    // changed.
    m_oldPosition = m_position;
    CreaturePtr self(this);
    // Removal is deferred, so that a creature taken off one square and put on another in the
    // meantime can still cancel it in onAppear.
    m_disappearEvent = g_dispatcher.addEvent([self] {
        self->m_removed = true;
        self->stopWalk();
        self->callOwnLuaField("onDisappear");
        // The local player keeps the last position; other creatures lose theirs, but only after
        // Lua has been told, so the callback can still read it.
        if(!self->isLocalPlayer())
            self->setPosition(Position());
        self->m_oldPosition = Position();
        self->m_disappearEvent = nullptr;
    });
}

void Creature::walk(const Position& oldPos, const Position& newPos)
{
    if(oldPos == newPos)
        return;
    beginStep(oldPos, newPos);
    nextWalkUpdate();
}

// Prepares a step but schedules nothing; nextWalkUpdate has to follow to set it in motion.
void Creature::beginStep(const Position& oldPos, const Position& newPos)
{
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    m_lastStepDirection = stepDirection(oldPos, newPos);
    m_direction = m_lastStepDirection;
    const std::int64_t now = g_clock.millis();
    // Has to be tested before m_walking is set. Steps in quick succession continue the leg
    // movement instead of starting it again.
    if(!m_walking && now - m_lastWalkEnd > animationRestartIdle)
        m_walkAnimationProgress = 0.0;
    m_walkAnimationClock = now;
    m_walking = true;
    m_walkTimer.restart();
    // updateWalk only lets this value grow, so without the reset the new step would start at the
    // end of the old one.
    m_walkedPixels = 0;
    // A leftover finish event could put the creature into its standing phase in the middle of the
    // new step.
    if(m_walkFinishEvent) {
        m_walkFinishEvent->cancel();
        m_walkFinishEvent = nullptr;
    }
    m_directionAfterWalk = Krc::InvalidDirection;
}

void Creature::stopWalk()
{
    if(m_walking)
        terminateWalk();
}

void Creature::nextWalkUpdate()
{
    // Reached from walk, setSpeed and its own event; cancelling first keeps just one chain of
    // updates alive.
    if(m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }
    // A creature of a stream or replay whose map went with its session walks no more.
    if(isMapGone()) {
        terminateWalk();
        return;
    }
    updateWalk();
    if(!m_walking)
        return;
    CreaturePtr self(this);
    // Polls about once per pixel: a step of 500 ms gives 500 / 32 = 15 ms. A duration of 0 does
    // not loop, since updateWalk has already ended the step.
    m_walkUpdateEvent = g_dispatcher.scheduleEvent(
        [self] {
            self->m_walkUpdateEvent = nullptr;
            self->nextWalkUpdate();
        },
        getStepDuration() / tilePixels);
}

void Creature::updateWalk()
{
    // Pixels follow the straight duration even on a diagonal, so a diagonal step covers its 32
    // pixels early and then waits on the target until the full duration is over.
    const int perPixel = getStepDuration(true) / tilePixels;
    const std::int64_t elapsed = m_walkTimer.ticksElapsed();
    int pixels = 0;
    // Steps shorter than 32 ms leave no whole millisecond per pixel; the creature then covers the
    // square as soon as any time has passed.
    if(perPixel == 0)
        pixels = elapsed > 0 ? tilePixels : 0;
    else
        pixels = static_cast<int>(std::min(static_cast<float>(elapsed) / perPixel, static_cast<float>(tilePixels)));
    // A drop in speed during the step lowers the calculated pixels; the maximum keeps the creature
    // from sliding back.
    m_walkedPixels = std::max(m_walkedPixels, pixels);
    updateWalkAnimation(pixels);
    // Has to come before updateWalkingTile, which reads the offset set here.
    updateWalkOffset(m_walkedPixels);
    updateWalkingTile();
    if(m_walking && elapsed >= getStepDuration())
        terminateWalk();
}

void Creature::updateWalkOffset(int pixelsWalked)
{
    // The position is already the step's target, so the offset starts a full square back and
    // shrinks to 0. Walking south with 8 pixels done gives 8 - 32 = -24, which is 24 pixels north
    // of the target.
    m_walkOffset = Point();
    const Krc::Direction dir = m_direction;
    if(dir == Krc::South || dir == Krc::SouthEast || dir == Krc::SouthWest)
        m_walkOffset.y = pixelsWalked - tilePixels;
    else if(dir == Krc::North || dir == Krc::NorthEast || dir == Krc::NorthWest)
        m_walkOffset.y = tilePixels - pixelsWalked;
    if(dir == Krc::East || dir == Krc::NorthEast || dir == Krc::SouthEast)
        m_walkOffset.x = pixelsWalked - tilePixels;
    else if(dir == Krc::West || dir == Krc::SouthWest || dir == Krc::NorthWest)
        m_walkOffset.x = tilePixels - pixelsWalked;
}

void Creature::updateWalkAnimation(int pixelsWalked)
{
    if(m_outfit.getCategory() != ThingCategoryCreature)
        return;
    ThingType* type = rawGetThingType();
    const int stepDuration = getStepDuration(true);

    // Types with the default group use phase 0 for standing and step through the rest by a foot
    // counter. Other types run through a timed cycle further down.
    if(type->getFrameGroupKind() == FrameGroupDefault) {
        int phases = type->getAnimationPhases() - 1;
        const int footDelay = stepDuration / 3;
        // On a mount, the mount's phase count sets the rhythm instead of the rider's.
        if(m_outfit.getMount() != 0)
            phases = g_things.rawGetThingType(static_cast<std::uint16_t>(m_outfit.getMount()), m_outfit.getCategory())
                         ->getAnimationPhases() -
                     1;
        if(phases <= 0) {
            m_walkAnimationPhase = 0;
        } else if(m_footStepDrawn && m_footTimer.ticksElapsed() >= footDelay && pixelsWalked < tilePixels) {
            // The foot moves on only if m_footStepDrawn was set since the last change and a third
            // of the step time has passed. With 2 walking phases and a counter of 5, the phase is
            // 1 + 5 % 2 = 2.
            m_footStepDrawn = false;
            ++m_footStep;
            m_walkAnimationPhase = 1 + static_cast<int>(m_footStep % static_cast<std::uint32_t>(phases));
            m_footTimer.restart();
            return;
        } else if(m_walkAnimationPhase == 0 && pixelsWalked < tilePixels) {
            // Leaves standing at once, with the counter unchanged, so the walk resumes with the
            // foot it stopped on.
            m_walkAnimationPhase = 1 + static_cast<int>(m_footStep % static_cast<std::uint32_t>(phases));
            return;
        }
        // Standing is delayed by a third of the step, at most 200 ms, so that a following step can
        // continue the stride; beginStep cancels the event in that case.
        if(pixelsWalked == tilePixels && !m_walkFinishEvent) {
            CreaturePtr self(this);
            m_walkFinishEvent = g_dispatcher.scheduleEvent(
                [self] {
                    if(!self->m_walking || self->m_walkTimer.ticksElapsed() >= self->getStepDuration(true))
                        self->m_walkAnimationPhase = 0;
                    self->m_walkFinishEvent = nullptr;
                },
                std::min(stepDuration / 3, walkFinishCap));
        }
        return;
    }

    ThingType* source = type->getWalkingGroup() ? type->getWalkingGroup().get()
                                                : (type->getFrameGroupKind() == FrameGroupWalking ? type : nullptr);
    if(!source) {
        m_walkAnimationPhase = 0;
        return;
    }
    const std::int64_t now = g_clock.millis();
    const double elapsed = static_cast<double>(std::max<std::int64_t>(0, now - m_walkAnimationClock));
    // One cycle covers two steps, one for each leg: at 500 ms per step it lasts 1000 ms, and 250
    // ms add 0.25. The lower limit avoids dividing by zero when the creature has no speed.
    const double denominator = std::max(1.0, 2.0 * stepDuration);
    // Adds only the time since the last update, so a change of speed alters the pace from now on
    // without a jump in the cycle.
    m_walkAnimationProgress = std::fmod(elapsed / denominator + m_walkAnimationProgress, 1.0);
    m_walkAnimationClock = now;

    const std::vector<std::uint32_t>& durations = source->getFrameAnimation().durations;
    if(durations.size() <= 1) {
        m_walkAnimationPhase = 0;
        return;
    }
    // A phase with duration 0 counts as 1, so the total cannot be zero.
    const auto span = [](std::uint32_t d) { return std::max<std::uint64_t>(d, 1); };
    std::uint64_t total = 0;
    for(std::uint32_t d : durations)
        total += span(d);
    // Turns the fraction into a time within the cycle. With durations 100, 100 and 200 and
    // progress 0.6 it is 240; from start phase 0 the loop takes off 100 twice and stops at phase 2
    // with 40 left.
    auto t = static_cast<std::uint64_t>((m_walkAnimationProgress - std::floor(m_walkAnimationProgress)) *
                                        static_cast<double>(total));
    const std::size_t count = durations.size();
    const std::size_t start = std::min<std::size_t>(source->getFrameAnimation().startPhase, count - 1);
    m_walkAnimationPhase = 0;
    for(std::size_t k = 0; k < count; ++k) {
        const std::size_t i = (start + k) % count;
        if(t < span(durations[i])) {
            m_walkAnimationPhase = static_cast<int>(i);
            return;
        }
        t -= span(durations[i]);
    }
}

void Creature::updateWalkingTile()
{
    // Takes the bottom right pixel of the shifted square to find the tile. Walking east without
    // displacement, offset -32 gives -1 and so the old tile, while -24 gives 7 and so the target.
    // Walking west, the old tile keeps the creature until the offset is 0.
    const int px = m_walkOffset.x - getDisplacementX() + tilePixels - 1;
    const int py = m_walkOffset.y - getDisplacementY() + tilePixels - 1;
    const int dx = static_cast<int>(std::floor(px / static_cast<float>(tilePixels)));
    const int dy = static_cast<int>(std::floor(py / static_cast<float>(tilePixels)));
    TilePtr chosen;
    // If displacement pushes the pixel beyond the neighbouring squares, no tile lists the walker.
    if(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1)
        chosen = getMap()->getOrCreateTile(Position(m_position.x + dx, m_position.y + dy, m_position.z));
    if(chosen == m_walkingTile)
        return;
    CreaturePtr self(this);
    // Leaves the old list before joining the new one, so a creature is in one walking list at
    // most.
    if(m_walkingTile)
        m_walkingTile->removeWalkingCreature(self);
    if(chosen) {
        chosen->addWalkingCreature(self);
        if(chosen->isEmpty())
            getMap()->notificateTileUpdate(chosen->getPosition());
    }
    m_walkingTile = chosen;
}

void Creature::terminateWalk()
{
    if(m_walkUpdateEvent) {
        m_walkUpdateEvent->cancel();
        m_walkUpdateEvent = nullptr;
    }
    // Applies a turn that arrived during the step.
    if(m_directionAfterWalk != Krc::InvalidDirection) {
        m_direction = m_directionAfterWalk;
        m_directionAfterWalk = Krc::InvalidDirection;
    }
    if(m_walkingTile) {
        m_walkingTile->removeWalkingCreature(CreaturePtr(this));
        m_walkingTile = nullptr;
    }
    if(m_walkFinishEvent) {
        m_walkFinishEvent->cancel();
        m_walkFinishEvent = nullptr;
    }
    // beginStep measures the pause from here. m_walkAnimationProgress is left alone, so that a
    // step following soon can continue the cycle.
    m_lastWalkEnd = m_idleAnimationStart = g_clock.millis();
    m_walking = false;
    m_walkedPixels = 0;
    m_walkOffset = Point();
    m_walkAnimationPhase = 0;
}

void Creature::turn(Krc::Direction direction)
{
    // updateWalkOffset derives the offset from m_direction, so turning in mid-step would throw the
    // creature to another side; the turn waits for terminateWalk.
    if(m_walking)
        m_directionAfterWalk = direction;
    else
        m_direction = direction;
}

Point Creature::getDrawOffset()
{
    int elevation = 0;
    if(m_walking) {
        // While walking, the height comes from the tile under the moving creature, not from the
        // target.
        if(m_walkingTile)
            elevation = m_walkingTile->getDrawElevation();
        return m_walkOffset - Point(elevation, elevation);
    }
    if(const TilePtr tile = getTile())
        elevation = tile->getDrawElevation();
    return Point(-elevation, -elevation);
}

void Creature::jump(int height, int duration)
{
    // A jump in progress is not interrupted, and the new request is dropped.
    if(!m_jumpOffset.isNull())
        return;
    m_jumpTimer.restart();
    m_jumpHeight = static_cast<float>(height);
    m_jumpDuration = static_cast<float>(duration);
    updateJump();
}

void Creature::updateJump()
{
    const std::int64_t t = m_jumpTimer.ticksElapsed();
    const float height = m_jumpHeight;
    const float duration = m_jumpDuration;
    // A jump without height or time has no arc: it ends at once.
    if(duration <= 0.0f || height == 0.0f || t >= duration) {
        m_jumpOffset = TPoint<float>();
        return;
    }
    // A parabola that is 0 at both ends and reaches the height halfway. Height 40 over 800 ms
    // gives a = -0.00025 and b = 0.2, so at 400 ms it is -40 + 80 = 40.
    const float a = -4.0f * height / (duration * duration);
    const float b = 4.0f * height / duration;
    const double h = static_cast<double>(a) * t * t + static_cast<double>(b) * t;
    const double rounded = std::round(h);
    m_jumpOffset = TPoint<float>(static_cast<float>(h), static_cast<float>(h));

    const int half = static_cast<int>(duration * 0.5f);
    // Rising looks for the moment the height is one pixel greater, falling for one pixel less.
    int sign = t < half ? 1 : (t > half ? -1 : 0);
    std::int64_t next = t;
    for(int i = 1; i <= 2; ++i) {
        const double target = rounded + sign * i;
        // Near the top the next pixel may lie above the peak and have no solution; with the root
        // held at 0 the result is the peak time itself.
        const double disc = std::max(0.0, 4.0 * a * target + static_cast<double>(b) * b);
        // Solves the parabola for the target height, with the sign choosing the rising or falling
        // side. In the example above, the first pixel from time 0 comes after about 5 ms.
        next = static_cast<std::int64_t>(std::round((std::sqrt(disc) * sign - b) / (2.0 * a)));
        if(next > half)
            sign = -1;
        else if(next < half)
            sign = 1;
        // If rounding gives the present moment again, the second round tries a height two pixels
        // away.
        if(next != t)
            break;
    }
    // A moment that already passed (the clock ran past it) is caught up at the next poll.
    const int delay = static_cast<int>(std::max<std::int64_t>(0, next - t));
    CreaturePtr self(this);
    g_dispatcher.scheduleEvent([self] { self->updateJump(); }, delay);
}

void Creature::setOutfitShaderColors(const std::string& list)
{
    // Slots the list does not reach end up as Color::alpha, not with their earlier colour.
    m_outfitShaderFx.colors.fill(Color::alpha);
    std::size_t slot = 0;
    for(std::string item : stdext::split(list, ",")) {
        if(slot >= m_outfitShaderFx.colors.size())
            break;
        // An empty item uses no slot, but a blank or malformed one does and becomes Color::alpha,
        // so later colours keep their places.
        if(item.empty())
            continue;
        const std::size_t first = item.find_first_not_of(" \t");
        const std::size_t last = item.find_last_not_of(" \t");
        item = first == std::string::npos ? std::string() : item.substr(first, last - first + 1);
        if(!item.empty() && item[0] == '#')
            item.erase(0, 1);
        // Characters after the sixth are ignored, so "FF8000CC" gives the same colour as "FF8000".
        const std::optional<Color> color = item.size() >= 6 ? hexColor(item, true) : std::nullopt;
        m_outfitShaderFx.colors[slot++] = color.value_or(Color::alpha);
    }
}

void Creature::setOutfitShaderColorRGB(int index, int r, int g, int b)
{
    if(index >= 0 && index < static_cast<int>(m_outfitShaderFx.colors.size()))
        m_outfitShaderFx.colors[index] = Color(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
}

void Creature::setNameColorHex(const std::string& hex)
{
    // Anything shorter than six characters, such as an empty text, switches the override off.
    if(hex.size() < 6) {
        m_nameColorOverridden = false;
        return;
    }
    // The dereference relies on the non-strict mode, which always returns a colour, and on the
    // length check above.
    m_nameColorOverride = *hexColor(hex, false);
    m_nameColorOverridden = true;
}

namespace {

// The slot takes a copy of the definition; the other slot loses a dynamic aura.
void wearAura(AuraPtr& slot, AuraPtr& other, std::int32_t id)
{
    if(other && other->is_dynamic())
        other = nullptr;
    // Cleared before the lookup, so an id without a definition takes the aura off.
    slot = nullptr;
    if(const AuraPtr definition = g_auras.get_aura_by_id(id))
        slot = definition->clone();
}

}

void Creature::set_bottom_aura_id(std::int32_t id)
{
    wearAura(m_bottomAura, m_topAura, id);
}

void Creature::set_top_aura_id(std::int32_t id)
{
    wearAura(m_topAura, m_bottomAura, id);
}
