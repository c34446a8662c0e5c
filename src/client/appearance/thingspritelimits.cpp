/*
 * Multiplies an appearance's seven dimensions into a sprite count, refusing bad values on the way.
 */
#include <client/appearance/thingspritelimits.h>

#include <initializer_list>
#include <stdexcept>

int ThingSpriteLimits::checkedCount(int width, int height, int layers, int patternX, int patternY, int patternZ,
                                    int phases)
{
    int count = 1;
    for(const int value : {width, height, layers, patternX, patternY, patternZ, phases}) {
        if(value < 1 || value > MaxDimension)
            throw std::runtime_error("thing sprite dimension outside 1..255");
        // Tested at each step, the product stays at or below 16384 × 255 = 4177920, which fits an
        // int.
        if(count * value > MaxSprites)
            throw std::runtime_error("thing sprite count exceeds 16384");
        count *= value;
    }
    return count;
}
