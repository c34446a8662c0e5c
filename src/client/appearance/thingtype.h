#pragma once

#include <client/appearance/animator.h>
#include <client/appearance/frameanimation.h>
#include <client/appearance/light.h>
#include <client/appearance/marketdata.h>
#include <client/const.h>

#include <framework/core/filestream.h>
#include <framework/core/luaobject.h>
#include <framework/document/declarations.h>
#include <framework/graphics/texture.h>
#include <framework/util/color.h>
#include <framework/util/point.h>
#include <framework/util/rect.h>
#include <framework/util/size.h>
#include <framework/util/stdext/dynamic_storage.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class LightSink;
struct CreatureRecolorState;

class ThingType;
using ThingTypePtr = stdext::shared_object_ptr<ThingType>;

// Attribute numbers of an appearance. Numbers not named here are plain flags whose meaning belongs to the
// code that reads them.
enum ThingAttr : std::uint8_t {
    ThingAttrGround = 0,
    ThingAttrGroundBorder = 1,
    ThingAttrOnBottom = 2,
    ThingAttrOnTop = 3,
    ThingAttrContainer = 4,
    ThingAttrStackable = 5,
    ThingAttrForceUse = 6,
    ThingAttrMultiUse = 7,
    ThingAttrValue8 = 8,
    ThingAttrValue9 = 9,
    ThingAttrFluidContainer = 10,
    ThingAttrNotMoveable = 13,
    ThingAttrPickupable = 16,
    ThingAttrHookSouth = 18,
    ThingAttrRotateable = 20,
    ThingAttrLight = 21,
    ThingAttrTranslucent = 23,
    ThingAttrDisplacement = 24,
    ThingAttrElevation = 25,
    ThingAttrAnimateAlways = 27,
    ThingAttrMinimapColor = 28,
    ThingAttrValue29 = 29,
    ThingAttrFullGround = 30,
    ThingAttrIgnoreLook = 31,
    ThingAttrCloth = 32,
    ThingAttrMarket = 33,
    ThingAttrNotPreWalkable = 101,
    ThingAttrSkipped231 = 231,
    ThingAttrSkipped235 = 235,
    // Flags that the attribute byte shifts produce: the protocol's (above 1009) and the feature's.
    ThingAttrProtocolFlag = 253,
    ThingAttrFeatureFlag = 254,
};

// Frame groups of a native appearance.
enum FrameGroupKind : std::uint8_t { FrameGroupDefault = 0, FrameGroupIdle = 1, FrameGroupWalking = 2 };

// One appearance: the look of the things of one category and client id. It holds the attributes, the
// geometry (tiles, layers, patterns, phases), the sprite id of every sprite, the animation timing and, once
// drawn, one sheet texture per phase and colour order with the measured frames. Shared by the catalogue,
// the things that show it and Lua; a replaced appearance lives on while someone holds it.
// Logic thread only (the thread that records the frame); no locks.
//
// Sprite index: width fastest, then height, layer, pattern x, pattern y, pattern z, phase slowest.
// Frame index within a phase's sheet: ((layer × patternZ + z) × patternY + y) × patternX + x.
class ThingType : public LuaObject {
public:
    // --- Reading (each throws stdext::exception or std::runtime_error on the first bad value) ---

    // One classic entry: attribute list ended by 157, geometry, sprite ids (u32 when wideSpriteIds or the game's
    // wide-sprite-id feature is on, else u16).
    void unserialize(std::uint16_t id, ThingCategory category, const FileStreamPtr& stream, bool wideSpriteIds);
    // One native entry: one frame group, or two (idle, walking) for creatures, each a classic body with
    // optional timing.
    void unserializeNative(std::uint16_t id, ThingCategory category, const FileStreamPtr& stream);
    // A dat edit of this record: its attributes are replaced by an attribute list (up to 255 bytes before the end
    // byte); geometry, sprites, textures and animation stay. A failure leaves the attributes read before it.
    void unserialize_3(std::uint16_t id, ThingCategory category, const FileStreamPtr& stream);
    // The game's protocol version and the features on now that change how entries are read, for the message of a
    // file that fails: data written for another version reads wrongly and fails somewhere after its first entries.
    static std::string readingRules();

    // Applies one override node of a thing-override document: "opacity", "image", "notprewalkable" and
    // "full-ground" children in document order, other tags skipped; built textures are dropped first. Throws on
    // a value that does not convert.
    void unserializeKrml(const KRMLNodePtr& node);

    // --- Derivations: fill this new record from another one ---

    // Nine direction patterns that all show the item's first sprites; attributes are not copied.
    void create_missile_from_item(ThingType* item, std::uint16_t missileId);
    void create_effect_from_item(ThingType* item, std::uint16_t effectId);
    // Four directions that all show the effect's first x pattern; animates always.
    void create_outfit_from_effect(ThingType* effect, std::uint16_t outfitId);

    // --- Textures and drawing ---

    // The sheet of one phase in one colour order, built on first use. Null for a phase outside the
    // appearance. Throws when the frames cannot fit a sheet. With a recolour state the sheet is baked in colour
    // order 0 with the state's pixels and kept in the recolour texture cache under the state's serial.
    TexturePtr getTexture(int animationPhase, int colorOrder = 0, const CreatureRecolorState* state = nullptr);
    // Composes the sheet image of one phase (inside the appearance's phases) and, without a recolour state,
    // measures its frames; the frame with index f lies at cell column f mod columns, row f / columns. getTexture
    // keeps it as a texture. A recolour state rewrites the pixels of the outfit's sprites, never those of its
    // colour masks, and leaves the measured frames as the plain sheet has them.
    ImagePtr buildSheet(int animationPhase, int colorOrder, const CreatureRecolorState* state = nullptr);
    // Sheet size in tiles for count frames of width × height tiles: the smallest power-of-two grid (at most
    // 32 × 32 tiles) that holds them. Throws stdext::exception beyond that.
    static Size getBestTextureDimension(int width, int height, int count);
    // Draws one frame with its bottom-right tile at dest, adding the appearance's light to lightView when it
    // gives off light. Nothing for a null record or a frame outside the appearance's layers, patterns and phases.
    void draw(const Point& dest, float scaleFactor, int layer, int xPattern, int yPattern, int zPattern,
              int animationPhase, LightSink* lightView = nullptr, int colorOrder = 0,
              const CreatureRecolorState* recolor = nullptr);
    // The colour masks of an outfit frame drawn with draw just before: each (layer, colour) over the frame, in
    // order, multiplied by its colour, as draw does with that colour and the multiply blend in force. The emit
    // state is left as it was.
    void drawMasks(const Point& dest, float scaleFactor, int xPattern, int yPattern, int zPattern, int animationPhase,
                   std::span<const std::pair<int, Color>> masks);
    // Extent from the frame's first visible pixel to its cell's bottom-right; 0 outside the appearance.
    int getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    int getMaxWidth(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    int getMaxHeight(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    // The frame's visible pixels relative to its cell; (0, 0, -1, -1) when it has none or is outside.
    Rect getSpriteVisualRect(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    void unloadTextures();
    bool hasTextures() const;
    // False when this record or any walking group below it shows a replacement image instead of sprites.
    bool supportsRecolor() const;
    // The RGBA bytes of every distinct layer-0 sprite of this record and its walking group, for colour analysis.
    // Throws std::runtime_error for image replacements and beyond 32 MiB.
    std::vector<std::vector<std::uint8_t>> getRecolorSprites() const;

    int getSpriteIndex(int w, int h, int l, int x, int y, int z, int a) const;
    int getTextureIndex(int l, int x, int y, int z) const;
    // Whether the frame lies inside the appearance's layers (a creature's with its mask layers) and patterns and
    // the phase inside its phases.
    bool isFrameInside(int layer, int xPattern, int yPattern, int zPattern, int animationPhase) const;

    // --- Attributes and geometry ---

    bool hasAttr(ThingAttr attr) const { return m_attribs.has(attr); }
    template <typename T> T getAttr(ThingAttr attr) const { return m_attribs.get<T>(attr); }
    // Where the attributes put a thing of this appearance in a tile's stack: 0 ground, 1 ground border, 2 on
    // bottom, 3 on top, 5 none of them (a creature shown by it goes at 4). Kept with the attributes.
    int getStackPriority() const { return m_stackPriority; }
    // Kept with the attributes and the geometry for the map's drawing passes: a lying corpse (attribute 26), and a
    // tall thing (not walkable, attribute 12, or larger than one square).
    bool isLyingCorpse() const { return (m_drawTraits & LyingCorpseTrait) != 0; }
    bool isTall() const { return (m_drawTraits & TallTrait) != 0; }

    std::uint16_t getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    bool isNull() const { return m_null; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    Size getSize() const { return m_size; }
    int getLayers() const { return m_layers; }
    int getNumPatternX() const { return m_numPatternX; }
    int getNumPatternY() const { return m_numPatternY; }
    int getNumPatternZ() const { return m_numPatternZ; }
    int getAnimationPhases() const { return m_animationPhases; }
    int getDeclaredSize() const { return m_declaredSize; }
    Point getDisplacement() const { return m_displacement; }
    int getDisplacementX() const { return m_displacement.x; }
    int getDisplacementY() const { return m_displacement.y; }
    int getElevation() const { return m_elevation; }
    Light getLight() const { return m_attribs.get<Light>(ThingAttrLight); }
    bool isAnimateAlways() const { return hasAttr(ThingAttrAnimateAlways); }
    std::uint16_t getClothSlot() const { return m_attribs.get<std::uint16_t>(ThingAttrCloth); }
    MarketData getMarketData() const { return m_attribs.get<MarketData>(ThingAttrMarket); }
    std::vector<int> get_sprites_indexes() const { return m_spriteIds; }
    AnimatorPtr getAnimator() const { return m_animator; }
    void setAnimator(const AnimatorPtr& animator) { m_animator = animator; }
    FrameGroupKind getFrameGroupKind() const { return m_frameGroupKind; }
    ThingTypePtr getWalkingGroup() const { return m_walkingGroup; }
    const FrameAnimation& getFrameAnimation() const { return m_frameAnimation; }
    std::int64_t getLastUse() const { return m_lastUse; }

    // Set by appearance overrides: an alpha factor for every draw, and an image that replaces the sprites of
    // phase 0.
    float getOpacity() const { return m_opacity; }
    void setOpacity(float opacity) { m_opacity = opacity; }
    const std::string& getImage() const { return m_image; }
    void setImage(const std::string& image) { m_image = image; }

private:
    // getTexture's sheet where the appearance keeps it, so a draw takes no reference of its own; a shared null for a
    // phase outside the appearance.
    const TexturePtr& textureSlot(int animationPhase, int colorOrder);
    // From the frame's first visible pixel to its cell's bottom-right; (0, 0) outside the appearance.
    Size getFrameExtent(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    void readAttributes(const FileStreamPtr& stream, int maxAttributes);
    void readAttributeList(const FileStreamPtr& stream, int maxAttributes);
    // Derives the stack priority and the drawing traits from the attributes and the geometry.
    void updateStackPriority();
    void readGeometryAndSprites(const FileStreamPtr& stream, bool wideSpriteIds);
    void setGeometry(Size size, int layers, int patternX, int patternY, int patternZ, int phases);
    void resizePhaseCaches();
    void markFilled(std::uint16_t id, ThingCategory category);

    // The frames' layers: a creature's sheet holds its colour masks as layers 1 to 4.
    int frameLayers() const
    {
        return m_category == ThingCategoryCreature && m_layers > 1 ? std::max(m_layers, 5) : m_layers;
    }
    // Where draw puts a frame's src, measured at offset in its cell, for a frame whose bottom-right tile is at dest.
    [[gnu::always_inline]] inline Rect frameDestRect(const Point& dest, float scale, const Rect& src,
                                                     const Point& offset) const;
    // Texture layers of the sheet: 5 (outfit and four colour masks) for a creature with more than one layer.
    int getTextureLayers() const;
    ImagePtr loadReplacementImage(const Size& sheetPixels) const;
    void placeSprites(const ImagePtr& sheet, const Point& cell, int spriteLayer, int maskLayer, int x, int y, int z,
                      int phase, int colorOrder, const CreatureRecolorState* state);
    // The recoloured sheet of a phase from the cache, baked on a miss; null outside the appearance.
    TexturePtr recoloredTexture(int animationPhase, const CreatureRecolorState& state);
    void measureFrame(const ImagePtr& sheet, const Point& cell, int phase, int frame);
    Point cellPosition(int frame, const Size& sheetTiles) const;
    // The whole cell of a frame on a sheet of this appearance, in sheet pixels.
    Rect frameCell(int frame) const;

    ThingCategory m_category = ThingInvalidCategory;
    std::uint16_t m_id = 0;
    bool m_null = true;
    std::int64_t m_lastUse = 0;
    stdext::dynamic_storage<std::uint8_t> m_attribs;
    std::int8_t m_stackPriority = 5;
    enum : std::uint8_t { LyingCorpseTrait = 1, TallTrait = 2 };
    std::uint8_t m_drawTraits = 0;
    Size m_size{-1, -1};
    Point m_displacement;
    int m_declaredSize = 0;
    int m_numPatternX = 0;
    int m_numPatternY = 0;
    int m_numPatternZ = 0;
    int m_animationPhases = 0;
    int m_layers = 0;
    int m_elevation = 0;
    float m_opacity = 1.0f;
    std::string m_image;
    std::vector<int> m_spriteIds;
    AnimatorPtr m_animator;
    FrameGroupKind m_frameGroupKind = FrameGroupDefault;
    ThingTypePtr m_walkingGroup;
    FrameAnimation m_frameAnimation;

    // Drawing caches: per colour order one texture per phase (null until built); per phase the measured frames.
    std::map<int, std::vector<TexturePtr>> m_textures;
    std::vector<std::vector<Rect>> m_frameRects;
    std::vector<std::vector<Rect>> m_frameOriginRects;
    std::vector<std::vector<Point>> m_frameOffsets;
    std::unordered_map<std::uint64_t, Rect> m_visualRectCache;
};
