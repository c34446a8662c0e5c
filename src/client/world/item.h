#pragma once

#include <client/world/thing.h>

#include <framework/util/color.h>
#include <framework/util/stdext/packed_storage.h>

#include <memory>
#include <string>
#include <vector>

class BinaryNodeReader;
class OutputBinaryTree;
using OutputBinaryTreePtr = stdext::shared_object_ptr<OutputBinaryTree>;

// A thing of the item catalogue: its client id picks the appearance, its server id the item type. Besides its
// count or sub-type it may carry a companion ball's data and a colour order for drawing.
class Item : public Thing {
public:
    // A new item of that client id; an id outside the catalogue gives item 0. The server id comes from the
    // item-type database.
    static ItemPtr create(int clientId);
    // A new item of that server id of the item-type database.
    static ItemPtr createFromKrb(int serverId);
    // The ids createFromKrb gives an item of that server id: both 0 for a server id the database lacks.
    struct KrbIds {
        std::uint16_t clientId = 0;
        std::uint16_t serverId = 0;
    };
    static KrbIds resolveKrb(int serverId);
    // The item createFromKrb made when the ids were resolved, without asking the databases again.
    static ItemPtr createResolved(const KrbIds& ids);
    ItemPtr clone() const;

    Item() { setAppearanceKey(0, ThingCategoryItem); }

    bool isItem() override { return true; }
    // Keeps the id when it is inside the item catalogue, else 0.
    void setId(std::uint32_t id) override;
    std::uint32_t getId() override { return clientId(); }
    ThingTypePtr getThingType() override;
    ThingType* rawGetThingType() override;
    // The frame of its patterns and phase, tinted by the colour override when one is set.
    void draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView) override;

    std::uint16_t getServerId() const { return m_serverId; }
    void setServerId(std::uint16_t serverId) { m_serverId = serverId; }
    // The low 16 bits.
    void setCount(int count) { m_countOrSubType = static_cast<std::uint16_t>(count); }
    // The count of a stackable item, 1 for any other.
    int getCount();
    // The count of a splash or fluid container; for other items 1 up to protocol 862 and 0 after it.
    int getSubType();
    // An appearance of the item catalogue other than none.
    bool isValid() const;
    bool isMoveable() { return !isNotMoveable(); }

    // Chooses the pattern of the appearance by count, hook side, fluid or position; a pattern no rule sets
    // keeps the value passed in.
    void calculatePatterns(int& xPattern, int& yPattern, int& zPattern);
    // The frame shown now: the last one when not animating, else the appearance's animator, the shared clock
    // (500 ms a phase) or the item's own counter.
    int calculateAnimationPhase(bool animate);
    void setClockSynchronisedAnimation(bool synchronised) { m_syncAnimation = synchronised; }

    // A tint drawn over the item; Color::alpha means none.
    Color getColorOverride() const { return m_rare ? m_rare->colorOverride : Color::alpha; }
    void setColorOverride(const Color& color)
    {
        if(m_rare || color != Color::alpha)
            rare().colorOverride = color;
    }
    std::string getName() const;

    // An x pattern drawn in place of the computed one; -1 for none.
    void setForcedXPattern(int xPattern)
    {
        if(m_rare || xPattern != -1)
            rare().forcedXPattern = xPattern;
    }
    int getForcedXPattern() const { return m_rare ? m_rare->forcedXPattern : -1; }

    std::uint16_t getColorOrder() const { return m_colorOrder; }
    // The colour order decides whether a full ground covers what lies below; tiles keep that in their summary.
    void setColorOrder(std::uint16_t colorOrder)
    {
        if(colorOrder != m_colorOrder)
            noteAppearanceChange();
        m_colorOrder = colorOrder;
    }

    // Pixels the picture is shifted by (times the draw scale); the server sends it with items on tiles.
    Point getDrawOffset() const { return m_rare ? m_rare->drawOffset : Point(); }
    void setDrawOffset(const Point& offset)
    {
        if(m_rare || offset != Point())
            rare().drawOffset = offset;
    }
    // How many squares the shifted picture reaches into the south-east neighbours, per axis (0 when the offset
    // does not point that way).
    Point getSECorrectionReach() const;

    bool isCritball() const { return m_rare && m_rare->critball; }
    std::string getCritterName() const { return critter().name; }
    std::uint8_t getCritterSex() const { return critter().sex; }
    std::uint8_t getCritterLevel() const { return critter().level; }
    std::uint16_t getCritterOutfit() const { return critter().outfit; }
    std::string getCritterTMs() const { return critter().techniques; }
    std::uint16_t getCritterAddon() const { return critter().addon; }
    std::string getCritterAddonName() const { return critter().addonName; }
    std::uint16_t getCritterHP() const { return critter().hitPoints; }
    std::uint8_t getCritterColorOrder() const { return critter().colorOrder; }
    std::string getCritterAllAddons() const { return critter().allAddons; }

    // The companion ball's record, as the protocol reads it.
    struct Critter {
        std::string name;
        std::uint8_t sex = 0;
        std::uint8_t level = 0;
        std::uint16_t outfit = 0;
        std::string techniques;
        std::uint16_t addon = 0;
        std::string addonName;
        std::uint16_t hitPoints = 0;
        std::string allAddons;
        std::uint8_t colorOrder = 0;
    };
    void setCritter(const Critter& critter);

    // The attributes an item carries in the binary map file, by record id: 8-, 16- and 32-bit numbers, texts
    // and positions. The client gives most of them no meaning; they are kept so that a map read and written
    // again carries them.
    enum MapAttribute : std::uint8_t {
        AttrTeleportDestination = 8,
        AttrHouseDoorId = 14,
        AttrContainerItems = 23,
    };
    using AttributeStore = stdext::packed_storage<std::uint8_t, std::uint8_t>;
    bool hasAttribute(std::uint8_t id) const { return m_attributes.has(id); }
    template <typename T> T getAttribute(std::uint8_t id) const { return m_attributes.get<T>(id); }
    template <typename T> void setAttribute(std::uint8_t id, const T& value) { m_attributes.set(id, value); }
    void removeAttribute(std::uint8_t id) { m_attributes.remove(id); }
    const AttributeStore& getAttributes() const { return m_attributes; }
    std::uint8_t getDoorId() const { return getAttribute<std::uint8_t>(AttrHouseDoorId); }
    void setDoorId(std::uint8_t doorId) { setAttribute(AttrHouseDoorId, doorId); }

    // The contents of a container item as the binary map file holds them.
    const std::vector<ItemPtr>& getContainerItems() const;
    void addContainerItem(const ItemPtr& item) { rare().containerItems.push_back(item); }

    // The count field as stored: the count of a stackable, the sub-type of others.
    std::uint16_t getStoredCount() const { return m_countOrSubType; }

    // Reads the attribute records of the item node the reader stands in (its type and server id already read).
    // A faulty record ends the list with an error line; what was read before it stays.
    void unserializeItem(BinaryNodeReader& node);
    // Writes the item as an item node: the server id, both count records, every stored attribute, and the
    // contents as item nodes inside it (nested containers too).
    void serializeItem(const OutputBinaryTreePtr& out);

private:
    // What few items carry, kept apart so that the many plain ones stay small.
    struct RareFields {
        bool critball = false;
        Critter critter;
        Color colorOverride = Color::alpha;
        Point drawOffset;
        int forcedXPattern = -1;
        std::vector<ItemPtr> containerItems;
    };
    // Owns the rare fields, made on the first write; a copied item gets a copy of them.
    class RarePtr {
    public:
        RarePtr() = default;
        RarePtr(const RarePtr& other) : m_fields(other ? std::make_unique<RareFields>(*other) : nullptr) {}
        RarePtr& operator=(const RarePtr& other)
        {
            if(this != &other)
                m_fields = other ? std::make_unique<RareFields>(*other) : nullptr;
            return *this;
        }
        explicit operator bool() const { return m_fields != nullptr; }
        RareFields& operator*() const { return *m_fields; }
        RareFields* operator->() const { return m_fields.get(); }
        RareFields& make()
        {
            if(!m_fields)
                m_fields = std::make_unique<RareFields>();
            return *m_fields;
        }

    private:
        std::unique_ptr<RareFields> m_fields;
    };

    RareFields& rare() { return m_rare.make(); }
    // The client id is the id of the item's appearance.
    std::uint16_t clientId() const { return appearanceId(); }
    const Critter& critter() const;
    // The node's attribute records, without the contents.
    void writeNodeData(const OutputBinaryTreePtr& out);

    std::uint16_t m_serverId = 0;
    std::uint16_t m_countOrSubType = 1;
    std::uint16_t m_colorOrder = 0;
    bool m_syncAnimation = true;
    std::uint8_t m_ownPhase = 0;
    // Aligned so that leak checkers see the pointer inside the byte-packed store.
    alignas(8) AttributeStore m_attributes;
    std::int64_t m_lastPhaseChange = 0;
    RarePtr m_rare;
};
