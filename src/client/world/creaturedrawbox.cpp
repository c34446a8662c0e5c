/*
 * Works out how far a creature's picture is shifted from its square and how large it is, both at
 * m_drawScale and rounded to whole pixels.
 */
#include "creature.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float tilePixels = 32.0f;

int roundedPixels(float pixels)
{
    return static_cast<int>(std::floor(pixels + 0.5f));
}

}

Point Creature::getDrawOverflow()
{
    // Items and effects shown in a creature's place stay inside their square.
    if(m_outfit.getCategory() != ThingCategoryCreature)
        return Point();
    const Point correction = getPositionCorrection();
    const int tile = static_cast<int>(tilePixels);
    // At scale 1 this is minus the displacement; at scale 2 a displacement of 8 gives (32 - 8) * 2
    // - 32 = 16.
    return correction +
           Point(roundedPixels((tilePixels - static_cast<float>(getDisplacementX())) * m_drawScale) - tile,
                 roundedPixels((tilePixels - static_cast<float>(getDisplacementY())) * m_drawScale) - tile);
}

Size Creature::getDrawBoxSize()
{
    ThingType* type = rawGetThingType();
    // The minimum of 1 keeps the box from becoming empty at tiny scales.
    return Size(std::max(roundedPixels(static_cast<float>(type->getWidth()) * tilePixels * m_drawScale), 1),
                std::max(roundedPixels(static_cast<float>(type->getHeight()) * tilePixels * m_drawScale), 1));
}
