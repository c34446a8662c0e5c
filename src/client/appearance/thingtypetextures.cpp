// The drawing half of ThingType: sheets, measured frames and draws.
#include <client/appearance/thingtype.h>

#include <client/appearance/appearanceformat.h>
#include <client/appearance/colororder.h>
#include <client/appearance/lightsink.h>
#include <client/appearance/recolortexturecache.h>
#include <client/appearance/spritemanager.h>
#include <client/effects/creaturerecolorstate.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/graphics/atlas.h>
#include <framework/graphics/drawbatcher.h>
#include <framework/graphics/drawemit.h>
#include <framework/graphics/drawqueue.h>
#include <framework/graphics/image.h>
#include <framework/graphics/painter.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texturekorin.h>
#include <framework/util/stdext/exception.h>
#include <framework/util/stdext/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace {

constexpr int tile = AppearanceFormat::SpriteSize;
// Both limits count tiles, not pixels: no sheet side may pass 32 tiles, and the area limit of 1024
// is that largest sheet, 32 x 32.
constexpr int maxSheetTiles = 32;
constexpr int maxSheetArea = 1024;
// A creature with more than one layer: the outfit, then one mask per colourable part, all taken from the
// appearance's layer 1.
constexpr int outfitTextureLayers = 5;
// Indexed by mask layer minus one, so red belongs to mask 1 and yellow to mask 4. Its size has to
// stay one less than outfitTextureLayers, because placeSprites indexes it without a check.
const std::array<Color, 4> maskColors = {Color::red, Color::green, Color::blue, Color::yellow};

// Rounds up to a power of two and keeps exact powers: 3 gives 4, 4 stays 4, and anything below 2
// gives 1.
int nextPowerOfTwo(int value)
{
    int power = 1;
    while(power < value)
        power *= 2;
    return power;
}

// In bytes of pixel data, 33554432 in all, counted over the distinct sprites that
// getRecolorSprites gathers.
constexpr std::size_t recolorAnalysisLimit = 32 << 20;

// The effect parameter that tells a mask pass whether the multiply composition is on.
constexpr std::size_t maskPassMultiplyParam = 3;

}

// Tries the power-of-two sheets at least as large as one rounded frame and keeps the smallest
// area, then the smallest sum of sides, which favours square sheets. Twelve frames of 2 x 1 tiles
// need 24 tiles. The smallest area that holds them is 32; 4 x 8 beats 2 x 16 (sum 12 against 18),
// and 8 x 4 only ties, so the earlier 4 x 8 stays. Throws when a frame is empty or too large, or
// when there are no frames.
Size ThingType::getBestTextureDimension(int width, int height, int count)
{
    if(width < 1 || width > maxSheetTiles || height < 1 || height > maxSheetTiles || count <= 0)
        stdext::throw_exception("thing frame exceeds the 1024px atlas dimensions");
    // Rounding each frame up keeps the estimate on the safe side of cellPosition, which packs by
    // the unrounded size: a 3-tile frame counts as 4 here, and an 8-tile row still holds two of
    // them.
    const int pw = nextPowerOfTwo(width);
    const int ph = nextPowerOfTwo(height);
    const long needed = static_cast<long>(count) * pw * ph;
    if(needed > maxSheetArea)
        stdext::throw_exception("thing frame exceeds the 1024-tile atlas capacity");
    Size best(maxSheetTiles, maxSheetTiles);
    for(int i = pw; i <= maxSheetTiles; i *= 2) {
        for(int j = ph; j <= maxSheetTiles; j *= 2) {
            if(i * j < needed)
                continue;
            const int bestArea = best.width() * best.height();
            if(i * j < bestArea || (i * j == bestArea && i + j < best.width() + best.height()))
                best = Size(i, j);
        }
    }
    return best;
}

int ThingType::getTextureLayers() const
{
    return m_category == ThingCategoryCreature && m_layers > 1 ? outfitTextureLayers : 1;
}

// Frames fill the sheet row by row from the top left. With 2 x 1 frames on a 4 x 8 sheet there are
// two columns, so frame 5 starts two tiles right and two tiles down. The sheet size must be the
// one getBestTextureDimension gave for the same frame count, or the cells will not match those
// that were baked.
Point ThingType::cellPosition(int frame, const Size& sheetTiles) const
{
    const int columns = sheetTiles.width() / m_size.width();
    return Point(frame % columns * m_size.width() * tile, frame / columns * m_size.height() * tile);
}

// Recomputes the cell from the same frame count that buildSheet uses, so it needs no measured
// frames. draw relies on this for recoloured sheets, which may be drawn before a plain sheet was
// built.
Rect ThingType::frameCell(int frame) const
{
    const int frames = getTextureLayers() * m_numPatternX * m_numPatternY * m_numPatternZ;
    return Rect(cellPosition(frame, getBestTextureDimension(m_size.width(), m_size.height(), frames)), m_size * tile);
}

// Null tells buildSheet to compose the sprites instead, both when the image cannot be loaded and
// when it is too small to cover the cells. A larger image is accepted; its cells are still counted
// from the top left with the computed sheet size.
ImagePtr ThingType::loadReplacementImage(const Size& sheetPixels) const
{
    ImagePtr image = Image::load(m_image);
    if(!image)
        return nullptr;
    if(image->getWidth() < sheetPixels.width() || image->getHeight() < sheetPixels.height()) {
        g_logger.warning(stdext::format("Image '%s' of appearance %d is smaller than its %dx%d sheet; drawing "
                                        "its sprites",
                                        m_image, m_id, sheetPixels.width(), sheetPixels.height()));
        return nullptr;
    }
    return image;
}

namespace {

// The state's pixels on one sprite at column w and row h of its frame (0 the rightmost and lowest). A partial
// ramp samples its noise where the sprite lies relative to the frame's origin, so the mask runs on across the
// sprites of the appearance.
void recolorSprite(std::uint8_t* pixels, const CreatureRecolorState& state, int w, int h, const Point& displacement)
{
    constexpr std::size_t count = AppearanceFormat::SpritePixels;
    // A state that is neither palette nor ramp leaves the sprite as it is; a material is applied
    // later, in buildSheet, on the whole frame.
    if(state.isPalette()) {
        CreatureRecolor::apply(pixels, count, state.paletteTable);
    } else if(state.isRamp() && state.partial) {
        CreatureRecolor::applyRampPartial(pixels, count, state.ramp, tile, -tile * w - displacement.x,
                                          -tile * h - displacement.y, state.coverage, state.seed);
    } else if(state.isRamp()) {
        CreatureRecolor::applyRamp(pixels, count, state.ramp);
    }
}

}

// Draws one layer of one pattern and phase into its cell, sprite by sprite. spriteLayer picks the
// sprites from the appearance, while maskLayer, 1 to 4, picks the mask colour to extract from
// them; 0 means ordinary pixels. The two differ because the four outfit masks share one sprite
// layer.
void ThingType::placeSprites(const ImagePtr& sheet, const Point& cell, int spriteLayer, int maskLayer, int x, int y,
                             int z, int phase, int colorOrder, const CreatureRecolorState* state)
{
    for(int h = 0; h < m_size.height(); ++h) {
        for(int w = 0; w < m_size.width(); ++w) {
            const int spriteId =
                m_spriteIds[static_cast<std::size_t>(getSpriteIndex(w, h, spriteLayer, x, y, z, phase))];
            ImagePtr sprite = g_sprites.getSpriteImage(spriteId);
            // A missing sprite leaves its tile of the cell untouched, so a lower layer placed
            // there earlier still shows.
            if(!sprite)
                continue;
            if(maskLayer > 0)
                sprite->overwriteMask(maskColors[static_cast<std::size_t>(maskLayer - 1)], Color::white, Color::alpha);
            if(colorOrder != 0)
                ColorOrder::apply(sprite->getPixelData(), AppearanceFormat::SpritePixels, colorOrder);
            // Masks are left out of the recolouring, since their pixels only mark the areas that
            // drawMasks tints.
            if(state && maskLayer == 0)
                recolorSprite(sprite->getPixelData(), *state, w, h, m_displacement);
            // Sprite column 0 is the rightmost, row 0 the lowest.
            sheet->blit(cell + Point((m_size.width() - w - 1) * tile, (m_size.height() - h - 1) * tile), sprite);
        }
    }
}

// Finds the smallest rectangle around the pixels whose alpha is not 0 and stores it with the full
// cell, both in sheet coordinates, and with the offset between their top left corners. buildSheet
// must have sized the phase's tables first.
void ThingType::measureFrame(const ImagePtr& sheet, const Point& cell, int phase, int frame)
{
    const int cellWidth = m_size.width() * tile;
    const int cellHeight = m_size.height() * tile;
    // The bounds start inside out, so the first visible pixel sets all four. A fully transparent
    // cell keeps them that way: for a 64-pixel cell, left stays 63 past the cell's edge and right
    // stays 0, a rectangle that getSpriteVisualRect rejects as invalid.
    int left = cell.x + cellWidth - 1;
    int top = cell.y + cellHeight - 1;
    int right = cell.x;
    int bottom = cell.y;
    const std::uint8_t* pixels = sheet->getPixelData();
    // The stride is the sheet's real width, which can exceed the computed one when a replacement
    // image is in use.
    const int stride = sheet->getWidth();
    for(int py = cell.y; py < cell.y + cellHeight; ++py) {
        for(int px = cell.x; px < cell.x + cellWidth; ++px) {
            if(pixels[(static_cast<std::size_t>(py) * stride + px) * 4 + 3] == 0)
                continue;
            left = std::min(left, px);
            top = std::min(top, py);
            right = std::max(right, px);
            bottom = std::max(bottom, py);
        }
    }
    const auto f = static_cast<std::size_t>(frame);
    const auto p = static_cast<std::size_t>(phase);
    m_frameRects[p][f] = Rect(Point(left, top), Point(right, bottom));
    m_frameOriginRects[p][f] = Rect(cell, Size(cellWidth, cellHeight));
    m_frameOffsets[p][f] = Point(left - cell.x, top - cell.y);
}

// Gives the plain sheet of a phase, building it on first use. Building also fills the phase's
// measured frames, so callers ask for the texture before they read those tables. The reference
// points into m_textures and ends with unloadTextures; an invalid phase or the null appearance
// gives an empty pointer.
const TexturePtr& ThingType::textureSlot(int animationPhase, int colorOrder)
{
    static const TexturePtr none;
    if(m_null || animationPhase < 0 || animationPhase >= m_animationPhases)
        return none;
    // Marks the appearance as in use even when the sheet already exists, so the time of the last
    // request counts and not the time of the bake.
    m_lastUse = g_clock.millis();
    // Colour order 0, the one nearly every draw asks for, is the first key whenever it is there.
    const auto first = m_textures.begin();
    std::vector<TexturePtr>& textures =
        first != m_textures.end() && first->first == colorOrder ? first->second : m_textures[colorOrder];
    // One slot per phase, filled separately: asking for phase 2 builds only that sheet and leaves
    // the others null.
    if(textures.empty())
        textures.resize(static_cast<std::size_t>(m_animationPhases));
    TexturePtr& slot = textures[static_cast<std::size_t>(animationPhase)];
    if(!slot) {
        slot = TexturePtr(new TextureKorin(buildSheet(animationPhase, colorOrder), false, false));
        slot->setSmooth(true);
    }
    return slot;
}

// With a state the colour order is ignored, because recoloured sheets are baked in order 0.
TexturePtr ThingType::getTexture(int animationPhase, int colorOrder, const CreatureRecolorState* state)
{
    return state ? recoloredTexture(animationPhase, *state) : textureSlot(animationPhase, colorOrder);
}

// Looks the bake up by appearance, phase and the state's serial, and builds it when it is not
// there. It returns an owning pointer, not a reference, because the cache may drop its entry.
// Without a cache each call bakes a new sheet.
TexturePtr ThingType::recoloredTexture(int animationPhase, const CreatureRecolorState& state)
{
    if(m_null || animationPhase < 0 || animationPhase >= m_animationPhases)
        return nullptr;
    m_lastUse = g_clock.millis();
    if(g_recolorTextureCache)
        if(TexturePtr cached = g_recolorTextureCache->findTexture(this, false, animationPhase, state.serial))
            return cached;
    const ImagePtr sheet = buildSheet(animationPhase, 0, &state);
    TexturePtr texture(new TextureKorin(sheet, false, false));
    texture->setSmooth(true);
    // The size charged to the cache is a third above the plain four bytes a pixel, plus 16: a 128
    // x 256 sheet has 131072 bytes of pixels and is charged 174778.
    const std::uint64_t bytes = static_cast<std::uint64_t>(sheet->getWidth()) * sheet->getHeight() * 16 / 3 + 16;
    if(g_recolorTextureCache)
        g_recolorTextureCache->storeTexture(this, false, animationPhase, state.serial, texture, bytes,
                                            state.isMaterial());
    return texture;
}

// Composes the sheet of one phase: a cell for each pattern and texture layer, filled from sprites
// or taken from the replacement image. Colour orders, palettes and ramps act while sprites are
// placed, so on a replacement image only a material state has an effect. Without a state it also
// resets and refills the phase's measured frames.
ImagePtr ThingType::buildSheet(int animationPhase, int colorOrder, const CreatureRecolorState* state)
{
    const int textureLayers = getTextureLayers();
    const int frames = textureLayers * m_numPatternX * m_numPatternY * m_numPatternZ;
    const Size sheetTiles = getBestTextureDimension(m_size.width(), m_size.height(), frames);
    const Size sheetPixels = sheetTiles * tile;
    // Only phase 0 can use the replacement image; the later phases are composed from sprites.
    ImagePtr sheet = animationPhase == 0 && !m_image.empty() ? loadReplacementImage(sheetPixels) : nullptr;
    const bool replaced = static_cast<bool>(sheet);
    if(!sheet)
        sheet = ImagePtr(new Image(sheetPixels));

    // The measured frames belong to the plain sheet; a recoloured bake (a material's holes, say) must not move
    // the bounds with which the plain sheet and every other bake are drawn.
    const auto phase = static_cast<std::size_t>(animationPhase);
    if(!state) {
        m_frameRects[phase].assign(static_cast<std::size_t>(frames), Rect());
        m_frameOriginRects[phase].assign(static_cast<std::size_t>(frames), Rect());
        m_frameOffsets[phase].assign(static_cast<std::size_t>(frames), Point());
    }

    const bool outfitSheet = textureLayers == outfitTextureLayers;
    // An outfit sheet has five separate layers per pattern: the figure and four masks. Otherwise
    // there is one texture layer, and l % 1 below sends every sprite layer to the same cell, so an
    // item with three layers is stacked in order into one frame.
    const int composedLayers = outfitSheet ? outfitTextureLayers : m_layers;
    for(int z = 0; z < m_numPatternZ; ++z) {
        for(int y = 0; y < m_numPatternY; ++y) {
            for(int x = 0; x < m_numPatternX; ++x) {
                for(int l = 0; !replaced && l < composedLayers; ++l) {
                    const int frame = getTextureIndex(l % textureLayers, x, y, z);
                    const bool mask = outfitSheet && l > 0;
                    placeSprites(sheet, cellPosition(frame, sheetTiles), mask ? 1 : l, mask ? l : 0, x, y, z,
                                 animationPhase, colorOrder, state);
                }
                // Runs after the layers of this pattern are placed, since both the material and
                // the measurement need finished frames. On a replacement image it is the only work
                // done.
                for(int t = 0; t < textureLayers; ++t) {
                    const int frame = getTextureIndex(t, x, y, z);
                    const Point cell = cellPosition(frame, sheetTiles);
                    // A material look works on the composed frame.
                    if(state && state->isMaterial())
                        state->applyMaterialFrame(sheet->getPixelData(), sheet->getWidth() * 4, cell.x, cell.y,
                                                  m_size.width() * tile, m_size.height() * tile, x, y, z, m_id);
                    if(!state)
                        measureFrame(sheet, cell, animationPhase, frame);
                }
            }
        }
    }
    return sheet;
}

// Slots are checked one by one because a colour order's list holds null for phases not yet built.
// Recoloured sheets are not counted; they live in g_recolorTextureCache.
bool ThingType::hasTextures() const
{
    for(const auto& [order, textures] : m_textures)
        for(const TexturePtr& texture : textures)
            if(texture)
                return true;
    return false;
}

// Drops the plain sheets together with what was derived from them elsewhere; textureSlot builds
// them again at the next request. The null appearance keeps no sheets, so there is nothing to do
// for it.
void ThingType::unloadTextures()
{
    if(m_null)
        return;
    if(g_recolorTextureCache)
        g_recolorTextureCache->invalidate(this);
    // The atlas is told by texture id, so this has to come before m_textures is cleared and the
    // ids are gone.
    for(const auto& [order, textures] : m_textures)
        for(const TexturePtr& texture : textures)
            if(texture && !texture->isEmpty())
                g_atlas.invalidate(texture->getUniqueId());
    m_textures.clear();
    m_visualRectCache.clear();
}

// False as soon as this appearance or one further along the walking group chain has a replacement
// image, because recolouring works on sprite pixels.
bool ThingType::supportsRecolor() const
{
    for(const ThingType* type = this; type; type = type->m_walkingGroup.get())
        if(!type->m_image.empty())
            return false;
    return true;
}

// Collects the pixels of the sprites in layer 0, each sprite id once, from this appearance and its
// walking group. Throws std::runtime_error when a replacement image is involved or the pixels pass
// the limit, so callers get either the complete set or nothing.
std::vector<std::vector<std::uint8_t>> ThingType::getRecolorSprites() const
{
    if(!supportsRecolor())
        throw std::runtime_error("Recolor requires sprite-backed outfits; KRML image replacements are unsupported");
    std::vector<std::vector<std::uint8_t>> sprites;
    std::unordered_set<int> taken;
    std::size_t total = 0;
    for(const ThingType* type : std::initializer_list<const ThingType*>{this, m_walkingGroup.get()}) {
        if(!type)
            continue;
        const int tileSprites = type->m_size.width() * type->m_size.height();
        if(tileSprites <= 0 || type->m_layers <= 0)
            continue;
        for(std::size_t i = 0; i < type->m_spriteIds.size(); ++i) {
            const int id = type->m_spriteIds[i];
            // Sprite ids are stored layer by layer within each pattern. With two sprites per frame
            // and two layers, indices 0 and 1 are layer 0, 2 and 3 are layer 1, and 4 and 5 are
            // layer 0 again. The insert stands last so that an id seen only in a skipped layer is
            // not marked as taken.
            if(static_cast<int>(i) / tileSprites % type->m_layers != 0 || id < 1 || !taken.insert(id).second)
                continue;
            const ImagePtr image = g_sprites.getSpriteImage(id);
            if(!image)
                continue;
            total += image->getPixels().size();
            if(total > recolorAnalysisLimit)
                throw std::runtime_error("Outfit exceeds the 32 MiB recolor analysis limit");
            sprites.push_back(image->getPixels());
        }
    }
    return sprites;
}

// Places a frame so that its bottom right tile lies on dest and larger frames reach up and left.
// With 32-pixel tiles, a 2 x 1 appearance displaced by (8, 8), at dest (100, 100) and scale 1,
// starts at (60, 92). Scaled values are cut to whole pixels, and the last corner is inclusive,
// hence the minus one.
inline Rect ThingType::frameDestRect(const Point& dest, float scale, const Rect& src, const Point& offset) const
{
    const Point shift = offset - m_displacement - Point((m_size.width() - 1) * tile, (m_size.height() - 1) * tile);
    const Point topLeft = dest + Point(static_cast<int>(shift.x * scale), static_cast<int>(shift.y * scale));
    const Point bottomRight =
        topLeft + Point(static_cast<int>(src.width() * scale), static_cast<int>(src.height() * scale)) - Point(1, 1);
    return Rect(topLeft, bottomRight);
}

// Draws one frame: picks the sheet, the source and target rectangles and the colour, then records
// the draw in the queue if there is one or issues it at once. A frame out of range or a sheet that
// is not available draws nothing and adds no light.
void ThingType::draw(const Point& dest, float scaleFactor, int layer, int xPattern, int yPattern, int zPattern,
                     int animationPhase, LightSink* lightView, int colorOrder, const CreatureRecolorState* recolor)
{
    if(!isFrameInside(layer, xPattern, yPattern, zPattern, animationPhase))
        return;
    const bool creature = m_category == ThingCategoryCreature;
    float scale = scaleFactor;
    if(creature && g_outfitDrawScale != 1.0f)
        scale *= g_outfitDrawScale;

    // A recoloured sheet is held here: the cache may drop it while the draw queue still needs it.
    const TexturePtr recolored = recolor ? recoloredTexture(animationPhase, *recolor) : nullptr;
    const TexturePtr& texture = recolor ? recolored : textureSlot(animationPhase, colorOrder);
    if(!texture)
        return;
    const auto phase = static_cast<std::size_t>(animationPhase);
    const int frameIndex = getTextureIndex(layer, xPattern, yPattern, zPattern);
    const auto frame = static_cast<std::size_t>(frameIndex);
    // The check applies to plain sheets only: a recoloured bake does not fill the measured frames,
    // so the tables may still be empty while its sheet is valid.
    if(!recolor && frame >= m_frameRects[phase].size())
        return;
    const bool maskPass = g_outfitShader && g_outfitShader->isMaskPass() && creature;

    // A recoloured sheet is drawn by whole cells: its bake measures nothing, and the plain sheet's bounds may
    // not fit its pixels.
    Rect src;
    Point offset;
    if(recolor) {
        // For whole cells the offset stays zero, as the source already starts at the cell's
        // corner; only the trimmed source needs the offset to land in the same place.
        src = frameCell(frameIndex);
    } else if(scale == 1.0f && !maskPass) {
        src = m_frameRects[phase][frame];
        offset = m_frameOffsets[phase][frame];
    } else {
        src = m_frameOriginRects[phase][frame];
    }
    const Rect destRect = frameDestRect(dest, scale, src, offset);

    // Recording reads the emit state in place; drawing at once asks the painter.
    DrawQueue* queue = g_drawQueue.get();
    Color color = queue ? g_emitState.color : emitGetColor();
    // The opacities multiply: a colour alpha of 0.5 with an appearance opacity of 0.5 and a global
    // opacity of 1 draws at 0.25.
    color.setAlpha(color.aF() * m_opacity * (queue ? g_emitState.opacity : emitGetOpacity()));
    const bool multiply = queue ? g_emitState.multiply : emitGetMultiply();
    // The shader parameters are shared by other draws, so the changed one is put back at the end,
    // whichever branch draws.
    const float savedMaskParam = g_outfitShaderFx.params[maskPassMultiplyParam];
    if(maskPass)
        g_outfitShaderFx.params[maskPassMultiplyParam] = multiply ? 1.0f : 0.0f;

    if(queue) {
        if(creature && m_layers > 1)
            texture->setAtlasEligible(false);
        static const PainterShaderProgramPtr noShader;
        // A multiply draw skips the outfit shader unless that shader is a mask pass, which learns
        // of the multiply through its parameter.
        const PainterShaderProgramPtr& shader = multiply && !maskPass ? noShader : g_outfitShader;
        queue->addItem<DrawQueueItemTexturedRect>(destRect, texture, src, color, multiply, shader);
    } else if(!g_outfitShader || (multiply && !maskPass)) {
        g_batcher.addTexturedRect(destRect, texture, src, color);
    } else {
        // The batcher is paused while the painter draws directly with the shader. Shader and
        // effect parameters are reset before it resumes, so that they do not carry over to later
        // draws.
        g_batcher.pause();
        g_painter->setShaderProgram(g_outfitShader.get());
        g_painter->m_effectFx = g_outfitShaderFx;
        g_painter->setColor(color);
        g_painter->drawTexturedRect(destRect, texture, src);
        g_painter->setShaderProgram(nullptr);
        g_painter->m_effectFx = EffectFx{};
        g_batcher.resume();
    }
    g_outfitShaderFx.params[maskPassMultiplyParam] = savedMaskParam;

    // The light sits at the middle of the drawn rectangle, so a trimmed frame lights from its
    // visible part and not from the middle of its cell.
    if(lightView && hasAttr(ThingAttrLight)) {
        const Light light = getLight();
        if(light.intensity != 0)
            lightView->addLightSource((destRect.topLeft() + destRect.bottomRight()) / 2, scale, light);
    }
}

// Draws several tinted mask layers over one pattern and phase, in the order given. They use the
// plain sheet in colour order 0 and add no light, so masks do not repeat the light of the base
// draw.
void ThingType::drawMasks(const Point& dest, float scaleFactor, int xPattern, int yPattern, int zPattern,
                          int animationPhase, std::span<const std::pair<int, Color>> masks)
{
    DrawQueue* queue = g_drawQueue.get();
    if(!queue) {
        // Drawing at once: the batcher pauses so that the painter's multiply composition applies to the masks alone.
        const Color color = emitGetColor();
        const bool multiply = emitGetMultiply();
        g_batcher.pause();
        emitSetMultiply(true);
        for(const auto& [layer, maskColor] : masks) {
            emitSetColor(maskColor);
            draw(dest, scaleFactor, layer, xPattern, yPattern, zPattern, animationPhase, nullptr, 0);
        }
        emitSetColor(color);
        emitSetMultiply(multiply);
        g_batcher.resume();
        return;
    }

    // Recording: every mask is a frame of the same sheet, so the sheet and the frame tables are looked up once and
    // each mask is recorded as draw would record it with its colour and the multiply blend in force.
    if(!isFrameInside(0, xPattern, yPattern, zPattern, animationPhase))
        return;
    const TexturePtr& texture = textureSlot(animationPhase, 0);
    if(!texture)
        return;
    const bool creature = m_category == ThingCategoryCreature;
    float scale = scaleFactor;
    if(creature && g_outfitDrawScale != 1.0f)
        scale *= g_outfitDrawScale;
    const bool maskPass = g_outfitShader && g_outfitShader->isMaskPass() && creature;
    const bool trimmed = scale == 1.0f && !maskPass;
    const auto phase = static_cast<std::size_t>(animationPhase);
    const std::vector<Rect>& frameRects = m_frameRects[phase];
    const std::vector<Rect>& cellRects = m_frameOriginRects[phase];
    const std::vector<Point>& offsets = m_frameOffsets[phase];
    const int layers = frameLayers();
    // Frames of one texture layer lie together, so the same pattern in the next layer is this many
    // frames further on. With patterns 4 x 3 x 2 that is 24, and mask 2 of base frame 5 is frame
    // 53.
    const int layerFrames = m_numPatternX * m_numPatternY * m_numPatternZ;
    const int baseFrame = getTextureIndex(0, xPattern, yPattern, zPattern);

    const float savedMaskParam = g_outfitShaderFx.params[maskPassMultiplyParam];
    if(maskPass)
        g_outfitShaderFx.params[maskPassMultiplyParam] = 1.0f;
    if(creature && m_layers > 1)
        texture->setAtlasEligible(false);
    static const PainterShaderProgramPtr noShader;
    // Multiply is on for each mask, so draw's choice of shader comes down to the mask pass alone.
    const PainterShaderProgramPtr& shader = maskPass ? g_outfitShader : noShader;
    for(const auto& [layer, maskColor] : masks) {
        if(layer < 0 || layer >= layers)
            continue;
        const auto frame = static_cast<std::size_t>(baseFrame + layer * layerFrames);
        if(frame >= frameRects.size())
            continue;
        const Rect& src = trimmed ? frameRects[frame] : cellRects[frame];
        const Rect destRect = frameDestRect(dest, scale, src, trimmed ? offsets[frame] : Point());
        Color color = maskColor;
        // The mask's colour replaces the emit state's colour, but the emit state's opacity still
        // applies.
        color.setAlpha(color.aF() * m_opacity * g_emitState.opacity);
        queue->addItem<DrawQueueItemTexturedRect>(destRect, texture, src, color, true, shader);
    }
    g_outfitShaderFx.params[maskPassMultiplyParam] = savedMaskParam;
}

// The longer side of the frame's extent. Like the two methods below, it may build the phase's
// sheet as a side effect.
int ThingType::getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    const Size extent = getFrameExtent(layer, xPattern, yPattern, zPattern, animationPhase);
    return std::max(extent.width(), extent.height());
}

int ThingType::getMaxWidth(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    return getFrameExtent(layer, xPattern, yPattern, zPattern, animationPhase).width();
}

int ThingType::getMaxHeight(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    return getFrameExtent(layer, xPattern, yPattern, zPattern, animationPhase).height();
}

// Measures from the first visible column and row to the right and bottom edges of the cell, not to
// the last visible pixel. In a 64-pixel cell whose first visible column is 10, the width is 54
// even if the picture ends at column 50. A fully transparent frame gives 1 x 1, and an invalid one
// 0 x 0.
Size ThingType::getFrameExtent(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    // The texture is requested for its side effect: the measured frames read below exist only once
    // the plain sheet was built.
    if(!isFrameInside(layer, xPattern, yPattern, zPattern, animationPhase) || !getTexture(animationPhase))
        return Size(0, 0);
    const auto phase = static_cast<std::size_t>(animationPhase);
    const auto frame = static_cast<std::size_t>(getTextureIndex(layer, xPattern, yPattern, zPattern));
    if(frame >= m_frameRects[phase].size())
        return Size(0, 0);
    const Rect& cell = m_frameOriginRects[phase][frame];
    const Point& offset = m_frameOffsets[phase][frame];
    return Size(cell.width() - offset.x, cell.height() - offset.y);
}

// The visible part of a frame relative to its cell, with inclusive corners: bounds (74, 40) to
// (90, 60) in a cell at (64, 32) give (10, 8) to (26, 28). Invalid or fully transparent frames
// give an empty rectangle.
Rect ThingType::getSpriteVisualRect(int layer, int xPattern, int yPattern, int zPattern, int animationPhase)
{
    const Rect empty(Point(0, 0), Point(-1, -1));
    if(m_null)
        return empty;
    // Each argument takes eight bits of the key: layer 1, xPattern 2 and phase 3 with the rest 0
    // give 0x300000201.
    const std::uint64_t key =
        static_cast<std::uint64_t>(layer & 0xFF) | static_cast<std::uint64_t>(xPattern & 0xFF) << 8 |
        static_cast<std::uint64_t>(yPattern & 0xFF) << 16 | static_cast<std::uint64_t>(zPattern & 0xFF) << 24 |
        static_cast<std::uint64_t>(animationPhase & 0xFF) << 32;
    if(const auto cached = m_visualRectCache.find(key); cached != m_visualRectCache.end())
        return cached->second;
    if(!isFrameInside(layer, xPattern, yPattern, zPattern, animationPhase) || !getTexture(animationPhase))
        return empty;
    const auto phase = static_cast<std::size_t>(animationPhase);
    const auto frame = static_cast<std::size_t>(getTextureIndex(layer, xPattern, yPattern, zPattern));
    if(frame >= m_frameRects[phase].size())
        return empty;
    const Rect& trimmed = m_frameRects[phase][frame];
    const Rect& cell = m_frameOriginRects[phase][frame];
    if(!trimmed.isValid() || !cell.isValid())
        return empty;
    const Rect result(trimmed.topLeft() - cell.topLeft(), trimmed.bottomRight() - cell.topLeft());
    // Only valid results are kept, so an empty answer is worked out again at the next call.
    // unloadTextures clears this cache along with the sheets.
    m_visualRectCache[key] = result;
    return result;
}
