// Creature drawing: on the map (draw) and in creature widgets (drawOutfit), both through internalDrawOutfit.

#include "creature.h"

#include <client/appearance/animator.h>
#include <client/appearance/auramanager.h>
#include <client/appearance/lightsink.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/map.h>
#include <client/world/overlaydraw.h>
#include <client/world/shadersource.h>

#include <framework/core/clock.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/painter.h>

#include <algorithm>
#include <cmath>

namespace {

// Draws a creature on the map and in widgets. draw and drawOutfit each put the outfit's shader in
// force through globals, call internalDrawOutfit, and then clear those globals, because the pieces
// drawn in between take no shader argument. internalDrawOutfit works from back to front: bottom
// aura, mount, outfit with its addons and masks, top aura. An item or effect shown in the outfit's
// place takes a separate, shorter path. The walk state and walk phase are read from the creature,
// so drawOutfit overwrites them for a preview and restores them afterwards.
constexpr int tilePixels = 32;
// Items and effects shown as an outfit step through their phases every half second when nothing animates them.
constexpr int outfitThingPhaseMillis = 500;
// The local player always gives off this much light, unless the world is bright and the player above ground.
constexpr int ownMinimumLight = 3;
// The test is strictly greater: a world light of 63 still leaves the player's own light in force,
// 64 does not.
constexpr int brightWorldLight = 63;
// Colours 1 to 215 are accepted for the player's light; 0 or anything higher is replaced by this
// value.
constexpr int lastLightColor = 215;
// Smaller z is higher up, so floors 0 to 7 count as above ground and 8 onwards as below.
constexpr int groundFloor = 7;
// The colour masks of a template layer and the outfit region that colours each, in drawing order.
enum MaskLayer { RedMask = 1, GreenMask = 2, BlueMask = 3, YellowMask = 4 };

// A point scaled and truncated per component.
Point scaled(const Point& point, float scale)
{
    // The cast truncates towards zero, so negative offsets shrink too: -3 at scale 0.5 gives -1,
    // not -2.
    return Point(static_cast<int>(point.x * scale), static_cast<int>(point.y * scale));
}

// The catalogue's appearance, or the empty one for an id outside its category.
ThingType* appearanceOf(int id, ThingCategory category)
{
    // The order of the tests matters: the category is checked before it is used to ask for a
    // count, and a negative id before the cast to an unsigned type would turn it into a huge
    // number.
    if(category > ThingCategoryMissile || id < 0 ||
       static_cast<std::size_t>(id) >= g_things.getThingTypeCount(category))
        return g_things.rawGetNullThingType();
    return g_things.rawGetThingType(static_cast<std::uint16_t>(id), category);
}

// A filled square outline of thickness max(1, 2 × scale), as four strips that do not overlap.
void drawSquare(const Rect& square, float scaleFactor, const Color& color)
{
    if(!square.isValid())
        return;
    // Small scales would truncate the thickness to 0, so it is held at one pixel or more.
    const int t = std::max(1, static_cast<int>(2 * scaleFactor));
    const int x1 = square.left(), y1 = square.top(), x2 = square.right(), y2 = square.bottom();
    // Each strip stops short of the corner where the next begins, so a translucent colour is not
    // blended twice. For a square from 0 to 31 with t = 2, the top covers x 0..29, the right y
    // 0..29, the bottom x 2..31 and the left y 2..31.
    emitOverlayRect(Rect(Point(x1, y1), Point(x2 - t, y1 + t - 1)), color);
    emitOverlayRect(Rect(Point(x2 - t + 1, y1), Point(x2, y2 - t)), color);
    emitOverlayRect(Rect(Point(x1 + t, y2 - t + 1), Point(x2, y2)), color);
    emitOverlayRect(Rect(Point(x1, y1 + t), Point(x1 + t - 1, y2)), color);
}

// The globals a creature draw sets, back to no shader, no effect and scale 1.
void resetOutfitGlobals()
{
    // applyOutfitShader leaves the globals alone for a creature without a shader, so without this
    // reset such a creature would be drawn with the shader of the one before it.
    g_outfitShader = nullptr;
    g_outfitShaderFx = EffectFx();
    g_outfitDrawScale = 1.0f;
}

}

Point Creature::getDisplacement()
{
    // Fixed values for effects and items; drawOutfitThing subtracts them and drawOutfit allows for
    // them when it places the picture.
    if(m_outfit.getCategory() == ThingCategoryEffect)
        return Point(8, 8);
    if(m_outfit.getCategory() == ThingCategoryItem)
        return Point();
    return rawGetThingType()->getDisplacement();
}

int Creature::getExactSize(int, int, int, int, int)
{
    return largestOverShownFrames(&ThingType::getExactSize);
}

int Creature::getMaxHeight(int, int, int, int, int)
{
    return largestOverShownFrames(&ThingType::getMaxHeight);
}

// Measures through a member pointer so that exact size and height share one loop. Patterns of
// addons not worn are skipped, so an unworn addon does not enlarge the result; an appearance
// without layers gives 0.
int Creature::largestOverShownFrames(int (ThingType::*measure)(int, int, int, int, int))
{
    ThingType* type = rawGetThingType();
    const int x = getDirectionPattern(m_direction);
    // A rider is measured in the second z pattern, the mounted pose.
    const int z = m_outfit.getMount() != 0 ? 1 : 0;
    int largest = 0;
    for(int layer = 0; layer < type->getLayers(); ++layer)
        for(int y = 0; y < type->getNumPatternY(); ++y)
            if(showsYPattern(y))
                largest = std::max(largest, (type->*measure)(layer, x, y, z, 0));
    return largest;
}

void Creature::draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView)
{
    if(!canBeSeen())
        return;
    // Without animation the creature is drawn on its square with no step offset and without its
    // squares.
    const Point walk = animate ? m_walkOffset : Point();
    if(animate)
        drawSquares(dest, scaleFactor, walk);

    applyOutfitShader();
    g_outfitDrawScale = m_drawScale;
    // The position correction moves only the outfit; the squares and the light are placed from
    // dest without it.
    const Point corrected = dest + scaled(getPositionCorrection() + walk, scaleFactor);
    // No light sink is passed on, so the appearance's frames add no light here; the creature's
    // light is added once, below.
    internalDrawOutfit(corrected, scaleFactor, animate, animate, m_direction, nullptr, -1);
    resetOutfitGlobals();
    m_footStepDrawn = true;

    if(!lightView)
        return;
    // A copy, so the player's minimum light never changes the value held in m_light.
    Light light = m_light;
    const bool brightAboveGround = getMap()->getLight().intensity > brightWorldLight && m_position.z <= groundFloor;
    if(isLocalPlayer() && !brightAboveGround) {
        // Raises the intensity to at least 3: a light of 0 becomes 3, while one of 6 stays 6.
        light.intensity = static_cast<std::uint8_t>(std::max<int>(ownMinimumLight, light.intensity));
        if(light.color < 1 || light.color > lastLightColor)
            light.color = lastLightColor;
    }
    if(light.intensity == 0)
        return;
    // The source sits in the middle of the square, 16 pixels in from dest, and slides with the
    // step.
    lightView->addLightSource(dest + scaled(walk + Point(tilePixels / 2, tilePixels / 2), scaleFactor), scaleFactor,
                              light);
}

void Creature::applyOutfitShader()
{
    if(!m_outfitShader)
        return;
    g_outfitShader = m_outfitShader;
    g_outfitShaderFx = m_outfitShaderFx;
    // The last slot carries the shader's running time in seconds, so 2500 ms becomes 2.5. It is
    // written to the global copy only, leaving m_outfitShaderFx as it was set.
    g_outfitShaderFx.params[7] = static_cast<float>(m_outfitShaderTimer.ticksElapsed()) / 1000.0f;
}

std::shared_ptr<const CreatureRecolorState> Creature::applyingRecolor(ThingType* type) const
{
    std::shared_ptr<const CreatureRecolorState> state = getRecolor();
    if(!state || !type->supportsRecolor())
        return nullptr;
    // A palette is tied to one look type, so after an outfit change it stays in the slot but no
    // longer applies.
    if(state->isPalette())
        return state->looktype == m_outfit.getId() ? state : nullptr;
    // A ramp fits whatever look type is worn; a coverage of 0 would recolour nothing and counts as
    // no state.
    if(state->isRamp())
        return state->coverage != 0 ? state : nullptr;
    return nullptr;
}

PainterShaderProgramPtr Creature::corruptionShader(const CreatureRecolorState* state) const
{
    const Map* map = getMap();
    if(!map || !map->isCorruptionReady() || !state || !state->outline)
        return nullptr;
    return findShader(ShaderSource::OutfitCorruptedName);
}

void Creature::drawSquares(const Point& dest, float scaleFactor, const Point& walkOffset)
{
    const Point displacement = getDisplacement();
    if(m_showTimedSquare) {
        // A side of 28 with a 2 pixel inset centres the timed square in the 32 pixel tile, leaving
        // the edge to the static square.
        const int side = static_cast<int>(28 * scaleFactor);
        const Point corner = dest + scaled(walkOffset - displacement + Point(2, 2), scaleFactor);
        drawSquare(Rect(corner, Size(side, side)), scaleFactor, m_timedSquareColor);
    }
    if(m_showStaticSquare) {
        const int side = static_cast<int>(tilePixels * scaleFactor);
        const Point corner = dest + scaled(walkOffset - displacement, scaleFactor);
        drawSquare(Rect(corner, Size(side, side)), scaleFactor, m_staticSquareColor);
    }
}

void Creature::internalDrawOutfit(Point dest, float scaleFactor, bool animateWalk, bool animateIdle,
                                  Krc::Direction direction, LightSink* lightView, int phaseOverride)
{
    // Diagonals are already folded into east or west here, so the four straight directions are
    // enough for the aura tests below.
    const int xPattern = getDirectionPattern(direction);
    // Dynamic auras go behind the creature when it faces away, in front when it faces the viewer.
    if(m_bottomAura && m_bottomAura->is_dynamic() && (xPattern == Krc::West || xPattern == Krc::North)) {
        // Facing north or west, a dynamic aura moves to the top slot and is drawn over the outfit;
        // facing east or south it moves back below. Drawing therefore changes the slots, and a
        // widget showing another facing than the map does so too.
        set_top_aura_id(m_bottomAura->get_id());
        m_bottomAura = nullptr;
    } else if(m_topAura && m_topAura->is_dynamic() && (xPattern == Krc::East || xPattern == Krc::South)) {
        set_bottom_aura_id(m_topAura->get_id());
        m_topAura = nullptr;
    }

    const bool creatureLook = m_outfit.getCategory() == ThingCategoryCreature;
    if(creatureLook && m_bottomAura)
        drawAura(m_bottomAura, dest, scaleFactor, animateWalk, xPattern, false);
    // Must follow the bottom aura, which sets the colour to white; from here on the mount and the
    // outfit take the outfit colour.
    emitSetColor(m_outfitColor);

    if(!creatureLook) {
        drawOutfitThing(dest, scaleFactor, animateIdle, lightView);
        emitResetColor();
        return;
    }

    // One load of the slot for the whole draw: a state replaced meanwhile shows from the next draw on.
    const std::shared_ptr<const CreatureRecolorState> recolor = applyingRecolor(rawGetThingType());
    // Uses the recolour state already loaded, so the shader and the frames of one draw agree even
    // if the slot is replaced meanwhile.
    const PainterShaderProgramPtr corruption = corruptionShader(recolor.get());
    const auto [shown, phase] = outfitPhase(animateWalk, animateIdle, phaseOverride);
    int zPattern = 0;
    if(m_outfit.getMount() != 0) {
        ThingType* mount = appearanceOf(m_outfit.getMount(), ThingCategoryCreature);
        // The mount follows the rider's phase, wrapped to its own count: phase 7 on a mount with 3
        // phases shows 1. The max keeps an empty appearance from dividing by zero.
        mount->draw(dest - scaled(mount->getDisplacement(), scaleFactor), scaleFactor, 0, xPattern, 0, 0,
                    phase % std::max(1, mount->getAnimationPhases()), lightView, 0);
        // Shifts only what is drawn after the mount, which has its own displacement.
        dest += scaled(getDisplacement(), scaleFactor);
        // An appearance with a single z pattern has no mounted pose and keeps pattern 0.
        zPattern = shown->getNumPatternZ() >= 2 ? 1 : 0;
    }
    // Applied after the bottom aura and the mount, so the jump lifts the outfit and the top aura
    // only.
    dest -= Point(static_cast<int>(std::round(m_jumpOffset.x * scaleFactor)),
                  static_cast<int>(std::round(m_jumpOffset.y * scaleFactor)));

    const std::pair<int, Color> masks[] = {{YellowMask, m_outfit.getHeadColor()},
                                           {RedMask, m_outfit.getBodyColor()},
                                           {GreenMask, m_outfit.getLegsColor()},
                                           {BlueMask, m_outfit.getFeetColor()}};
    for(int y = 0; y < shown->getNumPatternY(); ++y) {
        if(!showsYPattern(y))
            continue;
        if(corruption) {
            const PainterShaderProgramPtr savedShader = g_outfitShader;
            const EffectFx savedFx = g_outfitShaderFx;
            g_outfitShader = corruption;
            g_outfitShaderFx = EffectFx();
            // Only the base pattern, y = 0, passes the light sink; otherwise each worn addon would
            // add the light again.
            shown->draw(dest, scaleFactor, 0, xPattern, y, zPattern, phase, y == 0 ? lightView : nullptr, m_colorOrder,
                        recolor.get());
            // Restored before the masks, which are thus drawn with the outfit's own shader and
            // effect, not the corruption program.
            g_outfitShader = savedShader;
            g_outfitShaderFx = savedFx;
        } else {
            shown->draw(dest, scaleFactor, 0, xPattern, y, zPattern, phase, y == 0 ? lightView : nullptr, m_colorOrder,
                        recolor.get());
        }
        // The masks multiply the template's colours.
        if(shown->getLayers() > 1)
            shown->drawMasks(dest, scaleFactor, xPattern, y, zPattern, phase, masks);
    }

    if(m_topAura)
        drawAura(m_topAura, dest, scaleFactor, animateWalk, xPattern, true);
    emitResetColor();
}

void Creature::drawAura(AuraPtr& aura, const Point& dest, float scaleFactor, bool animateWalk, int xPattern, bool top)
{
    // Auras keep their own colours whatever the outfit colour is; the caller sets or resets the
    // colour afterwards.
    emitSetColor(Color::white);
    ThingType* type = appearanceOf(aura->get_looktype(), ThingCategoryCreature);
    int phase = 0;
    if(type->isAnimateAlways()) {
        const AnimatorPtr animator = top ? nullptr : getAnimator();
        const int phases = type->getAnimationPhases();
        // The frame speed is the length of a whole cycle in ms: 1000 over 4 phases gives 250 each,
        // and at 1600 ms the phase is 600 / 250 = 2. A speed below the phase count gives 0 here,
        // and the aura then stays at phase 0 instead of dividing by zero.
        const int perPhase = phases > 0 ? aura->get_frame_speed() / phases : 0;
        if(animator)
            phase = animator->getPhase();
        else if(perPhase > 0)
            phase = static_cast<int>(g_clock.millis() % (static_cast<std::int64_t>(phases) * perPhase) / perPhase);
    } else if(animateWalk) {
        phase = m_walkAnimationPhase;
    }
    const int lookType = m_outfit.getId();
    const auto direction = static_cast<std::uint8_t>(xPattern);
    const Point offset(aura->get_x_offset(lookType, direction), aura->get_y_offset(lookType, direction));
    type->draw(dest + offset, scaleFactor, 0, xPattern, 0, 0, phase, nullptr, aura->get_color_order());
}

void Creature::drawOutfitThing(const Point& dest, float scaleFactor, bool animateIdle, LightSink* lightView)
{
    const ThingCategory category = m_outfit.getCategory();
    ThingType* type = appearanceOf(m_outfit.getAuxId(), category);
    const int phases = type->getAnimationPhases();
    const AnimatorPtr animator = type->getAnimator();
    const std::int64_t now = g_clock.millis();
    int phase = 0;
    if(category == ThingCategoryEffect) {
        // Longer effects skip their first and last phase, running from 1 to phases - 2. With 8
        // phases and no animator, 4200 ms gives 4200 % 3000 / 500 = 2, so phase 3; an animator at
        // phase 7 would reach 8 and is capped at 6.
        if(phases <= 3)
            phase = 1;
        else if(!animateIdle)
            phase = phases - 2;
        else
            phase = std::min(1 + (animator ? animator->getPhase()
                                           : static_cast<int>(now % ((phases - 2) * outfitThingPhaseMillis) /
                                                              outfitThingPhaseMillis)),
                             phases - 2);
    } else if(phases > 1) {
        // Items use all their phases and rest on the last one when not animated.
        if(!animateIdle)
            phase = phases - 1;
        else
            phase = animator ? animator->getPhase()
                             : static_cast<int>(now % (phases * outfitThingPhaseMillis) / outfitThingPhaseMillis);
    }
    type->draw(dest - scaled(getDisplacement(), scaleFactor), scaleFactor, 0, 0, 0, 0, phase, lightView, m_colorOrder);
}

std::pair<ThingType*, int> Creature::outfitPhase(bool animateWalk, bool animateIdle, int phaseOverride)
{
    ThingType* type = rawGetThingType();
    const FrameGroupKind kind = type->getFrameGroupKind();
    ThingType* walkingGroup = type->getWalkingGroup().get();
    const std::int64_t now = g_clock.millis();
    const auto phasesOf = [](ThingType* t) { return std::max(1, t->getAnimationPhases()); };

    const auto frameAnimationPhase = [&] {
        const FrameAnimation& animation = type->getFrameAnimation();
        // Asynchronous and finite animations count from the creature's own start time, so a
        // limited number of loops begins at its first frame. The others use the shared clock and
        // run in step across creatures.
        const std::int64_t t = animation.async || animation.loopCount > 0 ? now - m_idleAnimationStart : now;
        // A start time ahead of the clock is held at 0, since a negative time would become huge as
        // an unsigned number.
        return static_cast<int>(animation.phase(static_cast<std::uint64_t>(std::max<std::int64_t>(0, t))));
    };
    // Appearances that always animate run on their own clock while the creature stands.
    const auto alwaysAnimatePhase = [&](int phase) {
        if(!type->isAnimateAlways() || !animateIdle)
            return phase;
        if(const AnimatorPtr animator = getAnimator())
            return animator->getPhase();
        // Without frame durations a cycle takes about a second: 4 phases last 250 ms each, so 1600
        // ms gives 6 % 4 = 2.
        if(type->getFrameAnimation().durations.empty()) {
            const int n = phasesOf(type);
            return static_cast<int>(now / std::max(1, 1000 / n) % n);
        }
        return static_cast<int>(type->getFrameAnimation().phase(static_cast<std::uint64_t>(now)));
    };

    ThingType* shown = type;
    int phase = 0;
    if(m_walking && animateWalk) {
        // A separate walking group replaces the standing frames during a step, and the phase is
        // wrapped to that group's count.
        if(walkingGroup) {
            shown = walkingGroup;
            phase = m_walkAnimationPhase % phasesOf(walkingGroup);
        } else {
            phase = m_walkAnimationPhase;
        }
        // An always-animating default group keeps to its clock even during a step; an idle group
        // with no walking group goes on with its idle animation while it slides.
        if(kind == FrameGroupDefault)
            phase = alwaysAnimatePhase(phase);
        else if(!walkingGroup && kind == FrameGroupIdle)
            phase = animateIdle ? frameAnimationPhase() : 0;
    } else if(kind == FrameGroupDefault) {
        phase = alwaysAnimatePhase(!m_walking && animateWalk ? m_walkAnimationPhase : 0);
    } else if(kind == FrameGroupIdle && animateIdle) {
        phase = frameAnimationPhase();
    } else {
        return {type, phaseOverride >= 0 ? phaseOverride % phasesOf(type) : 0};
    }
    // An override wins over every phase chosen above, but wraps to the appearance actually shown,
    // which may be the walking group.
    if(phaseOverride >= 0)
        phase = phaseOverride % phasesOf(shown);
    return {shown, phase};
}

void Creature::drawOutfit(const Rect& rect, bool resize, Krc::Direction direction, bool previewWalking, int walkPhase,
                          bool fullSize, float sizeFactor, float /*pointAdjust*/, bool /*direct*/, bool animateIdle,
                          int phaseOverride)
{
    int size = m_outfit.getCategory() == ThingCategoryCreature
                   ? getExactSize(0, 0, 0, 0, 0)
                   : appearanceOf(m_outfit.getAuxId(), m_outfit.getCategory())->getExactSize(0, 0, 0, 0, 0);
    // Replaces the measured size by the whole tile area: a look 2 tiles wide and 1 high counts as
    // 64 pixels.
    if(fullSize)
        size = tilePixels * std::max(rawGetThingType()->getWidth(), rawGetThingType()->getHeight());
    // Keeps small outfits small: at factor 1 a 48 pixel outfit counts as 64, so a rectangle 128
    // wide draws it at scale 2 instead of about 2.67.
    if(!resize)
        size = std::max(static_cast<int>(size * sizeFactor), static_cast<int>(sizeFactor * 64));
    // Nothing to fit: an empty appearance, or a size factor that leaves no room.
    if(size <= 0)
        return;

    // The same creature may be in the middle of a step on the map, so both values must be put back
    // before returning. The early return above comes before either is changed.
    const bool savedWalking = m_walking;
    const int savedWalkPhase = m_walkAnimationPhase;
    if(phaseOverride >= 0)
        m_walking = previewWalking;
    if(previewWalking) {
        m_walking = true;
        m_walkAnimationPhase = walkPhase;
    }

    // Unlike draw, this does not put m_drawScale in force: the rectangle alone sets the size.
    applyOutfitShader();
    // The outfit is scaled into the rectangle; there are no frame buffers to draw it into at its own size.
    const float scale = static_cast<float>(rect.width()) / static_cast<float>(size);
    // Places the bottom-right tile in the rectangle's corner and makes up for the displacement: at
    // scale 2 with a displacement of (8, 8), dest lies (32 - 8) × 2 = 48 pixels left of and above
    // that corner.
    const Point dest = rect.bottomRight() - scaled(Point(tilePixels, tilePixels) - getDisplacement(), scale);
    internalDrawOutfit(dest, scale, previewWalking, animateIdle, direction, nullptr, phaseOverride);

    resetOutfitGlobals();
    m_walking = savedWalking;
    m_walkAnimationPhase = savedWalkPhase;
}
