/*
 * Makes items from client or server ids, picks the picture that fits their state and draws it. The
 * client id lives in the appearance key and the server id beside it; the creating functions fill
 * both, while setId changes the client id alone. draw takes the phase, then the patterns, and
 * emits the frame with tint and shift applied. One stored number serves as count or sub-type,
 * depending on the appearance. Seldom-used fields sit in a separate block that may not exist, so
 * readers test for it first.
 */
#include "item.h"

#include <client/appearance/protocolsettings.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/materiallooks.h>
#include <client/world/tile.h>

#include <framework/core/clock.h>
#include <framework/graphics/drawemit.h>

namespace {

constexpr std::uint8_t attrFluidContainer = 10;
constexpr std::uint8_t attrSplash = 11;
constexpr std::uint8_t attrHangable = 17;
constexpr Krc::GameFeature fluidColorFeature = static_cast<Krc::GameFeature>(47);
constexpr int lastSubTypeOneProtocol = 862;
constexpr int phaseMillis = 500;
// The fluid colour of counts 1 to 17.
constexpr int fluidColors[] = {1, 7, 3, 3, 2, 4, 3, 5, 6, 7, 2, 5, 3, 5, 6, 3, 3};

}

ItemPtr Item::create(int clientId)
{
    ItemPtr item(new Item);
    // A negative id turns into a huge unsigned one, which setId replaces with 0.
    item->setId(static_cast<std::uint32_t>(clientId));
    // Looks up the id that setId kept, not the one passed in; without a matching type the server
    // id stays 0.
    if(const ItemTypePtr type = g_things.findItemTypeByClientId(item->clientId()))
        item->m_serverId = type->getServerId();
    return item;
}

Item::KrbIds Item::resolveKrb(int serverId)
{
    KrbIds ids;
    const ItemTypePtr type = g_things.getItemType(static_cast<std::uint16_t>(serverId));
    if(type && !type->isNull()) {
        const std::uint32_t clientId = type->getClientId();
        // A type whose client id lies outside the catalogue loses its picture but keeps its server
        // id.
        ids.clientId = clientId < g_things.getThingTypeCount(ThingCategoryItem) ? clientId : 0;
        ids.serverId = type->getServerId();
    }
    return ids;
}

ItemPtr Item::createFromKrb(int serverId)
{
    return createResolved(resolveKrb(serverId));
}

ItemPtr Item::createResolved(const KrbIds& ids)
{
    // A new item stands nowhere, so no tile needs telling of its appearance.
    ItemPtr item(new Item);
    item->setAppearanceKey(ids.clientId, ThingCategoryItem);
    item->m_serverId = ids.serverId;
    return item;
}

ItemPtr Item::clone() const
{
    // The rare fields are copied, but the list of contents copies references, so both items share
    // the items inside.
    return ItemPtr(new Item(*this));
}

void Item::setId(std::uint32_t id)
{
    if(id >= g_things.getThingTypeCount(ThingCategoryItem))
        id = 0;
    setAppearanceKey(static_cast<std::uint16_t>(id), ThingCategoryItem);
    // The tile keeps path facts that depend on its items' appearances, so they must be dropped
    // when one changes.
    if(const TilePtr tile = getTile())
        tile->invalidatePathFacts();
}

ThingTypePtr Item::getThingType()
{
    return g_things.getThingType(clientId(), ThingCategoryItem);
}

ThingType* Item::rawGetThingType()
{
    return appearance();
}

int Item::getCount()
{
    return isStackable() ? m_countOrSubType : 1;
}

std::string Item::getName() const
{
    const ItemTypePtr type = g_things.getItemType(m_serverId);
    return type ? type->getName() : std::string();
}

void Item::setCritter(const Critter& critter)
{
    RareFields& fields = rare();
    fields.critball = true;
    fields.critter = critter;
}

const Item::Critter& Item::critter() const
{
    // A shared empty record lets plain items answer by reference without allocating the rare
    // fields.
    static const Critter none;
    return m_rare ? m_rare->critter : none;
}

const std::vector<ItemPtr>& Item::getContainerItems() const
{
    static const std::vector<ItemPtr> none;
    return m_rare ? m_rare->containerItems : none;
}

int Item::getSubType()
{
    if(hasAttr(attrSplash) || hasAttr(attrFluidContainer))
        return m_countOrSubType;
    return g_protocolSettings.getProtocolVersion() <= lastSubTypeOneProtocol ? 1 : 0;
}

bool Item::isValid() const
{
    return clientId() != 0 && clientId() < g_things.getThingTypeCount(ThingCategoryItem);
}

void Item::calculatePatterns(int& xPattern, int& yPattern, int& zPattern)
{
    ThingType* type = appearance();
    // At least 1, because these are divisors below.
    const int nx = std::max(1, type->getNumPatternX());
    const int ny = std::max(1, type->getNumPatternY());
    const int nz = std::max(1, type->getNumPatternZ());
    if(isStackable() && type->getNumPatternX() == 4 && type->getNumPatternY() == 2) {
        const int count = m_countOrSubType;
        struct Band {
            int least, x, y;
        };
        // Ordered from the highest threshold down, so the first match is the right one. Count 3
        // matches none and keeps x 2, y 0; count 7 gives 0, 1; count 30 gives 2, 1; count 60 gives
        // 3, 1.
        static constexpr Band bands[] = {{50, 3, 1}, {25, 2, 1}, {10, 1, 1}, {5, 0, 1}};
        xPattern = 0, yPattern = 0;
        if(count >= 1 && count <= 4)
            xPattern = count - 1;
        for(const Band& band : bands)
            if(count >= band.least) {
                xPattern = band.x, yPattern = band.y;
                break;
            }
    } else if(hasAttr(attrHangable)) {
        // The hook side comes from the tile, so an item standing nowhere keeps the patterns passed
        // in.
        const TilePtr tile = getTile();
        if(!tile)
            return;
        // Pattern 1 hangs on a south hook and 2 on an east hook; an appearance with too few
        // patterns falls back to 0.
        if(tile->mustHookSouth())
            xPattern = nx > 1 ? 1 : 0;
        else if(tile->mustHookEast())
            xPattern = nx > 2 ? 2 : 0;
    } else if(hasAttr(attrSplash) || hasAttr(attrFluidContainer)) {
        int fluid = m_countOrSubType;
        if(g_protocolSettings.getFeature(fluidColorFeature)) {
            // Count 0 wraps to 65535 here, fails the range test and gives colour 0, as do counts
            // above 17.
            const auto index = static_cast<std::uint16_t>(m_countOrSubType - 1);
            fluid = index <= 16 ? fluidColors[index] : 0;
        }
        // Colours run along rows of four. With the colour feature on, count 6 has index 5 and
        // colour 4, which gives x 0 and, with two or more rows, y 1.
        xPattern = (fluid % 4) % nx;
        yPattern = (fluid / 4) % ny;
    } else if(isGround() || isOnBottom()) {
        // Repeats a larger picture across the map: with 4 patterns, x 1021 shows column 1.
        xPattern = m_position.x % nx;
        yPattern = m_position.y % ny;
        zPattern = m_position.z % nz;
    }
}

int Item::calculateAnimationPhase(bool animate)
{
    ThingType* type = appearance();
    const int phases = type->getAnimationPhases();
    if(phases < 2)
        return 0;
    if(!animate)
        return phases - 1;
    if(const AnimatorPtr animator = type->getAnimator())
        return animator->getPhase();
    const std::int64_t now = g_clock.millis();
    // Items with the same number of phases stay in step. With 3 phases at 3700 ms, 3700 % 1500 =
    // 700, which is phase 1.
    if(m_syncAnimation)
        return static_cast<int>(now % (static_cast<std::int64_t>(phases) * phaseMillis) / phaseMillis);
    // Moves on by one phase at most per call, however long ago the last change was, so an item
    // left undrawn resumes where it stopped.
    if(now - m_lastPhaseChange >= phaseMillis) {
        m_ownPhase = static_cast<std::uint8_t>((m_ownPhase + 1) % phases);
        m_lastPhaseChange = now;
    }
    return m_ownPhase;
}

void Item::draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView)
{
    if(clientId() == 0)
        return;
    const int phase = calculateAnimationPhase(animate);
    int x = 0, y = 0, z = 0;
    calculatePatterns(x, y, z);
    // Comes after calculatePatterns so that the forced column wins; y and z stay as computed.
    if(m_rare && m_rare->forcedXPattern != -1)
        x = m_rare->forcedXPattern;
    const Color tint = getColorOverride();
    const bool tinted = tint != Color::alpha;
    const Point offset = getDrawOffset();
    emitSetColor(tinted ? tint : Color::white);
    // The shift scales with the picture and is cut toward zero: 5 pixels at scale 0.5 move it by
    // 2.
    const Point shift(static_cast<int>(static_cast<float>(offset.x) * scaleFactor),
                      static_cast<int>(static_cast<float>(offset.y) * scaleFactor));
    // On a map whose corruption shows, a plain-coloured item bakes with its material look.
    const std::shared_ptr<const CreatureRecolorState> material =
        m_colorOrder == 0 && g_materialLooks ? g_materialLooks->variantFor(this) : nullptr;
    // The local shared pointer keeps the material look alive during this call, which gets a raw
    // pointer.
    appearance()->draw(dest + shift, scaleFactor, 0, x, y, z, phase, lightView, m_colorOrder, material.get());
    if(tinted)
        emitResetColor();
}

Point Item::getSECorrectionReach() const
{
    // Rounds up to squares of 32 pixels: 1 and 32 reach one square, 33 reaches two, and zero or a
    // negative offset none.
    const auto squares = [](int pixels) { return pixels > 0 ? (pixels + 31) >> 5 : 0; };
    const Point offset = getDrawOffset();
    return Point(squares(offset.x), squares(offset.y));
}
