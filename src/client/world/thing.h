#pragma once

#include <client/appearance/thingtype.h>
#include <client/appearance/thingtypemanager.h>
#include <client/world/declarations.h>
#include <client/world/position.h>

#include <framework/core/luaobject.h>
#include <framework/util/point.h>

#include <memory>

// Base of everything that lies on a tile or is drawn at a map position: items, creatures, effects, missiles,
// animated and static texts. It keeps the position and the map that added it, and answers the type tests and
// the appearance tests through the thing's current appearance (rawGetThingType). Logic thread only.
class Thing : public LuaObject {
public:
    ~Thing() override;

    virtual void draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView);
    virtual void setId(std::uint32_t) {}
    virtual std::uint32_t getId() { return 0; }

    virtual bool isItem() { return false; }
    virtual bool isEffect() { return false; }
    virtual bool isMissile() { return false; }
    virtual bool isCreature() { return false; }
    virtual bool isNpc() { return false; }
    virtual bool isMonster() { return false; }
    virtual bool isPlayer() { return false; }
    virtual bool isLocalPlayer() { return false; }
    virtual bool isAnimatedText() { return false; }
    virtual bool isStaticText() { return false; }

    // The appearance; never null (the catalogue's null appearance when there is none).
    virtual ThingTypePtr getThingType();
    virtual ThingType* rawGetThingType();
    // The same appearance without a virtual call for the things that name theirs by an id of one category
    // (items, effects, missiles); the others answer through rawGetThingType.
    ThingType* appearance()
    {
        if(m_appearanceCategory != ThingInvalidCategory)
            return g_things.rawGetThingType(m_appearanceId, m_appearanceCategory);
        return rawGetThingType();
    }
    virtual Point getDisplacement() { return appearance()->getDisplacement(); }
    virtual int getDisplacementX() { return appearance()->getDisplacementX(); }
    virtual int getDisplacementY() { return appearance()->getDisplacementY(); }
    virtual int getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    virtual int getMaxHeight(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);

    virtual void onPositionChange(const Position& /*newPos*/, const Position& /*oldPos*/) {}
    virtual void onAppear() {}
    virtual void onDisappear() {}

    Position getPosition() const { return m_position; }
    // Stores the position and, when it differs, tells onPositionChange the previous one.
    void setPosition(const Position& position);

    // The map that added the thing; g_map when none did.
    Map* getMap() const;
    // Set by the map that adds the thing. The weak reference keeps deferred work from outliving a map that
    // shared pointers own; it stays empty for g_map.
    void setMap(Map* map, std::weak_ptr<Map> mapRef);
    std::shared_ptr<Map> lockMap() const { return m_mapRef.lock(); }
    // True when the map that added the thing was owned by shared pointers and is gone.
    bool isMapGone() const;
    // Removes the thing from the map that holds it, unless that map was one owned by shared pointers and is
    // gone. Deferred work calls it with the reference it locked when it was queued.
    void removeFromMap(const std::shared_ptr<Map>& lockedMap);
    TilePtr getTile() const;

    // 0 ground, 1 ground border, 2 on-bottom, 3 on-top, 4 creature, 5 anything else; the lowest that applies.
    int getStackPriority() { return stackPriorityOf(appearance()); }
    // getStackPriority for the thing's appearance, already looked up by the caller.
    int stackPriorityOf(const ThingType* type)
    {
        const int priority = type->getStackPriority();
        // Things named by a catalogue id are never creatures.
        if(priority == 5 && m_appearanceCategory == ThingInvalidCategory && isCreature())
            return 4;
        return priority;
    }
    // Whether the thing may be a creature: things named by a catalogue id (items, effects, missiles) never are.
    bool mayBeCreature() const { return m_appearanceCategory == ThingInvalidCategory; }
    // isItem without a virtual call: only items name their appearance by an item id.
    bool isNamedItem() const { return m_appearanceCategory == ThingCategoryItem; }
    // In a container or the inventory (x 65535) an item's slot; otherwise the index in its tile's stack, or -1.
    int getStackPos();
    // The open container that a slot position (x 65535, bit 6 of y) names, or null.
    ContainerPtr getParentContainer();

    bool isGround() { return hasAttr(ThingAttrGround); }
    bool isGroundBorder() { return hasAttr(ThingAttrGroundBorder); }
    bool isOnBottom() { return hasAttr(ThingAttrOnBottom); }
    bool isOnTop() { return hasAttr(ThingAttrOnTop); }
    bool isContainer() { return hasAttr(ThingAttrContainer); }
    bool isStackable() { return hasAttr(ThingAttrStackable); }
    bool isForceUse() { return hasAttr(ThingAttrForceUse); }
    bool isMultiUse() { return hasAttr(ThingAttrMultiUse); }
    bool isFluidContainer() { return hasAttr(ThingAttrFluidContainer); }
    bool isNotMoveable() { return hasAttr(ThingAttrNotMoveable); }
    bool isPickupable() { return hasAttr(ThingAttrPickupable); }
    bool isHookSouth() { return hasAttr(ThingAttrHookSouth); }
    bool isRotateable() { return hasAttr(ThingAttrRotateable); }
    bool isTranslucent() { return hasAttr(ThingAttrTranslucent); }
    bool isFullGround() { return hasAttr(ThingAttrFullGround); }
    bool isIgnoreLook() { return hasAttr(ThingAttrIgnoreLook); }
    bool isMarketable() { return hasAttr(ThingAttrMarket); }
    // Any attribute number, for the tests that have no name of their own.
    bool hasAttr(std::uint8_t attr) { return appearance()->hasAttr(static_cast<ThingAttr>(attr)); }

    int getClothSlot() { return appearance()->getClothSlot(); }
    MarketData getMarketData() { return appearance()->getMarketData(); }
    int getAnimationPhases() { return appearance()->getAnimationPhases(); }
    AnimatorPtr getAnimator() { return appearance()->getAnimator(); }

    // The category the thing names its appearance in; ThingInvalidCategory for things that answer through
    // rawGetThingType.
    ThingCategory appearanceCategory() const { return m_appearanceCategory; }

    int getDrawPass() const { return m_drawPass; }
    void setDrawPass(int pass) { m_drawPass = pass; }

    // Moves whenever the appearance of a thing that stands somewhere may have changed: the catalogue's generation
    // plus the appearance changes of placed things. What a tile read of its things' appearances holds while it
    // stays the same.
    static std::uint32_t appearanceStamp() { return g_things.getGeneration() + s_appearanceChanges; }

protected:
    // Items, effects and missiles keep the id and category of their appearance here whenever their id changes.
    std::uint16_t appearanceId() const { return m_appearanceId; }
    void setAppearanceKey(std::uint16_t id, ThingCategory category)
    {
        m_appearanceId = id;
        m_appearanceCategory = category;
        noteAppearanceChange();
    }
    // To be called whenever the thing's appearance changes otherwise; a thing not yet placed lies on no tile.
    void noteAppearanceChange()
    {
        if(m_position.isValid())
            ++s_appearanceChanges;
    }

    Position m_position;

private:
    static inline std::uint32_t s_appearanceChanges = 0;

    Map* m_map = nullptr;
    std::weak_ptr<Map> m_mapRef;
    int m_drawPass = 0;
    std::uint16_t m_appearanceId = 0;
    ThingCategory m_appearanceCategory = ThingInvalidCategory;
};
