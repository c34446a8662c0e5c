/*
 * Keeps a tile's stack in order as things come and go, and answers questions about it by walking
 * the entries from the bottom up. An addition or removal on the stack first brings the four-bit
 * facts up to date, then changes the stack, drops the drawing summary and tells the map if it had
 * cached path facts. The thing is notified only after the lists have changed, and translucency is
 * looked at last, because that step may write a flag on the tile below. The queries read the
 * things themselves rather than the facts, so they hold whatever state the facts are in.
 */
#include "tile.h"

#include <client/appearance/protocolsettings.h>
#include <client/world/creature.h>
#include <client/world/effect.h>
#include <client/world/item.h>
#include <client/world/map.h>

#include <algorithm>

namespace {

// Attribute numbers that only the tile reads.
constexpr std::uint8_t attrHookEast = 19;
constexpr std::uint8_t attrBlocksUse = 11;
constexpr std::uint8_t attrNotWalkable = 12;
constexpr std::uint8_t attrBlocksLook = 14;
constexpr std::uint8_t attrNotPathable = 15;
constexpr std::uint8_t attrDontHide = 22;
constexpr std::uint8_t attrLightThrough = 29;

// Creatures keep arrival order within their group from this protocol version on.
constexpr int creaturesAppendProtocol = 853;
constexpr int automaticPlacement = 255;
constexpr int appendPlacement = -2;
constexpr int creaturePriority = 4;
// The comparison is strict: a step at 0.74 still counts for the square being left, one at 0.75 no
// longer does.
constexpr float stepStillLeaving = 0.75f;

// Grounds, ground borders, on-bottom and on-top things.
bool isLayered(Thing* thing)
{
    return thing->isGround() || thing->isGroundBorder() || thing->isOnBottom() || thing->isOnTop();
}

bool isCommon(Thing* thing)
{
    return !isLayered(thing) && !thing->isCreature();
}

// Only effects name their appearance in the effect category.
bool isEffect(const Thing* thing)
{
    return thing->appearanceCategory() == ThingCategoryEffect;
}

// The cast is unchecked, so callers must have seen isCreature() return true first.
CreaturePtr asCreature(const ThingPtr& thing)
{
    return CreaturePtr(static_cast<Creature*>(thing.get()));
}

// Appends to a capped list, dropping the oldest entry when it is full.
template <typename T> void appendCapped(Tile::List<T>& list, const T& value)
{
    // Making room before the push keeps the count at 255 or less, the most its byte can hold.
    if(list.size() >= Tile::MaxListEntries)
        list.erase(list.begin());
    list.push_back(value);
}

}

Tile::Tile(const Position& position) : m_position(position) {}

Tile::~Tile() = default;

Map* Tile::getMap() const
{
    // A tile that was never given a map works on the global one.
    return m_map ? m_map : &g_map;
}

bool Tile::isOddCreature(Thing* thing, unsigned facts)
{
    // The stored priority settles the common case without asking the thing; the two questions to
    // the thing follow only when that priority is not a creature's.
    return (facts & PriorityFacts) != creaturePriority && thing->mayBeCreature() && thing->isCreature();
}

void Tile::readFacts(std::uint32_t stamp)
{
    // Starting from FactsKnown alone also drops StackKnown and a stale OddCreatures, so the
    // drawing summary is learned again from the new facts.
    std::uint8_t known = FactsKnown;
    for(std::size_t i = 0; i < m_things.size(); ++i) {
        Thing* thing = m_things[i].get();
        const unsigned facts = factsOf(thing, thing->appearance());
        m_things.setFacts(i, facts);
        if(isOddCreature(thing, facts))
            known |= OddCreatures;
    }
    // An empty stack that never had an entry has no block to hold the stamp. Its first entry then
    // sits beside stamp 0, and the next knowFacts with another stamp reads the facts once more.
    m_things.setStamp(stamp);
    m_known = known;
}

int Tile::automaticIndex(int priority, bool append) const
{
    // Priorities below the creatures' are appended whatever the caller asks; those above go before
    // their equals unless append is set.
    append = append || priority < creaturePriority ||
             (priority == creaturePriority && g_protocolSettings.getProtocolVersion() > creaturesAppendProtocol);
    // Appended after the things of its priority, else before them: the first thing at or above the bound.
    const int bound = append ? priority + 1 : priority;
    // With priorities 0, 2, 4, 4, 5 in the stack, a new 4 that is appended has bound 5 and gets
    // index 4; not appended, it has bound 4 and gets index 2. The walk stops at the first entry
    // that reaches the bound, so entries placed out of order by an explicit index can end it
    // early.
    const std::size_t count = m_things.size();
    std::size_t index = 0;
    while(index < count && priorityAt(index) < bound)
        ++index;
    return static_cast<int>(index);
}

void Tile::addThing(const ThingPtr& thing, int index)
{
    if(!thing)
        return;
    // The appearance read here serves to the end unless something changes appearances on the way.
    const std::uint32_t stamp = Thing::appearanceStamp();
    const ThingType* type = thing->appearance();
    if(isEffect(thing.get())) {
        appendCapped(m_effects, EffectPtr(static_cast<Effect*>(thing.get())));
    } else {
        // The facts must be current before the insertion: automaticIndex reads the priorities from
        // them, and the insertion shifts them along with the entries.
        knowFacts(stamp);
        const unsigned facts = factsOf(thing.get(), type);
        const int count = static_cast<int>(m_things.size());
        if(index < 0 || index == automaticPlacement)
            index = automaticIndex(static_cast<int>(facts & PriorityFacts), index == appendPlacement);
        else
            index = std::min(index, count);
        // An explicit index past the end was cut to the count above, so index 7 on a stack of
        // three becomes 3, as insert requires.
        m_things.insert(static_cast<std::size_t>(index), thing, facts);
        // Only the summary is lost. The facts stay known because insert moved the old ones and
        // stored the new one.
        m_known &= ~StackKnown;
        if(isOddCreature(thing.get(), facts))
            m_known |= OddCreatures;
        invalidatePathFacts();
        // The eleventh entry exists only until this call. The argument is a reference into the
        // stack itself, which removeThing allows for.
        if(m_things.size() > static_cast<std::size_t>(MaxThings))
            removeThing(m_things[MaxThings]);
    }
    thing->setPosition(m_position);
    thing->onAppear();
    // The notifications may have changed appearances, and then the type read at the start no
    // longer serves.
    if(Thing::appearanceStamp() != stamp)
        type = thing->appearance();
    if(type->hasAttr(ThingAttrTranslucent))
        checkTranslucentLight();
}

void Tile::placeFirstThing(const ThingPtr& thing)
{
    // Its facts are read when first needed.
    m_things.insert(m_things.size(), thing, 0);
    // With FactsKnown cleared, the zero passed as facts above is never relied on: the next
    // knowFacts replaces it.
    m_known = 0;
    thing->setPosition(m_position);
    thing->onAppear();
}

bool Tile::removeThing(const ThingPtr& thing)
{
    if(!thing)
        return false;
    // The entry taken out keeps the thing alive until its notifications are done, when the tile held the last
    // reference (or the argument was the entry itself).
    Thing* const target = thing.get();
    ThingPtr entry;
    // The facts of the entry tell its translucency while no appearance changes.
    unsigned facts = 0;
    // Tells an entry whose facts are 0 from a thing that was not found or is an effect, for which
    // no facts were read.
    bool factsHeld = false;
    const std::uint32_t stamp = Thing::appearanceStamp();
    if(isEffect(target)) {
        const auto it = std::find(m_effects.begin(), m_effects.end(), thing);
        if(it != m_effects.end()) {
            entry = std::move(*it);
            m_effects.erase(it);
        }
    } else {
        knowFacts(stamp);
        const auto it = std::find(m_things.begin(), m_things.end(), thing);
        if(it != m_things.end()) {
            const auto index = static_cast<std::size_t>(it - m_things.begin());
            facts = m_things.factsAt(index);
            factsHeld = true;
            // The argument must not be read after this line. If it referred to this slot, the slot
            // now holds the next entry up or nothing, which is why target was copied out before.
            entry = m_things.take(index);
            m_known &= ~StackKnown;
            invalidatePathFacts();
        }
    }
    // Raised once the entry is out, so a handler that looks at the tile finds the stack without
    // it.
    target->onDisappear();
    const bool translucent =
        factsHeld && Thing::appearanceStamp() == stamp ? (facts & TranslucentFact) != 0 : target->isTranslucent();
    // Runs after the removal so that the things still here decide the light flag.
    if(translucent)
        checkTranslucentLight();
    return entry != nullptr;
}

void Tile::clean()
{
    // Each round takes index 0, as the search meets the front entry first. The loop ends only
    // because the stack holds no effects: removeThing would look for one in the effect list and
    // leave it here.
    while(!m_things.empty())
        removeThing(m_things.front());
}

void Tile::addWalkingCreature(const CreaturePtr& creature)
{
    // Duplicates are not looked for, and removal erases one match, so a creature added twice must
    // be removed twice.
    appendCapped(m_walkingCreatures, creature);
}

void Tile::removeWalkingCreature(const CreaturePtr& creature)
{
    const auto it = std::find(m_walkingCreatures.begin(), m_walkingCreatures.end(), creature);
    if(it != m_walkingCreatures.end())
        m_walkingCreatures.erase(it);
}

ThingPtr Tile::getThing(int index) const
{
    if(index < 0 || index >= static_cast<int>(m_things.size()))
        return nullptr;
    return m_things[index];
}

EffectPtr Tile::getEffect(std::uint16_t id) const
{
    // With several effects of the same id, the one nearest the front of the list, the oldest, is
    // returned.
    for(const EffectPtr& effect : m_effects)
        if(effect->getId() == id)
            return effect;
    return nullptr;
}

bool Tile::hasThing(const ThingPtr& thing) const
{
    return std::find(m_things.begin(), m_things.end(), thing) != m_things.end();
}

int Tile::getThingStackPos(const ThingPtr& thing) const
{
    const auto it = std::find(m_things.begin(), m_things.end(), thing);
    return it == m_things.end() ? -1 : static_cast<int>(it - m_things.begin());
}

std::vector<ItemPtr> Tile::getItems() const
{
    std::vector<ItemPtr> items;
    for(const ThingPtr& thing : m_things)
        if(thing->isItem())
            items.emplace_back(static_cast<Item*>(thing.get()));
    return items;
}

std::vector<CreaturePtr> Tile::getCreatures() const
{
    std::vector<CreaturePtr> creatures;
    for(const ThingPtr& thing : m_things)
        if(thing->isCreature())
            creatures.push_back(asCreature(thing));
    return creatures;
}

ItemPtr Tile::getGround() const
{
    // Only the bottom entry is considered; a ground lying higher in the stack does not count.
    if(m_things.empty() || !m_things.front()->isGround() || !m_things.front()->isItem())
        return nullptr;
    return ItemPtr(static_cast<Item*>(m_things.front().get()));
}

ThingPtr Tile::getTopThing() const
{
    if(m_things.empty())
        return nullptr;
    for(const ThingPtr& thing : m_things)
        if(isCommon(thing.get()))
            return thing;
    // Without a common thing the last entry is the answer, whereas the look, use, move and
    // multi-use queries fall back to the bottom one.
    return m_things.back();
}

ThingPtr Tile::getTopLookThing() const
{
    if(m_things.empty())
        return nullptr;
    // Creatures qualify here too, since they are not layered. The fallback returns the bottom
    // thing even when it is marked to be ignored.
    for(const ThingPtr& thing : m_things)
        if(!thing->isIgnoreLook() && !isLayered(thing.get()))
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopUseThing() const
{
    if(m_things.empty())
        return nullptr;
    // Both conditions share one walk, so the lower index wins: a common thing at 1 is chosen
    // before a forced one at 2.
    for(const ThingPtr& thing : m_things)
        if(thing->isForceUse() || isCommon(thing.get()))
            return thing;
    // Reached when nothing is common or forced, so what can still match is an on-bottom or on-top
    // thing.
    for(const ThingPtr& thing : m_things)
        if(!thing->isGround() && !thing->isGroundBorder() && !thing->isCreature())
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopMoveThing() const
{
    if(m_things.empty())
        return nullptr;
    for(std::size_t i = 0; i < m_things.size(); ++i) {
        if(isCommon(m_things[i].get())) {
            // A fixed thing gives way to the entry just under it. In a stack of ground, creature,
            // fixed item, the item at index 2 yields the creature at index 1. At index 0 there is
            // nothing below, so the thing itself is returned.
            if(i > 0 && m_things[i]->isNotMoveable())
                return m_things[i - 1];
            return m_things[i];
        }
    }
    for(const ThingPtr& thing : m_things)
        if(thing->isCreature())
            return thing;
    return m_things.front();
}

ThingPtr Tile::getTopMultiUseThing() const
{
    if(m_things.empty())
        return nullptr;
    // This may be a creature that is not in the stack, one walking in or just leaving. Past this
    // point the stack holds no creature, so an entry that is not layered below is a common thing.
    if(CreaturePtr creature = getTopCreature())
        return creature;
    for(const ThingPtr& thing : m_things)
        if(thing->isForceUse())
            return thing;
    for(std::size_t i = 0; i < m_things.size(); ++i) {
        if(!isLayered(m_things[i].get())) {
            // Same step down as in getTopMoveThing, here for a thing that blocks use.
            if(i > 0 && m_things[i]->hasAttr(attrBlocksUse))
                return m_things[i - 1];
            return m_things[i];
        }
    }
    for(const ThingPtr& thing : m_things)
        if(!thing->isGround() && !thing->isGroundBorder() && !thing->isOnTop())
            return thing;
    return m_things.front();
}

CreaturePtr Tile::getTopCreature() const
{
    CreaturePtr localPlayer;
    for(const ThingPtr& thing : m_things) {
        if(!thing->isCreature())
            continue;
        if(!thing->isLocalPlayer())
            return asCreature(thing);
        // The local player is only remembered, so another creature standing on the square is
        // preferred wherever it lies in the stack.
        localPlayer = asCreature(thing);
    }
    if(localPlayer)
        return localPlayer;
    // The back of the list is the creature that was added last.
    if(!m_walkingCreatures.empty())
        return m_walkingCreatures.back();

    // A creature that has just stepped off this square still counts for it until its step is over.
    CreaturePtr leaving;
    Map* map = getMap();
    for(int dx = -1; dx <= 1; ++dx) {
        for(int dy = -1; dy <= 1; ++dy) {
            const Position position(m_position.x + dx, m_position.y + dy, m_position.z);
            if(position == m_position)
                continue;
            const TilePtr& tile = map->getTile(position);
            if(!tile)
                continue;
            // The search does not stop at a match: of several leaving creatures, the last one met
            // is returned, going west to east and, within a column, north to south.
            for(const CreaturePtr& creature : tile->getCreatures())
                if(creature->isWalking() && creature->getLastStepFromPosition() == m_position &&
                   creature->getStepProgress() < stepStillLeaving)
                    leaving = creature;
        }
    }
    return leaving;
}

int Tile::getGroundSpeed() const
{
    if(const ItemPtr ground = getGround())
        return ground->appearance()->getAttr<std::uint16_t>(ThingAttrGround);
    // The same speed that PathFacts starts with.
    return 100;
}

void Tile::invalidatePathFacts()
{
    if(!m_pathFactsCached)
        return;
    // Once cleared, further changes cost no call to the map until it caches the facts again
    // through notePathFactsCached.
    m_pathFactsCached = false;
    getMap()->invalidatePathFacts(m_position, this);
}

std::uint8_t Tile::getMinimapColorByte() const
{
    // An override of 0 means there is none.
    if(m_minimapColor != 0)
        return m_minimapColor;
    // The last layered thing with a colour wins: values 24, 0 and 129 give 129. The walk ends at
    // the first creature or common thing, and 255 remains when no colour was found.
    std::uint8_t color = 255;
    for(const ThingPtr& thing : m_things) {
        if(!isLayered(thing.get()))
            break;
        const auto value =
            static_cast<std::uint8_t>(thing->appearance()->getAttr<std::uint16_t>(ThingAttrMinimapColor) & 0xFF);
        if(value != 0)
            color = value;
    }
    return color;
}

bool Tile::isWalkable(bool ignoreCreatures) const
{
    // A tile without a ground item at the bottom cannot be walked on, whatever else lies there.
    if(!getGround())
        return false;
    for(const ThingPtr& thing : m_things) {
        if(thing->hasAttr(attrNotWalkable))
            return false;
        if(!ignoreCreatures && thing->isCreature()) {
            Creature* creature = static_cast<Creature*>(thing.get());
            // An invisible creature lets others through unless it is a player; a passable one
            // always does.
            if(!creature->isPassable() && !(creature->isInvisible() && !creature->isPlayer()))
                return false;
        }
    }
    return true;
}

bool Tile::isPathable() const
{
    // True for an empty stack, although isWalkable refuses such a tile; a route search needs both
    // answers.
    return std::none_of(m_things.begin(), m_things.end(),
                        [](const ThingPtr& thing) { return thing->hasAttr(attrNotPathable); });
}

bool Tile::isFullGround() const
{
    const ItemPtr ground = getGround();
    return ground && ground->isFullGround();
}

bool Tile::isFullyOpaque() const
{
    if(m_things.empty())
        return false;
    const ThingPtr& bottom = m_things.front();
    if(bottom->isItem()) {
        // The same range of see-through grounds as in bottomCover, which must change together with
        // this one.
        const int colorOrder = static_cast<Item*>(bottom.get())->getColorOrder();
        if(colorOrder >= 46 && colorOrder <= 52)
            return false;
    }
    return bottom->isFullGround();
}

std::uint8_t Tile::bottomCover() const
{
    if(m_things.empty())
        return 0;
    Thing* bottom = m_things.front().get();
    if(!bottom->isFullGround())
        return 0;
    if(!bottom->isItem())
        return CoversOpaque;
    // The two answers are separate bits. A full ground item of colour order 10 gives 8 + 16 = 24,
    // and one of order 50 gives 16 alone. A full bottom item that is not a ground gives 8 or 0.
    const std::uint8_t ground = bottom->isGround() ? CoversWithGround : 0;
    // Colour orders 46 to 52 are see-through grounds.
    const int colorOrder = static_cast<Item*>(bottom)->getColorOrder();
    return colorOrder >= 46 && colorOrder <= 52 ? ground : ground | CoversOpaque;
}

bool Tile::isSingleDimension() const
{
    if(!m_walkingCreatures.empty())
        return false;
    // An empty stack passes, so a tile with nothing on it and nobody walking in counts as single.
    return std::all_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        ThingType* type = thing->appearance();
        return type->getWidth() == 1 && type->getHeight() == 1;
    });
}

bool Tile::isLookPossible() const
{
    return std::none_of(m_things.begin(), m_things.end(),
                        [](const ThingPtr& thing) { return thing->hasAttr(attrBlocksLook); });
}

bool Tile::isClickable() const
{
    return std::any_of(m_things.begin(), m_things.end(),
                       [](const ThingPtr& thing) { return thing->isGround() || thing->isOnBottom(); });
}

bool Tile::hasCreature() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return thing->isCreature(); });
}

bool Tile::hasOverhangingEffects() const
{
    return std::any_of(m_effects.begin(), m_effects.end(), [](const EffectPtr& effect) {
        ThingType* type = effect->appearance();
        // A displaced picture leaves its square even when it is one by one.
        return type->getWidth() > 1 || type->getHeight() > 1 || type->getDisplacementX() != 0 ||
               type->getDisplacementY() != 0;
    });
}

bool Tile::mustHookEast() const
{
    return std::any_of(m_things.begin(), m_things.end(),
                       [](const ThingPtr& thing) { return thing->hasAttr(attrHookEast); });
}

bool Tile::mustHookSouth() const
{
    return std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) { return thing->isHookSouth(); });
}

bool Tile::limitsFloorsView(bool isFreeView) const
{
    if(m_things.empty())
        return false;
    const ThingPtr& bottom = m_things.front();
    if(bottom->hasAttr(attrDontHide))
        return false;
    // A free view is limited by any on-bottom thing at the bottom; otherwise that thing must also
    // block the look.
    if(isFreeView)
        return bottom->isGround() || bottom->isOnBottom();
    return bottom->isGround() || (bottom->isOnBottom() && bottom->hasAttr(attrBlocksLook));
}

bool Tile::canErase() const
{
    // The flags include the light mark set by the tile above, so a marked tile is kept even when
    // it holds nothing.
    return m_things.empty() && m_effects.empty() && m_walkingCreatures.empty() && m_minimapColor == 0 && m_flags == 0;
}

bool Tile::hasElevation(int elevation) const
{
    const auto elevated = std::count_if(m_things.begin(), m_things.end(),
                                        [](const ThingPtr& thing) { return thing->appearance()->getElevation() > 0; });
    // Counts raised things, not their heights: two things of elevation 8 satisfy 2 but not 3. Zero
    // is satisfied by any tile.
    return elevated >= elevation;
}

void Tile::checkTranslucentLight()
{
    constexpr int translucentFloor = 7;
    if(m_position.z != translucentFloor)
        return;
    const Position below(m_position.x, m_position.y, translucentFloor + 1);
    const TilePtr& tile = getMap()->getOrCreateTile(below);
    if(!tile)
        return;
    // The whole stack is asked, not just the thing that came or went, so removing one of two
    // translucent things leaves the mark in place.
    const bool lit = std::any_of(m_things.begin(), m_things.end(), [](const ThingPtr& thing) {
        return thing->isTranslucent() || thing->hasAttr(attrLightThrough);
    });
    // Either way only this one bit of the lower tile changes; its other flags are kept.
    if(lit)
        tile->setFlag(TranslucentLightFlag);
    else
        tile->setFlags(tile->getFlags() & ~TranslucentLightFlag);
}
