/*
 * Fills appearance records from file entries, override nodes or other records, and computes where
 * a sprite or frame lies. An entry is read strictly in stream order: attributes, geometry, then as
 * many sprite ids as the geometry asks for. setGeometry is the common step of the readers and
 * derivations that set a size: it checks the counts, sizes the ids and resets the drawing caches.
 * The meaning of the bytes depends on g_protocolSettings, so the version and features must be set
 * before reading.
 */
#include <client/appearance/thingtype.h>

#include <client/appearance/appearanceformat.h>
#include <client/appearance/protocolsettings.h>
#include <client/appearance/recolortexturecache.h>
#include <client/appearance/thingspritelimits.h>

#include <framework/document/krmlnode.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <utility>

namespace {

// Sprite ids are 32-bit.
constexpr auto wideSpriteIdFeature = static_cast<Krc::GameFeature>(18);
// The attribute byte 8 is a flag, and the numbers above it move down by one.
constexpr auto attributeByteFlagFeature = static_cast<Krc::GameFeature>(19);
// Above this protocol version the number 16 is a flag and the numbers above it move down by one.
constexpr int attributeShiftProtocol = 1009;

constexpr int classicAttributeLimit = 157;
constexpr int datEditAttributeLimit = 255;
constexpr std::uint32_t maxNativeDuration = 60000;
constexpr std::uint8_t noStartPhase = 255;
constexpr std::uint32_t defaultGroupDuration = 100;
constexpr std::uint8_t notWalkableAttribute = 12;
constexpr std::uint8_t lyingCorpseAttribute = 26;

// Applies the number shifts; sets flag to the attribute the byte stands for when it carries no payload.
std::uint8_t shiftAttribute(std::uint8_t byte, bool& shiftedFlag)
{
    shiftedFlag = false;
    if(g_protocolSettings.getFeature(attributeByteFlagFeature)) {
        // Byte 8 ends here as a flag, while byte 9 becomes 8 and so is read with a payload.
        if(byte == ThingAttrValue8) {
            shiftedFlag = true;
            return ThingAttrFeatureFlag;
        }
        if(byte > ThingAttrValue8)
            --byte;
    }
    // Works on the number the first shift left, so the order matters. With both shifts on, byte 17
    // becomes 16 and then the protocol flag, while byte 18 becomes 17 and then 16, pickupable.
    if(g_protocolSettings.getProtocolVersion() > attributeShiftProtocol) {
        if(byte == ThingAttrPickupable) {
            shiftedFlag = true;
            return ThingAttrProtocolFlag;
        }
        if(byte > ThingAttrPickupable)
            --byte;
    }
    return byte;
}

}

std::string ThingType::readingRules()
{
    std::string features;
    for(const auto& [feature, meaning] : {std::pair{wideSpriteIdFeature, "32-bit sprite ids"},
                                          std::pair{attributeByteFlagFeature, "attribute byte 8 is a flag"}}) {
        if(!g_protocolSettings.getFeature(feature))
            continue;
        // The first feature brings the word "features" and later ones a comma, giving "features 18
        // (32-bit sprite ids), 19 (attribute byte 8 is a flag)".
        features +=
            stdext::format("%s%d (%s)", features.empty() ? "features " : ", ", static_cast<int>(feature), meaning);
    }
    if(features.empty())
        features = "neither feature 18 (32-bit sprite ids) nor 19 (attribute byte 8 is a flag)";
    return stdext::format("protocol version %d with %s", g_protocolSettings.getProtocolVersion(), features);
}

// The readers call this before they touch the stream, so a record whose reading fails is no longer
// null.
void ThingType::markFilled(std::uint16_t id, ThingCategory category)
{
    m_null = false;
    m_id = id;
    m_category = category;
}

void ThingType::updateStackPriority()
{
    // Starts from zero because this runs again after each change of attributes or geometry. When a
    // new record's attributes have just been read, its size is still -1 × -1, so tallness by size
    // appears only with the call from setGeometry.
    m_drawTraits = 0;
    if(hasAttr(static_cast<ThingAttr>(lyingCorpseAttribute)))
        m_drawTraits |= LyingCorpseTrait;
    if(hasAttr(static_cast<ThingAttr>(notWalkableAttribute)) || m_size.width() > 1 || m_size.height() > 1)
        m_drawTraits |= TallTrait;

    // The first match wins: a thing with both the ground and the on-top attribute gets 0.
    if(hasAttr(ThingAttrGround))
        m_stackPriority = 0;
    else if(hasAttr(ThingAttrGroundBorder))
        m_stackPriority = 1;
    else if(hasAttr(ThingAttrOnBottom))
        m_stackPriority = 2;
    else if(hasAttr(ThingAttrOnTop))
        m_stackPriority = 3;
    else
        m_stackPriority = 5;
}

void ThingType::readAttributes(const FileStreamPtr& stream, int maxAttributes)
{
    // A failure keeps what was read before it, so the stack priority follows either way.
    try {
        readAttributeList(stream, maxAttributes);
    } catch(...) {
        updateStackPriority();
        throw;
    }
    updateStackPriority();
}

void ThingType::readAttributeList(const FileStreamPtr& stream, int maxAttributes)
{
    // The end byte counts towards the limit, so a list holds at most maxAttributes - 1 attributes.
    for(int read = 0; read < maxAttributes; ++read) {
        const std::uint8_t byte = stream->getU8();
        // Tested on the raw byte, because the shifts could turn the end mark into another number.
        if(byte == AppearanceFormat::AttributeListEnd)
            return;
        bool shiftedFlag = false;
        const std::uint8_t attr = shiftAttribute(byte, shiftedFlag);
        if(shiftedFlag) {
            m_attribs.set(attr, true);
            continue;
        }
        // The list stores no payload lengths, so each case must take exactly the bytes of its
        // attribute; one wrong size makes the reads after it start at the wrong place.
        switch(attr) {
        case ThingAttrGround:
        case ThingAttrValue8:
        case ThingAttrValue9:
        case ThingAttrMinimapColor:
        case ThingAttrValue29:
        case ThingAttrCloth:
            m_attribs.set(attr, stream->getU16());
            break;
        case ThingAttrLight: {
            Light light;
            // Both values take two bytes in the stream but keep only the low one: 0x0107 becomes
            // 7.
            light.intensity = static_cast<std::uint8_t>(stream->getU16());
            light.color = static_cast<std::uint8_t>(stream->getU16());
            m_attribs.set(attr, light);
            break;
        }
        // The offsets go to m_displacement; the attribute itself only records that they were
        // given.
        case ThingAttrDisplacement:
            m_displacement.x = stream->getU16();
            m_displacement.y = stream->getU16();
            m_attribs.set(attr, true);
            break;
        case ThingAttrElevation:
            m_elevation = stream->getU16();
            m_attribs.set(attr, m_elevation);
            break;
        case ThingAttrMarket: {
            // The order of these reads is that of the stream, which differs from the order of the
            // fields in MarketData.
            MarketData market;
            market.category = stream->getU16();
            market.tradeAs = stream->getU16();
            market.showAs = stream->getU16();
            market.name = stream->getString();
            market.restrictVocation = stream->getU16();
            market.requiredLevel = stream->getU16();
            m_attribs.set(attr, market);
            break;
        }
        // These numbers carry no payload and leave no trace in the record.
        case ThingAttrSkipped231:
        case ThingAttrSkipped235:
            break;
        default:
            m_attribs.set(attr, true);
            break;
        }
    }
    // Reached when maxAttributes bytes have gone by without an end byte.
    stdext::throw_exception("corrupt data");
}

void ThingType::readGeometryAndSprites(const FileStreamPtr& stream, bool wideSpriteIds)
{
    const int width = stream->getU8();
    const int height = stream->getU8();
    m_declaredSize = AppearanceFormat::SpriteSize;
    // The size byte exists only for appearances larger than one tile, so reading it for a single
    // tile would displace the rest. It is capped by the longer side: for 2 × 1 tiles, a stored 100
    // becomes 64.
    if(width > 1 || height > 1)
        m_declaredSize = std::min<int>(stream->getU8(), AppearanceFormat::SpriteSize * std::max(width, height));
    const int layers = stream->getU8();
    const int patternX = stream->getU8();
    const int patternY = stream->getU8();
    const int patternZ = stream->getU8();
    const int phases = stream->getU8();
    // Sizes m_spriteIds, and so decides how many ids the loop below reads.
    setGeometry(Size(width, height), layers, patternX, patternY, patternZ, phases);

    const bool wide = wideSpriteIds || g_protocolSettings.getFeature(wideSpriteIdFeature);
    for(int& spriteId : m_spriteIds)
        spriteId = wide ? static_cast<int>(stream->getU32()) : stream->getU16();
}

void ThingType::setGeometry(Size size, int layers, int patternX, int patternY, int patternZ, int phases)
{
    // Checked first, so refused dimensions throw before this method changes a member or allocates
    // the ids.
    const int count =
        ThingSpriteLimits::checkedCount(size.width(), size.height(), layers, patternX, patternY, patternZ, phases);
    m_size = size;
    m_layers = layers;
    m_numPatternX = patternX;
    m_numPatternY = patternY;
    m_numPatternZ = patternZ;
    m_animationPhases = phases;
    // Old ids are dropped and the new ones start at 0, for the caller to fill.
    m_spriteIds.assign(static_cast<std::size_t>(count), 0);
    resizePhaseCaches();
    updateStackPriority();
}

void ThingType::resizePhaseCaches()
{
    const auto phases = static_cast<std::size_t>(m_animationPhases);
    // Sheets and measured frames belong to the old sprite layout and cannot serve the new one.
    m_textures.clear();
    m_visualRectCache.clear();
    m_frameRects.assign(phases, {});
    m_frameOriginRects.assign(phases, {});
    m_frameOffsets.assign(phases, {});
}

// Meant for a new record: attributes it already has are not cleared first, unlike in
// unserialize_3.
void ThingType::unserialize(std::uint16_t id, ThingCategory category, const FileStreamPtr& stream, bool wideSpriteIds)
{
    markFilled(id, category);
    readAttributes(stream, classicAttributeLimit);
    readGeometryAndSprites(stream, wideSpriteIds);
}

void ThingType::unserialize_3(std::uint16_t id, ThingCategory category, const FileStreamPtr& stream)
{
    markFilled(id, category);
    // The cache is keyed by this record's address, which stays the same, so old pictures would
    // still be found.
    if(g_recolorTextureCache)
        g_recolorTextureCache->invalidate(this);
    // Emptied first, so that attributes absent from the new list do not survive the edit.
    m_attribs = stdext::dynamic_storage<std::uint8_t>();
    m_stackPriority = 5;
    readAttributes(stream, datEditAttributeLimit);
}

void ThingType::unserializeKrml(const KRMLNodePtr& node)
{
    unloadTextures();
    for(const KRMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if(tag == "opacity")
            m_opacity = child->value<float>();
        else if(tag == "image")
            m_image = child->value<std::string>();
        else if(tag == "notprewalkable")
            m_attribs.set(ThingAttrNotPreWalkable, child->value<bool>());
        else if(tag == "full-ground") {
            // False takes the attribute away, whereas "notprewalkable" above stores the value
            // either way.
            if(child->value<bool>())
                m_attribs.set(ThingAttrFullGround, true);
            else
                m_attribs.remove(ThingAttrFullGround);
        }
    }
}

void ThingType::unserializeNative(std::uint16_t id, ThingCategory category, const FileStreamPtr& stream)
{
    const std::uint8_t groups = stream->getU8();
    if(groups != 1 && !(groups == 2 && category == ThingCategoryCreature))
        stdext::throw_exception("invalid native DAT group count");

    // The first group fills this record; a second one goes into a record of its own with the same
    // id and category.
    ThingType* group = this;
    for(int g = 0; g < groups; ++g) {
        ThingTypePtr walking;
        if(g == 1) {
            walking = ThingTypePtr(new ThingType);
            group = walking.get();
        }
        const std::uint8_t kind = stream->getU8();
        // Two groups must come as idle (1) and then walking (2), which is g + 1. A single group
        // may be of kind 0, 1 or 2 for a creature and must be 0 for other categories.
        const bool kindFits = kind <= FrameGroupWalking && (category == ThingCategoryCreature || kind == 0) &&
                              (groups == 1 || kind == g + 1);
        if(!kindFits)
            stdext::throw_exception("invalid native DAT group kind/order");
        group->m_frameGroupKind = static_cast<FrameGroupKind>(kind);
        group->unserialize(id, category, stream, true);

        const std::uint8_t marker = stream->getU8();
        if(marker > 1)
            stdext::throw_exception("invalid native DAT timing marker");
        FrameAnimation& animation = group->m_frameAnimation;
        if(marker == 1) {
            const std::uint8_t async = stream->getU8();
            const auto loopCount = static_cast<std::int32_t>(stream->getU32());
            const std::uint8_t startPhase = stream->getU8();
            // The loop count is read unsigned and cast, so 0xFFFFFFFF arrives as -1, the lowest
            // value accepted. The start phase is compared with the phase count that unserialize
            // has just set; 255 is exempt and becomes 0 below.
            if(async > 1 || loopCount < -1 || (startPhase != noStartPhase && startPhase >= group->m_animationPhases))
                stdext::throw_exception("invalid native DAT animator");
            animation.loopCount = loopCount;
            animation.startPhase = startPhase == noStartPhase ? 0 : startPhase;
            animation.async = async == 1;
            for(int phase = 0; phase < group->m_animationPhases; ++phase) {
                const std::uint32_t minimum = stream->getU32();
                const std::uint32_t maximum = stream->getU32();
                if(minimum < 1 || minimum > maximum || maximum > maxNativeDuration)
                    stdext::throw_exception("invalid native DAT duration");
                // Keeps the midpoint, rounded down: 100 to 201 gives 100 + 101 / 2 = 150.
                animation.durations.push_back(minimum + (maximum - minimum) / 2);
            }
            // Only a default group gets an animator; idle and walking groups keep their timing in
            // m_frameAnimation alone.
            if(kind == FrameGroupDefault) {
                group->m_animator = AnimatorPtr(new Animator);
                group->m_animator->setNativeAnimation(animation);
            }
        } else if(kind != FrameGroupDefault) {
            // Without stored timing, idle and walking groups get an equal duration for each phase,
            // while a default group's durations stay empty.
            animation.durations.assign(static_cast<std::size_t>(group->m_animationPhases), defaultGroupDuration);
        }
        // Attached after its timing has been read, so a failure inside the second group leaves no
        // half-read walking group behind.
        if(walking)
            m_walkingGroup = walking;
    }
}

void ThingType::create_missile_from_item(ThingType* item, std::uint16_t missileId)
{
    markFilled(missileId, ThingCategoryMissile);
    m_declaredSize = item->m_declaredSize;
    // One layer, 3 × 3 patterns and one phase. An item that was never filled has size -1 × -1 and
    // makes this throw before its sprites are touched.
    setGeometry(item->m_size, 1, 3, 3, 1, 1);
    const std::size_t tileSprites = static_cast<std::size_t>(m_size.width() * m_size.height());
    // Tiles vary fastest in the sprite order, so the item's first ids are one whole frame,
    // repeated here for each direction. A 2 × 1 item gives 18 ids that alternate between its
    // sprites 0 and 1.
    for(std::size_t k = 0; k < m_spriteIds.size(); ++k)
        m_spriteIds[k] = item->m_spriteIds[k % tileSprites];
}

void ThingType::create_effect_from_item(ThingType* item, std::uint16_t effectId)
{
    markFilled(effectId, ThingCategoryEffect);
    m_declaredSize = item->m_declaredSize;
    setGeometry(item->m_size, item->m_layers, item->m_numPatternX, item->m_numPatternY, item->m_numPatternZ,
                item->m_animationPhases);
    // Equal geometry means equal index order, so the ids can be copied straight across.
    std::copy_n(item->m_spriteIds.begin(), m_spriteIds.size(), m_spriteIds.begin());
}

void ThingType::create_outfit_from_effect(ThingType* effect, std::uint16_t outfitId)
{
    markFilled(outfitId, ThingCategoryCreature);
    m_declaredSize = effect->m_declaredSize;
    // Four x patterns can push the count over the limit although the effect itself passed: 16384
    // sprites with one x pattern would become 65536, which throws.
    setGeometry(effect->m_size, effect->m_layers, 4, effect->m_numPatternY, effect->m_numPatternZ,
                effect->m_animationPhases);
    // Set after setGeometry without a new updateStackPriority call, which is fine because the
    // priority and traits do not depend on this attribute.
    m_attribs.set(ThingAttrAnimateAlways, 1);
    // Each record computes its own index, since the x pattern counts may differ. With single
    // tiles, one layer and an effect of two x patterns, the frame x 3, y 1 is index 7 here and
    // takes the effect's index 2.
    for(int a = 0; a < m_animationPhases; ++a)
        for(int z = 0; z < m_numPatternZ; ++z)
            for(int y = 0; y < m_numPatternY; ++y)
                for(int x = 0; x < m_numPatternX; ++x)
                    for(int l = 0; l < m_layers; ++l)
                        for(int h = 0; h < m_size.height(); ++h)
                            for(int w = 0; w < m_size.width(); ++w)
                                m_spriteIds[static_cast<std::size_t>(getSpriteIndex(w, h, l, x, y, z, a))] =
                                    effect->m_spriteIds[static_cast<std::size_t>(
                                        effect->getSpriteIndex(w, h, l, 0, y, z, a))];
}

int ThingType::getSpriteIndex(int w, int h, int l, int x, int y, int z, int a) const
{
    // A phase beyond the last wraps round, so 5 of 4 phases means 1; a record without phases uses
    // 0 instead of dividing by zero.
    const int phase = m_animationPhases > 0 ? a % m_animationPhases : 0;
    // With 2 × 2 tiles, one layer and four x patterns, w 1, h 0 and x 2 in the first phase give (2
    // × 2 + 0) × 2 + 1 = 9.
    return (
        (((((phase * m_numPatternZ + z) * m_numPatternY + y) * m_numPatternX + x) * m_layers + l) * m_size.height() +
         h) *
            m_size.width() +
        w);
}

int ThingType::getTextureIndex(int l, int x, int y, int z) const
{
    // The phase is left out because each phase has its own sheet. With 4 × 3 × 1 patterns, layer 1
    // and x 2 give 1 × 3 × 4 + 2 = 14.
    return ((l * m_numPatternZ + z) * m_numPatternY + y) * m_numPatternX + x;
}

bool ThingType::isFrameInside(int layer, int xPattern, int yPattern, int zPattern, int animationPhase) const
{
    // The layer is held against frameLayers, not m_layers: a creature with two layers accepts 0 to
    // 4, an item with two accepts 0 and 1. Unlike getSpriteIndex, a phase past the end is refused,
    // not wrapped.
    return !m_null && layer >= 0 && layer < frameLayers() && xPattern >= 0 && xPattern < m_numPatternX &&
           yPattern >= 0 && yPattern < m_numPatternY && zPattern >= 0 && zPattern < m_numPatternZ &&
           animationPhase >= 0 && animationPhase < m_animationPhases;
}
