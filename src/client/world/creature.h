#pragma once

#include <client/appearance/aura.h>
#include <client/appearance/light.h>
#include <client/effects/creaturerecolorstate.h>
#include <client/world/luavaluecasts_world.h>
#include <client/world/map.h>
#include <client/world/outfit.h>
#include <client/world/thing.h>

#include <framework/core/scheduledevent.h>
#include <framework/core/timer.h>
#include <framework/graphics/cachedtext.h>
#include <framework/graphics/effectfx.h>
#include <framework/graphics/paintershaderprogram.h>
#include <framework/graphics/texture.h>
#include <framework/lua/luaobject.h>
#include <framework/util/color.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>

// A living thing on the map: players, monsters, NPCs and the local player. It carries its look (the outfit),
// its health and identity as the server reports them, and the state of its current step. Logic thread only,
// except the recolour state, which is read and replaced atomically.
class Creature : public Thing {
public:
    Creature();
    ~Creature() override;

    bool isCreature() override { return true; }
    void setId(std::uint32_t id) override { m_id = id; }
    std::uint32_t getId() override { return m_id; }
    // The appearance of the outfit: a creature look, or an item or effect shown in its place.
    ThingTypePtr getThingType() override;
    ThingType* rawGetThingType() override;

    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void onAppear() override;
    void onDisappear() override;

    // Starts a step from oldPos to newPos (nothing when they are equal): the creature faces the step, and
    // slides from the old square to its own over one step duration.
    virtual void walk(const Position& oldPos, const Position& newPos);
    // Ends a running step at once.
    virtual void stopWalk();
    virtual void onDeath();
    virtual void updateWalkAnimation(int pixelsWalked);
    virtual void updateWalkOffset(int pixelsWalked);
    // One update now, then the next one scheduled while the step runs.
    virtual void nextWalkUpdate();
    virtual void updateWalk();
    virtual void terminateWalk();

    // Faces dir at once, or at the end of a running step.
    void turn(Krc::Direction direction);
    // A parabolic lift of height pixels over duration ms; ignored while one is in the air.
    void jump(int height, int duration);
    // The lift of the running jump, (0, 0) on the ground.
    TPoint<float> getJumpOffset() const { return m_jumpOffset; }
    // Where the creature is drawn from its tile: its step offset, raised by the tile's elevation.
    Point getDrawOffset();
    Point getWalkOffset() const { return m_walkOffset; }
    int getWalkedPixels() const { return m_walkedPixels; }
    int getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    // Set by every draw: the classic walk animation advances only after its frame was drawn.
    void setFootStepDrawn() { m_footStepDrawn = true; }
    const TilePtr& getWalkingTile() const { return m_walkingTile; }
    // Chooses the neighbour square the creature is drawn from while it slides.
    void updateWalkingTile();
    // Set by the protocol just before it re-adds a creature the server moved one square.
    void allowAppearWalk() { m_allowAppearWalk = true; }
    bool isRemoved() const { return m_removed; }
    std::int64_t getIdleAnimationStart() const { return m_idleAnimationStart; }

    std::string getName() const { return m_name; }
    // A monster's name may end in a tag in square brackets, shown apart.
    void setName(const std::string& name);
    std::string getNameText() const { return m_nameText; }
    std::string getTagText() const { return m_tagText; }
    std::uint8_t getHealthPercent() const { return m_healthPercent; }
    // Chooses the health colour by band and tells Lua; 0 is death.
    void setHealthPercent(std::uint8_t percent);
    Color getInformationColor() const { return m_informationColor; }
    Color getNameColor(int index) const { return m_nameColors[index]; }
    std::uint32_t getHealth() const { return m_health; }
    std::uint32_t getMaxHealth() const { return m_maxHealth; }
    void setHealthInformation(std::uint32_t health, std::uint32_t maxHealth)
    {
        m_health = health;
        m_maxHealth = maxHealth;
    }
    std::uint8_t getExperiencePercent() const { return m_experiencePercent; }
    std::uint32_t getExperience() const { return m_experience; }
    void setExperience(std::uint8_t percent, std::uint32_t experience)
    {
        m_experiencePercent = percent;
        m_experience = experience;
    }
    Krc::Direction getDirection() const { return m_direction; }
    void setDirection(Krc::Direction direction) { m_direction = direction; }
    Outfit getOutfit() const { return m_outfit; }
    // An outfit whose look is outside its catalogue, or of a category no catalogue has, is ignored.
    void setOutfit(const Outfit& outfit);
    // Fades the outfit colour to color over duration ms (at once for 0 or less).
    void setOutfitColor(const Color& color, int duration);
    Color getOutfitColor() const { return m_outfitColor; }
    int getSpeed() const { return m_speed; }
    // A running step takes the new timing at once.
    void setSpeed(int speed);
    // Coefficients of the logarithmic step formula; -1 marks one unset.
    void setSpeedFormula(double a, double b, double c);
    bool hasSpeedFormula() const;
    std::uint8_t getSkull() const { return m_skull; }
    void setSkull(std::uint8_t skull);
    std::uint8_t getShield() const { return m_shield; }
    void setShield(std::uint8_t shield);
    std::uint8_t getEmblem() const { return m_emblem; }
    void setEmblem(std::uint8_t emblem);

    bool isColorable() const { return m_colorable; }
    void setColorable(bool colorable) { m_colorable = colorable; }
    bool isMorphling() const { return m_morphling; }
    void setMorphling(bool morphling) { m_morphling = morphling; }
    bool isSummon() const { return m_summon; }
    void setSummon(bool summon) { m_summon = summon; }
    bool isSketchling() const { return m_sketchling; }
    void setSketchling(bool sketchling) { m_sketchling = sketchling; }
    std::uint16_t getColorOrder() const { return m_colorOrder; }
    void setColorOrder(std::uint16_t colorOrder) { m_colorOrder = colorOrder; }
    // Set by the server on the player's own companion creature.
    bool isOwnCritter() const { return m_ownCritter; }
    void setOwnCritter(bool ownCritter) { m_ownCritter = ownCritter; }
    // Set by the server: others may walk through the creature.
    bool isPassable() const { return m_passable; }
    void setPassable(bool passable) { m_passable = passable; }

    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_showStaticSquare = false; }
    bool isShowingStaticSquare() const { return m_showStaticSquare; }
    Color getStaticSquareColor() const { return m_staticSquareColor; }
    // Shows a square of the 6 × 6 × 6 cube colour for one second from the latest call.
    void addTimedSquare(std::uint8_t color);
    bool isShowingTimedSquare() const { return m_showTimedSquare; }
    Color getTimedSquareColor() const { return m_timedSquareColor; }

    std::string getOutfitShaderName() const { return m_outfitShaderName; }
    // The outfit is drawn through the program registered under the name (the installed shader source); an empty name
    // clears the shader and its effect, an unknown one is logged and draws plain.
    void setOutfitShader(const std::string& name);
    PainterShaderProgramPtr getOutfitShader() const { return m_outfitShader; }
    EffectFx getOutfitShaderFx() const { return m_outfitShaderFx; }
    // The effect number and its two values; the fourth slot of the group is kept.
    void setOutfitShaderFx(int effect, float p1, float p2)
    {
        m_outfitShaderFx.params[0] = static_cast<float>(effect);
        m_outfitShaderFx.params[1] = p1;
        m_outfitShaderFx.params[2] = p2;
    }
    // The three look values; the fourth slot of the group is kept.
    void setOutfitShaderLook(float a, float b, float c)
    {
        m_outfitShaderFx.params[4] = a;
        m_outfitShaderFx.params[5] = b;
        m_outfitShaderFx.params[6] = c;
    }
    void clearOutfitShader();
    void clearOutfitShaderFx();
    // The four shader colours from a comma list of RRGGBB values (a leading '#' allowed); empty items take no
    // slot, and a malformed one leaves its slot clear.
    void setOutfitShaderColors(const std::string& list);
    // Slot 0..3 takes r, g, b (0..255); other slots are ignored.
    void setOutfitShaderColorRGB(int index, int r, int g, int b);
    // Six hexadecimal digits (others count as 0) override the name colour; fewer switch the override off.
    void setNameColorHex(const std::string& hex);
    bool hasNameColorOverride() const { return m_nameColorOverridden; }
    Color getNameColorOverride() const { return m_nameColorOverride; }
    float getDrawScale() const { return m_drawScale; }
    // Clamped to 0.2 .. 5.0.
    void setDrawScale(float scale);

    // Wears a copy of g_auras' definition of the id under the outfit (or over it for the top aura); 0 or an
    // unknown id leaves the slot empty. A dynamic aura in the other slot is dropped.
    void set_bottom_aura_id(std::int32_t id);
    void set_top_aura_id(std::int32_t id);
    AuraPtr getBottomAura() const { return m_bottomAura; }
    AuraPtr getTopAura() const { return m_topAura; }

    // The column of the outfit's pictures for a facing: the diagonals show the east or west picture.
    static int getDirectionPattern(Krc::Direction direction);
    // The offset the sprite-corrections file gives the outfit for its facing, when corrections apply to it.
    Point getPositionCorrection();

    // What the map's depth-ordered drawing knows of the picture: how far it reaches right and down beyond its
    // square (pixels), and its size at the creature's draw scale (pixels, at least 1 × 1).
    Point getDrawOverflow();
    Size getDrawBoxSize();

    // The server's invisible look: the effect 13 in place of a creature.
    bool isInvisible() const;
    // Invisible creatures are seen only when they are players.
    bool canBeSeen();

    // --- Drawing on the map and in creature widgets ---

    // The squares, the outfit and the creature's light, its frame's bottom-right tile at dest. Invisible
    // creatures other than players draw nothing.
    void draw(const Point& dest, float scaleFactor, bool animate, LightSink* lightView) override;
    // What the map and the widgets share: the auras, the mount, the outfit with its addons and colour masks, or
    // the item or effect shown in the outfit's place. phaseOverride -1 leaves the phase to the animation.
    void internalDrawOutfit(Point dest, float scaleFactor, bool animateWalk, bool animateIdle, Krc::Direction direction,
                            LightSink* lightView, int phaseOverride);
    // The outfit fitted into rect, as a widget shows it; walking and the walk phase are back as they were
    // afterwards. Always scaled into the rectangle: pointAdjust and direct served drawing into a frame buffer
    // at the outfit's own size, which this renderer does not do.
    void drawOutfit(const Rect& rect, bool resize, Krc::Direction direction, bool previewWalking, int walkPhase,
                    bool fullSize, float sizeFactor, float pointAdjust, bool direct, bool animateIdle,
                    int phaseOverride);
    // Effects shown as an outfit sit at (8, 8), items at (0, 0); creatures take their appearance's.
    Point getDisplacement() override;
    int getDisplacementX() override { return getDisplacement().x; }
    int getDisplacementY() override { return getDisplacement().y; }
    // The largest frame over every layer and the worn addons, for the facing; the arguments are not used.
    int getExactSize(int layer, int xPattern, int yPattern, int zPattern, int animationPhase) override;
    int getMaxHeight(int layer, int xPattern, int yPattern, int zPattern, int animationPhase) override;

    // --- Information above the creature ---

    // Bars (drawFlags 0x1000), name (0x2000), icons and, for players, duel balls or medals, anchored at point;
    // every piece kept inside parentRect. useGray: the creature stands under a roof.
    void drawInformation(const Point& point, bool useGray, const Rect& parentRect, int drawFlags, int, float scale,
                         float stretchX, float stretchY);
    // The light the creature gives off, from the server.
    Light getLight() const { return m_light; }
    void setLight(const Light& light) { m_light = light; }
    // Icons from image files; an unreadable file gives no icon.
    void setSkullTexture(const std::string& path);
    void setEmblemTexture(const std::string& path);
    // blink: the shield icon shows and hides every 500 ms while the creature has a shield.
    void setShieldTexture(const std::string& path, bool blink);
    bool isShieldVisible() const { return m_showShieldTexture; }
    // A marked name shows light blue (mark 1) or light red (mark 2).
    void setNameMarked(bool marked) { m_nameMarked = marked; }
    void setNameMark(std::uint8_t mark) { m_nameMark = mark; }
    // The program the name is drawn with (the installed shader source); empty for none, an unknown name is logged and
    // draws plain.
    void setNameShader(const std::string& name);
    std::string getNameShaderName() const { return m_nameShaderName; }
    PainterShaderProgramPtr getNameShader() const { return m_nameShader; }
    // A player's duel: balls in all, of which left remain; the active ball is highlighted.
    void setDuelBalls(std::uint8_t balls, std::uint8_t left)
    {
        m_duelBalls = balls;
        m_duelBallsLeft = left;
    }
    void setDuelActiveBall(bool active) { m_duelActiveBall = active; }
    // Fourteen 2-bit medal tiers, medal i in bits 2i and 2i + 1: 1 gold, 2 silver, 3 bronze, 0 none.
    void setMedals(std::uint32_t medals) { m_medals = medals; }
    std::uint32_t getMedals() const { return m_medals; }

    // The recolour slot, replaced atomically: the drawing thread may still draw with the state it loaded.
    void setRecolorState(std::shared_ptr<const CreatureRecolorState> state);
    void clearRecolor() { setRecolorState(nullptr); }
    std::shared_ptr<const CreatureRecolorState> getRecolor() const { return m_recolor.load(); }
    // The recolour requests of scripts (g_creatureRecolor's states). setRecolor lets the runtime's errors pass;
    // the others answer false for them and for a number out of range or not whole, keeping the slot.
    void setRecolor(std::uint16_t looktype, const std::string& pairs);
    bool setRecolorPalette(double looktype, const std::string& pairs, bool outline);
    bool setRecolorFilter(const std::string& colors, double strength, bool outline);
    bool setRecolorFilterPartial(const std::string& colors, double strength, bool outline, double coverage,
                                 double seed);
    std::string getRecolorPairs() const;
    bool getRecolorOutline() const;
    std::string getRecolorFilter() const;
    std::uint32_t getRecolorFilterSeed() const;
    bool getRecolorFilterOutline() const;
    std::uint8_t getRecolorFilterCoverage() const;
    std::uint8_t getRecolorFilterStrength() const;

    bool isWalking() const { return m_walking; }
    std::int64_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    Position getLastStepFromPosition() const { return m_lastStepFromPosition; }
    Position getLastStepToPosition() const { return m_lastStepToPosition; }
    Krc::Direction getLastStepDirection() const { return m_lastStepDirection; }
    // Milliseconds a step takes: towards the last step's target for InvalidDirection, else one square in dir.
    int getStepDuration(bool ignoreDiagonal = false, Krc::Direction dir = Krc::InvalidDirection);
    // Whole step durations elapsed since the step began, as a float; 0 for a creature that cannot walk.
    float getStepProgress();
    float getStepTicksLeft();

protected:
    // Raises a Lua callback on the creature, only while it belongs to g_map and scripts run.
    template <typename... T> void callOwnLuaField(const std::string& name, const T&... args);
    // Moves the step's timer, offset and phase to the start of a step.
    void beginStep(const Position& oldPos, const Position& newPos);

    Timer m_walkTimer;
    bool m_walking = false;
    int m_walkedPixels = 0;
    Point m_walkOffset;
    Position m_oldPosition;
    ScheduledEventPtr m_walkUpdateEvent;

private:
    void updateOutfitColor(const Color& from, const Color& target, const Color& delta, int duration);
    void updateJump();
    void updateShield();
    // The outfit's y patterns that are drawn: the base always, each addon when its bit is set. Appearances may
    // have more patterns than the addon word has bits; those are never shown.
    bool showsYPattern(int yPattern) const
    {
        return yPattern == 0 || (yPattern <= 32 && (static_cast<unsigned>(m_outfit.getAddons()) >> (yPattern - 1)) & 1);
    }
    // The largest measure over every layer and shown y pattern of the outfit's frames for its facing, phase 0.
    int largestOverShownFrames(int (ThingType::*measure)(int, int, int, int, int));
    void drawSquares(const Point& dest, float scaleFactor, const Point& walkOffset);
    void drawAura(AuraPtr& aura, const Point& dest, float scaleFactor, bool animateWalk, int xPattern, bool top);
    // The item or effect shown in the outfit's place.
    void drawOutfitThing(const Point& dest, float scaleFactor, bool animateIdle, LightSink* lightView);
    // Puts the outfit shader and its effect, with the shader's time, in force for the next outfit draw.
    void applyOutfitShader();
    // The recolour state of this draw when it applies to the outfit shown by type: a palette for its look type,
    // a ramp of some coverage, and only on sprite-backed outfits.
    std::shared_ptr<const CreatureRecolorState> applyingRecolor(ThingType* type) const;
    // The corruption program for this draw: while the map's session is ready, an applying recolour state that
    // asks for an outline draws through "outfit_corrupted".
    PainterShaderProgramPtr corruptionShader(const CreatureRecolorState* state) const;
    // The appearance whose frames show and their phase.
    std::pair<ThingType*, int> outfitPhase(bool animateWalk, bool animateIdle, int phaseOverride);
    // The duel balls or the medals above a player's bar background.
    void drawDuelOrMedals(const Rect& background);

    std::atomic<std::shared_ptr<const CreatureRecolorState>> m_recolor;
    AuraPtr m_bottomAura;
    AuraPtr m_topAura;
    std::uint32_t m_id = 0;
    std::string m_name;
    std::uint8_t m_healthPercent = 100;
    std::uint32_t m_health = 0;
    std::uint32_t m_maxHealth = 0;
    std::uint8_t m_experiencePercent = 0;
    std::uint32_t m_experience = 0;
    Krc::Direction m_direction = Krc::South;
    Outfit m_outfit;
    int m_speed = 200;
    double m_speedFormula[3] = {-1.0, -1.0, -1.0};
    std::uint8_t m_skull = 0;
    std::uint8_t m_shield = 0;
    std::uint8_t m_emblem = 0;
    Color m_staticSquareColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    bool m_showStaticSquare = false;
    bool m_colorable = false;
    bool m_morphling = false;
    bool m_summon = false;
    std::uint16_t m_colorOrder = 0;
    bool m_sketchling = false;
    bool m_passable = false;
    bool m_ownCritter = false;
    std::string m_outfitShaderName;
    PainterShaderProgramPtr m_outfitShader;
    EffectFx m_outfitShaderFx;
    // The shader's time base: the look vector's last component carries its seconds while drawing.
    Timer m_outfitShaderTimer;
    float m_drawScale = 1.0f;
    std::string m_nameText;
    std::string m_tagText;
    Color m_informationColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    std::array<Color, 3> m_nameColors{Color::white, Color::white, Color::white};
    Color m_nameColorOverride = Color::white;
    bool m_nameColorOverridden = false;
    Color m_outfitColor = Color::white;
    ScheduledEventPtr m_outfitColorEvent;
    Timer m_outfitColorTimer;
    Color m_timedSquareColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    bool m_showTimedSquare = false;
    ScheduledEventPtr m_timedSquareEvent;

    int m_walkAnimationPhase = 0;
    std::uint32_t m_footStep = 0;
    Timer m_footTimer;
    bool m_footStepDrawn = false;
    double m_walkAnimationProgress = 0.0;
    std::int64_t m_walkAnimationClock = 0;
    std::int64_t m_idleAnimationStart = 0;
    std::int64_t m_lastWalkEnd = 0;
    TilePtr m_walkingTile;
    ScheduledEventPtr m_walkFinishEvent;
    EventPtr m_disappearEvent;
    Krc::Direction m_directionAfterWalk = Krc::InvalidDirection;
    bool m_allowAppearWalk = false;
    bool m_removed = true;
    float m_jumpHeight = 0.0f;
    float m_jumpDuration = 0.0f;
    TPoint<float> m_jumpOffset;
    Timer m_jumpTimer;
    Position m_lastStepFromPosition;
    Position m_lastStepToPosition;
    Krc::Direction m_lastStepDirection = Krc::InvalidDirection;

    // Drawing and information.
    Light m_light{0, 215};
    TexturePtr m_skullTexture;
    TexturePtr m_shieldTexture;
    TexturePtr m_emblemTexture;
    bool m_showShieldTexture = true;
    bool m_shieldBlink = false;
    ScheduledEventPtr m_shieldEvent;
    CachedText m_nameCache;
    CachedText m_tagOpenCache;
    CachedText m_tagCache;
    CachedText m_tagCloseCache;
    bool m_nameMarked = false;
    std::uint8_t m_nameMark = 1;
    std::string m_nameShaderName;
    PainterShaderProgramPtr m_nameShader;
    std::uint8_t m_duelBalls = 0;
    std::uint8_t m_duelBallsLeft = 0;
    bool m_duelActiveBall = false;
    std::uint32_t m_medals = 0;
};

template <typename... T> void Creature::callOwnLuaField(const std::string& name, const T&... args)
{
    if(getMap() == &g_map && g_lua.getLuaState())
        callLuaField(name, args...);
}
