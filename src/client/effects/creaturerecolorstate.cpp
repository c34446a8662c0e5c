/*
 * Bakes a material state's look into one frame rectangle by settling the class and passing it with
 * the state's own fields to the corruption filters.
 */
#include <client/effects/creaturerecolorstate.h>
#include <client/effects/materialclassifier.h>
#include <client/effects/materialcorruption.h>

MaterialClassifier* g_materialClassifier = nullptr;

bool CreatureRecolorState::applyMaterialFrame(std::uint8_t* pixels, int stride, int x, int y, int w, int h,
                                              int patternX, int patternY, int patternZ, std::uint32_t thingId) const
{
    if(materialClass == MaterialNone)
        return false;
    const std::uint8_t cls = g_materialClassifier
                                 ? g_materialClassifier->classAtBake(thingId, materialClass, pixels, stride, x, y, w, h)
                                 : materialClass;
    // The classifier can also answer MaterialNone, which leaves this frame's pixels as they are.
    if(cls == MaterialNone)
        return false;
    MaterialCorruption::Params params;
    params.materialClass = cls;
    params.level = level;
    params.variant = variant;
    params.seed = seed;
    params.tint = tint;
    // The filters' write count becomes the flag; variant 3 on anything but ground gets the tint at
    // most.
    return MaterialCorruption::applyFrame(pixels, stride, x, y, w, h, params, patternX, patternY, patternZ, thingId) >
           0;
}
