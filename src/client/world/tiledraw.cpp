#include "tile.h"

#include <client/appearance/lightsink.h>
#include <client/world/creature.h>
#include <client/world/effect.h>
#include <client/world/item.h>
#include <client/world/map.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/graphics/drawemit.h>

#include <algorithm>
#include <array>

int Tile::s_drawPass = 0;

namespace {

constexpr int tilePixels = 32;
constexpr int maxElevation = 24;
constexpr int groundPriority = 0;
constexpr int borderPriority = 1;
constexpr int bottomPriority = 2;
constexpr int topPriority = 3;
constexpr int creaturePriority = 4;
constexpr int commonPriority = 5;
// Large grounds are told apart by this minimap colour value.
constexpr std::uint16_t largeGroundColor = 86;
// Raised effects play this many unscaled pixels higher.
constexpr int raisedEffectLift = 15;

// The first zone of this list that a tile has and the map shows tints its ground.
constexpr std::array<tileflags_t, 5> zoneOrder = {0x40, 0x01, 0x04, 0x10, 0x08};

// Effect ids drawn higher than the tile (inclusive ranges).
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 5> raisedEffects = {
    {{178, 178}, {180, 180}, {372, 400}, {657, 678}, {928, 928}}};

// The light a translucent floor above lets through onto a tile.
constexpr Light translucentLight{1, 215};

bool isRaisedEffect(std::uint32_t id)
{
    return std::any_of(raisedEffects.begin(), raisedEffects.end(),
                       [id](const auto& range) { return id >= range.first && id <= range.second; });
}

int scaled(int pixels, float scale)
{
    return static_cast<int>(static_cast<float>(pixels) * scale);
}

Point screenOffset(int dx, int dy, float scale)
{
    return Point(scaled(dx * tilePixels, scale), scaled(dy * tilePixels, scale));
}

bool isLargeGround(const ThingType* type, int priority)
{
    return priority == groundPriority && type->getWidth() > 1 && type->getHeight() > 1 &&
           type->hasAttr(ThingAttrMinimapColor) &&
           type->getAttr<std::uint16_t>(ThingAttrMinimapColor) == largeGroundColor;
}

int raisedElevation(int elevation, const ThingType* type)
{
    return std::min(elevation + type->getElevation(), maxElevation);
}

// Things that stop a creature's pre-draw and that a redraw over a creature starts from.
bool isTall(const ThingType* type)
{
    return type->isTall();
}

bool isLyingCorpse(const ThingType* type)
{
    return type->isLyingCorpse();
}

// Visits the bottom of a stack as the bottom pass draws it: the grounds, ground borders and on-bottom things from
// the first up, then the common items from the top down. fn(thing, appearance, priority) returns false to end the
// walk; it never sees a creature. Each thing's appearance is looked up once.
template <typename Stack, typename Fn> void walkBottomStack(const Stack& stack, Fn&& fn)
{
    const std::size_t count = stack.size();
    std::size_t i = 0;
    for(; i < count; ++i) {
        Thing* thing = stack[i].get();
        ThingType* type = thing->appearance();
        const int priority = thing->stackPriorityOf(type);
        if(priority > bottomPriority)
            break;
        if(!fn(thing, type, priority))
            return;
    }
    for(std::size_t j = count; j-- > i;) {
        Thing* thing = stack[j].get();
        ThingType* type = thing->appearance();
        if(thing->stackPriorityOf(type) != commonPriority || !fn(thing, type, commonPriority))
            return;
    }
}

int floorDiv(int a, int b)
{
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

int ceilDiv(int a, int b)
{
    return -floorDiv(-a, b);
}

// The same walk from what the ground pass learnt of the stack: the bottom from index from up to bottomEnd, then
// commons common items from the top down.
template <typename Stack, typename Fn>
void walkKnownBottomStack(const Stack& stack, std::size_t from, std::size_t bottomEnd, std::size_t commons, Fn&& fn)
{
    for(std::size_t i = from; i < bottomEnd; ++i) {
        Thing* thing = stack[i].get();
        ThingType* type = thing->appearance();
        // At most 2: no creature's 4 to tell apart.
        if(!fn(thing, type, type->getStackPriority()))
            return;
    }
    for(std::size_t j = stack.size(); commons > 0; --commons) {
        Thing* thing = stack[--j].get();
        if(!fn(thing, thing->appearance(), commonPriority))
            return;
    }
}

}

template <typename Fn> void Tile::walkBottom(int& elevation, Fn&& fn)
{
    if(m_groundPass != s_drawPass || (m_known & StackKnown) == 0) {
        walkBottomStack(m_things, fn);
        return;
    }
    // The walk raises the elevation by every ground and border it passes, each capped; the leading ones add up to
    // the ground elevation.
    if(m_leadingGrounds != 0)
        elevation = std::min(elevation + m_groundElevation, maxElevation);
    walkKnownBottomStack(m_things, m_leadingGrounds, m_bottomEnd, m_topCommons, fn);
}

void Tile::drawElevated(Thing* thing, const Point& dest, int elevation, float scale, LightSink* lightView)
{
    const int lift = scaled(elevation, scale);
    thing->draw(dest - Point(lift, lift), scale, true, lightView);
}

Tile* Tile::neighbour(int dx, int dy) const
{
    return getMap()->getTile(Position(m_position.x + dx, m_position.y + dy, m_position.z)).get();
}

void Tile::learnStack()
{
    int width = 0;
    int height = 0;
    std::uint8_t traits = 0;
    std::size_t grounds = 0;
    bool bottomSeen = false;
    bool groundAfterBottom = false;
    const std::size_t count = m_things.size();
    std::size_t bottomEnd = count;
    std::size_t topCommons = 0;
    for(std::size_t i = 0; i < count; ++i) {
        Thing* thing = m_things[i].get();
        const ThingType* type = thing->appearance();
        if(isLyingCorpse(type)) {
            width = std::max(width, type->getWidth() - 1);
            height = std::max(height, type->getHeight() - 1);
        }
        if(thing->mayBeCreature())
            traits |= MayHoldCreature;
        // A creature's 4 ends the bottom as any priority above on-bottom does.
        const int priority = priorityAt(i);
        if(bottomEnd == count) {
            if(priority <= borderPriority) {
                ++grounds;
                groundAfterBottom = groundAfterBottom || bottomSeen;
                if(isLargeGround(type, priority))
                    traits |= HoldsLargeGround;
                continue;
            }
            if(priority == bottomPriority) {
                bottomSeen = true;
                continue;
            }
            bottomEnd = i;
        }
        if(priority == topPriority)
            traits |= HoldsTop;
        topCommons = priority == commonPriority ? topCommons + 1 : 0;
    }
    // Grounds and borders behind an on-bottom thing leave the bottom walk to start from the first thing.
    m_leadingGrounds = groundAfterBottom ? 0 : static_cast<std::uint8_t>(grounds);
    m_bottomEnd = static_cast<std::uint8_t>(bottomEnd);
    m_topCommons = static_cast<std::uint8_t>(topCommons);
    m_stackTraits = traits | bottomCover();
    m_corpseWidth = static_cast<std::uint8_t>(width);
    m_corpseHeight = static_cast<std::uint8_t>(height);
    m_known |= StackKnown;
}

void Tile::calculateCorpseCorrection()
{
    m_corpseCorrection = 0;
    knowStack();
    for(int dx = -m_corpseWidth; dx <= 0; ++dx)
        for(int dy = -m_corpseHeight; dy <= 0; ++dy)
            if(dx != 0 || dy != 0)
                if(Tile* covered = neighbour(dx, dy))
                    ++covered->m_corpseCorrection;
}

void Tile::drawGround(const Point& dest, float scale, LightSink* lightView)
{
    knowStack();
    m_groundPass = s_drawPass;
    m_topPassCount = 0;
    m_southEastReachX = m_southEastReachY = 0;
    int elevation = 0;
    for(std::size_t i = 0, end = m_bottomEnd; i < end; ++i) {
        const int priority = priorityAt(i);
        if(priority == bottomPriority)
            continue;
        Thing* thing = m_things[i].get();
        drawGroundThing(thing, priority, dest, elevation, scale, lightView);
        elevation = raisedElevation(elevation, thing->appearance());
    }
    m_drawElevation = static_cast<std::uint8_t>(elevation);
    m_groundElevation = m_drawElevation;
}

void Tile::drawGroundThing(Thing* thing, int priority, const Point& dest, int elevation, float scale,
                           LightSink* lightView)
{
    const auto zone = priority == groundPriority && Map::showZones()
                          ? std::find_if(zoneOrder.begin(), zoneOrder.end(),
                                         [this](tileflags_t flag) { return hasFlag(flag) && Map::showZone(flag); })
                          : zoneOrder.end();
    if(zone == zoneOrder.end()) {
        drawElevated(thing, dest, elevation, scale, lightView);
        return;
    }
    Color tint = Map::getZoneColor(*zone);
    tint.setAlpha(tint.aF() * Map::getZoneOpacity());
    emitSetColor(tint);
    // An item draws in its own colour; the tint reaches the ground as its colour override for this draw.
    Item* ground = thing->isItem() ? static_cast<Item*>(thing) : nullptr;
    const Color own = ground ? ground->getColorOverride() : Color::alpha;
    if(ground)
        ground->setColorOverride(tint);
    drawElevated(thing, dest, elevation, scale, lightView);
    if(ground)
        ground->setColorOverride(own);
    emitResetColor();
}

void Tile::drawLargeGrounds(const Point& dest, float scale, LightSink* lightView)
{
    knowStack();
    if((m_stackTraits & HoldsLargeGround) == 0)
        return;
    for(std::size_t i = 0; i < m_things.size() && priorityAt(i) <= bottomPriority; ++i) {
        Thing* thing = m_things[i].get();
        if(isLargeGround(thing->appearance(), priorityAt(i)))
            drawElevated(thing, dest, m_drawElevation, scale, lightView);
    }
}

void Tile::drawBottom(const Point& dest, float scale, LightSink* lightView)
{
    m_bottomPass = s_drawPass;
    const int pass = s_drawPass;
    int corpseWidth = 0;
    int corpseHeight = 0;
    int elevation = m_drawElevation;
    walkBottom(elevation, [&](Thing* thing, const ThingType* type, int priority) {
        // Grounds and borders were drawn by the ground pass; their elevation counts again here.
        if(priority != groundPriority && priority != borderPriority && thing->getDrawPass() != pass) {
            drawElevated(thing, dest, elevation, scale, lightView);
            thing->setDrawPass(pass);
        }
        if(priority == commonPriority) {
            if(isLyingCorpse(type)) {
                corpseWidth = std::max(corpseWidth, type->getWidth() - 1);
                corpseHeight = std::max(corpseHeight, type->getHeight() - 1);
            }
            if(thing->isNamedItem())
                noteSouthEastReach(static_cast<Item*>(thing)->getSECorrectionReach());
        }
        elevation = raisedElevation(elevation, type);
        return true;
    });
    m_drawElevation = static_cast<std::uint8_t>(elevation);

    // The creatures and on-top things of the squares this tile's corpse covers go over the corpse.
    for(int dx = -corpseWidth; dx <= 0; ++dx) {
        for(int dy = -corpseHeight; dy <= 0; ++dy) {
            if(dx == 0 && dy == 0)
                continue;
            if(Tile* covered = neighbour(dx, dy)) {
                const Point at = dest + screenOffset(dx, dy, scale);
                covered->drawCreatures(at, scale, lightView);
                covered->drawTop(at, scale, lightView);
            }
        }
    }

    // Items of north-west neighbours shifted into this square go over this tile's bottom.
    if(m_southEastReachX != 0 || m_southEastReachY != 0) {
        for(int dx = -m_southEastReachX; dx <= 0; ++dx) {
            for(int dy = -m_southEastReachY; dy <= 0; ++dy) {
                if(dx == 0 && dy == 0)
                    continue;
                if(Tile* source = neighbour(dx, dy))
                    source->drawOffsetItems(dest + screenOffset(dx, dy, scale), scale, -dx, -dy, lightView);
            }
        }
    }

    if(hasFlag(TranslucentLightFlag) && lightView) {
        const int half = scaled(tilePixels / 2, scale);
        lightView->addLightSource(dest + Point(half, half), scale, translucentLight);
    }
}

bool Tile::skipPassesOverGrounds(LightSink* lightView, bool largeGrounds)
{
    // The bottom walk would visit no thing past the leading grounds; no creature, effect or on-top thing for the
    // top pass; no large ground; no item of a neighbour shifted in, no light below a translucent floor.
    if(m_groundPass != s_drawPass || (m_known & StackKnown) == 0 || m_leadingGrounds < m_bottomEnd ||
       m_topCommons != 0 || (m_stackTraits & (HoldsTop | MayHoldCreature)) != 0 ||
       (largeGrounds && (m_stackTraits & HoldsLargeGround) != 0) || m_southEastReachX != 0 || m_southEastReachY != 0 ||
       !m_walkingCreatures.empty() || !m_effects.empty() || (lightView && hasFlag(TranslucentLightFlag)))
        return false;
    // What drawBottom and drawTop would have left.
    m_bottomPass = s_drawPass;
    if(m_leadingGrounds != 0)
        m_drawElevation = static_cast<std::uint8_t>(std::min(m_drawElevation + m_groundElevation, maxElevation));
    ++m_topPassCount;
    return true;
}

void Tile::noteSouthEastReach(const Point& reach)
{
    if(reach.x <= 0 && reach.y <= 0)
        return;
    if(Tile* reached = neighbour(reach.x, reach.y)) {
        reached->m_southEastReachX = static_cast<std::uint8_t>(std::max<int>(reached->m_southEastReachX, reach.x));
        reached->m_southEastReachY = static_cast<std::uint8_t>(std::max<int>(reached->m_southEastReachY, reach.y));
    }
}

void Tile::drawTop(const Point& dest, float scale, LightSink* lightView)
{
    const std::uint8_t earlier = m_topPassCount++;
    // A tile that south-east corpses cover shows its creatures and effects from the last of their bottom passes.
    if(earlier >= m_corpseCorrection) {
        drawCreaturesOf(dest, scale, lightView, m_corpseCorrection != 0);

        const int lift = scaled(m_drawElevation, scale);
        const std::size_t looked =
            std::min(m_effects.size(), static_cast<std::size_t>(std::max(g_adaptiveRenderer.effectsLimit(), 0)));
        for(std::size_t i = 0; i < looked; ++i)
            if(!isRaisedEffect(m_effects[i]->getId()))
                drawElevated(m_effects[i].get(), dest, m_drawElevation, scale, lightView);
        for(std::size_t i = 0; i < looked; ++i)
            if(isRaisedEffect(m_effects[i]->getId()))
                m_effects[i]->draw(Point(dest.x - lift, dest.y - raisedEffectLift - lift), scale, true, lightView);
    }
    knowFacts();
    for(std::size_t i = 0; i < m_things.size(); ++i)
        if(priorityAt(i) == topPriority)
            m_things[i]->draw(dest, scale, true, lightView);
}

void Tile::drawCreatures(const Point& dest, float scale, LightSink* lightView)
{
    if(m_topPassCount < m_corpseCorrection)
        return;
    drawCreaturesOf(dest, scale, lightView, true);
}

void Tile::drawCreaturesOf(const Point& dest, float scale, LightSink* lightView, bool redraw)
{
    const int elevation = m_drawElevation;
    for(const CreaturePtr& creature : m_walkingCreatures) {
        const Position& at = creature->getPosition();
        const Point offset((at.x - m_position.x) * tilePixels - elevation,
                           (at.y - m_position.y) * tilePixels - elevation);
        const Point point = dest + Point(scaled(offset.x, scale), scaled(offset.y, scale));
        drawCreatureDepthOrdered(creature.get(), point, dest, offset, scale, lightView, redraw);
    }
    knowFacts();
    const Point offset(-elevation, -elevation);
    const Point point = dest + Point(scaled(offset.x, scale), scaled(offset.y, scale));
    const bool oddCreatures = (m_known & OddCreatures) != 0;
    for(std::size_t i = m_things.size(); i-- > 0;) {
        Thing* thing = m_things[i].get();
        if(oddCreatures ? !thing->mayBeCreature() || !thing->isCreature() : priorityAt(i) != creaturePriority)
            continue;
        auto* creature = static_cast<Creature*>(thing);
        if(!creature->isWalking())
            drawCreatureDepthOrdered(creature, point, dest, offset, scale, lightView, redraw);
    }
}

void Tile::drawOffsetItems(const Point& dest, float scale, int needX, int needY, LightSink* lightView)
{
    knowFacts();
    for(std::size_t i = m_things.size(); i-- > 0 && priorityAt(i) == commonPriority;) {
        Thing* thing = m_things[i].get();
        if(!thing->isItem())
            continue;
        const Point reach = static_cast<Item*>(thing)->getSECorrectionReach();
        if((reach.x > 0 || reach.y > 0) && reach.x >= needX && reach.y >= needY)
            drawElevated(thing, dest, m_drawElevation, scale, lightView);
    }
}

void Tile::drawCreatureDepthOrdered(Creature* creature, const Point& point, const Point& tileDest, const Point& offset,
                                    float scale, LightSink* lightView, bool redraw)
{
    if(creature->isInvisible() && !creature->isPlayer())
        return;
    const bool drawnBefore = creature->getDrawPass() == s_drawPass;
    if(drawnBefore && !redraw)
        return;
    creature->setDrawPass(s_drawPass);
    // A creature drawn again in the same map draw adds no second light.
    LightSink* light = drawnBefore ? nullptr : lightView;

    const Point overflow = creature->getDrawOverflow();
    const Point walk = creature->getWalkOffset();
    const int dx = walk.x + offset.x + overflow.x;
    const int dy = walk.y + offset.y + overflow.y;
    if(dx <= 0 && dy <= 0) {
        creature->draw(point, scale, true, light);
        return;
    }

    const Size box = creature->getDrawBoxSize();
    const int minX = floorDiv(dx + tilePixels - box.width(), tilePixels);
    const int maxX = dx > 0 ? ceilDiv(dx, tilePixels) : 0;
    const int minY = floorDiv(dy + tilePixels - box.height(), tilePixels);
    const int maxY = dy > 0 ? ceilDiv(dy, tilePixels) : 0;
    // A picture that ends exactly on a row boundary stands in its last row itself: the tall things of that row
    // are not drawn over it.
    const bool aligned = dy > 0 ? dy % tilePixels == 0 : true;
    if(minX + minY > maxX + maxY) {
        creature->draw(point, scale, true, light);
        return;
    }

    std::array<Tile*, MaxOccluders> occluders{};
    int occluderCount = 0;
    for(int k = minX + minY; k <= maxX + maxY; ++k) {
        for(int y = maxY; y >= minY; --y) {
            const int x = k - y;
            if(x < minX || x > maxX || (x == 0 && y == 0))
                continue;
            Tile* other = neighbour(x, y);
            if(!other || other->m_groundPass != s_drawPass)
                continue;
            if(other->m_bottomPass == s_drawPass) {
                if(y == maxY && occluderCount < MaxOccluders && !aligned)
                    occluders[occluderCount++] = other;
            } else if(!drawnBefore) {
                other->preDrawUnder(tileDest + screenOffset(x, y, scale), scale, lightView);
            }
        }
    }

    creature->draw(point, scale, true, light);

    for(int i = 0; i < occluderCount; ++i) {
        Tile* other = occluders[i];
        const Position& at = other->m_position;
        other->redrawOccluders(tileDest + screenOffset(at.x - m_position.x, at.y - m_position.y, scale), scale);
    }
}

void Tile::preDrawUnder(const Point& dest, float scale, LightSink* lightView)
{
    int elevation = m_groundElevation;
    walkBottom(elevation, [&](Thing* thing, const ThingType* type, int priority) {
        if(priority == groundPriority || priority == borderPriority) {
            elevation = raisedElevation(elevation, type);
            return true;
        }
        if(isTall(type))
            return false;
        if(thing->getDrawPass() != s_drawPass) {
            drawElevated(thing, dest, elevation, scale, lightView);
            thing->setDrawPass(s_drawPass);
        }
        elevation = raisedElevation(elevation, type);
        return true;
    });
}

void Tile::redrawOccluders(const Point& dest, float scale)
{
    int elevation = m_groundElevation;
    bool started = false;
    walkBottom(elevation, [&](Thing* thing, const ThingType* type, int priority) {
        if(priority != groundPriority && priority != borderPriority) {
            started = started || isTall(type);
            if(started)
                drawElevated(thing, dest, elevation, scale, nullptr);
        }
        elevation = raisedElevation(elevation, type);
        return true;
    });
}
