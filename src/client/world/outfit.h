#pragma once

#include <client/const.h>
#include <framework/util/color.h>

#include <cstdint>

// How a creature looks: the appearance it is drawn with, the palette index of each clothing region together
// with the colour that index stands for, its addon bits and its mount. A plain value, copied whole.
// Invariant: each region's colour is the palette colour of its index; they are only ever set together.
class Outfit {
public:
    Outfit() { resetClothes(); }

    // Clears the four clothing indexes (back to white) and the mount; the look and the addons stay.
    void resetClothes();

    // The palette: 133 colours, indexes 0..132 in 7 rows of 19. Any other index is white.
    static Color getColor(int index);

    ThingCategory getCategory() const { return m_category; }
    void setCategory(ThingCategory category) { m_category = category; }
    int getId() const { return m_id; }
    void setId(int id) { m_id = id; }
    int getAuxId() const { return m_auxId; }
    void setAuxId(int auxId) { m_auxId = auxId; }
    int getAddons() const { return m_addons; }
    void setAddons(int addons) { m_addons = addons; }
    int getMount() const { return m_mount; }
    void setMount(int mount) { m_mount = mount; }

    int getHead() const { return m_head; }
    int getBody() const { return m_body; }
    int getLegs() const { return m_legs; }
    int getFeet() const { return m_feet; }
    void setHead(int head)
    {
        m_head = head;
        m_headColor = getColor(head);
    }
    void setBody(int body)
    {
        m_body = body;
        m_bodyColor = getColor(body);
    }
    void setLegs(int legs)
    {
        m_legs = legs;
        m_legsColor = getColor(legs);
    }
    void setFeet(int feet)
    {
        m_feet = feet;
        m_feetColor = getColor(feet);
    }

    Color getHeadColor() const { return m_headColor; }
    Color getBodyColor() const { return m_bodyColor; }
    Color getLegsColor() const { return m_legsColor; }
    Color getFeetColor() const { return m_feetColor; }

private:
    // Creature: the look type is m_id. Item or effect: the appearance shown is m_auxId.
    ThingCategory m_category = ThingCategoryCreature;
    std::int32_t m_id = 128;
    std::int32_t m_auxId = 0;
    std::int32_t m_head = 0;
    std::int32_t m_body = 0;
    std::int32_t m_legs = 0;
    std::int32_t m_feet = 0;
    std::int32_t m_addons = 0;
    std::int32_t m_mount = 0;
    Color m_headColor;
    Color m_bodyColor;
    Color m_legsColor;
    Color m_feetColor;
};
