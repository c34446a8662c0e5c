#pragma once

#include <client/effects/creaturerecolorstate.h>
#include <client/world/outfit.h>
#include <client/world/thing.h>

#include <framework/core/timer.h>
#include <framework/graphics/effectfx.h>
#include <framework/util/color.h>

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

    // Starts a step from oldPos to newPos (nothing when they are equal) and faces its direction.
    virtual void walk(const Position& oldPos, const Position& newPos);
    virtual void stopWalk() { terminateWalk(); }
    virtual void terminateWalk() { m_walking = false; }

    std::string getName() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    std::uint8_t getHealthPercent() const { return m_healthPercent; }
    void setHealthPercent(std::uint8_t percent) { m_healthPercent = percent; }
    int getHealth() const { return m_health; }
    int getMaxHealth() const { return m_maxHealth; }
    void setHealthInformation(int health, int maxHealth)
    {
        m_health = health;
        m_maxHealth = maxHealth;
    }
    std::uint8_t getExperiencePercent() const { return m_experiencePercent; }
    int getExperience() const { return m_experience; }
    void setExperience(std::uint8_t percent, int experience)
    {
        m_experiencePercent = percent;
        m_experience = experience;
    }
    Krc::Direction getDirection() const { return m_direction; }
    void setDirection(Krc::Direction direction) { m_direction = direction; }
    Outfit getOutfit() const { return m_outfit; }
    void setOutfit(const Outfit& outfit) { m_outfit = outfit; }
    int getSpeed() const { return m_speed; }
    void setSpeed(int speed) { m_speed = speed; }
    // Coefficients of the logarithmic step formula; -1 marks one unset.
    void setSpeedFormula(double a, double b, double c);
    bool hasSpeedFormula() const;
    std::uint8_t getSkull() const { return m_skull; }
    void setSkull(std::uint8_t skull) { m_skull = skull; }
    std::uint8_t getShield() const { return m_shield; }
    void setShield(std::uint8_t shield) { m_shield = shield; }
    std::uint8_t getEmblem() const { return m_emblem; }
    void setEmblem(std::uint8_t emblem) { m_emblem = emblem; }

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

    std::string getOutfitShaderName() const { return m_outfitShaderName; }
    void setOutfitShader(const std::string& name) { m_outfitShaderName = name; }
    EffectFx getOutfitShaderFx() const { return m_outfitShaderFx; }
    void setOutfitShaderFx(const EffectFx& fx) { m_outfitShaderFx = fx; }
    void clearOutfitShader();
    void clearOutfitShaderFx();
    float getDrawScale() const { return m_drawScale; }
    // Clamped to 0.2 .. 5.0.
    void setDrawScale(float scale);

    // The server's invisible look: the effect 13 in place of a creature.
    bool isInvisible() const;
    // Invisible creatures are seen only when they are players.
    bool canBeSeen();

    void setRecolor(std::shared_ptr<const CreatureRecolorState> state);
    void clearRecolor() { setRecolor(nullptr); }
    std::shared_ptr<const CreatureRecolorState> getRecolor() const { return std::atomic_load(&m_recolor); }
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
    // Whole step durations elapsed since the step began (0 until one has), as a float.
    float getStepProgress();
    float getStepTicksLeft();

private:
    std::shared_ptr<const CreatureRecolorState> m_recolor;
    std::uint32_t m_id = 0;
    std::string m_name;
    std::uint8_t m_healthPercent = 100;
    int m_health = 0;
    int m_maxHealth = 0;
    std::uint8_t m_experiencePercent = 0;
    int m_experience = 0;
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
    EffectFx m_outfitShaderFx;
    float m_drawScale = 1.0f;
    Timer m_walkTimer;
    bool m_walking = false;
    Position m_lastStepFromPosition;
    Position m_lastStepToPosition;
    Krc::Direction m_lastStepDirection = Krc::InvalidDirection;
};
