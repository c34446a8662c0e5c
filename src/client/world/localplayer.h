#pragma once

#include <client/world/item.h>
#include <client/world/player.h>

#include <array>
#include <cstdint>
#include <vector>

// The player's own character: its statistics, skills and inventory as the server reports them, the steps it
// takes ahead of the server's answer (pre-walk), and the auto walk towards a chosen square in parts of routes.
// Every statistic starts unknown (-1); a setter given the stored value raises nothing. Skills and slots out of
// range (from scripts or the server) are refused with a log line; reading one gives -1 or null.
class LocalPlayer : public Player {
public:
    static constexpr int WalkLockMillis = 250;

    LocalPlayer();

    bool isLocalPlayer() override { return true; }
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    void onAppear() override;
    // The server moved the player: a predicted step to newPos goes on, anything else starts anew.
    void walk(const Position& oldPos, const Position& newPos) override;
    void stopWalk() override;
    void updateWalkOffset(int pixelsWalked) override;
    void updateWalk() override;
    void terminateWalk() override;

    // Starts the step one square in the direction before the server has confirmed it.
    void preWalk(Krc::Direction direction);
    // Whether a new step may start now.
    bool canWalk(Krc::Direction direction);
    // Only the walk lock.
    bool canWalk2(Krc::Direction direction) const;
    // Forbids walking for millis from now; an already later lock stays.
    void lockWalk(int millis = WalkLockMillis);
    void unlockWalk() { m_walkLockExpiration = 0; }
    // The server refused a step: the prediction ends, walking locks briefly and an auto walk retries later.
    void cancelWalk(Krc::Direction direction = Krc::InvalidDirection);
    // Walks towards destination in routes of at most 127 steps; false when no way was found (onAutoWalkFail
    // tells why) or in battle mode, where Lua's g_game.bmWalk is asked instead.
    bool autoWalk(const Position& destination);
    void stopAutoWalk();
    bool isPreWalking() const { return m_preWalking; }
    // An auto-walk destination is set (anything but the invalid position).
    bool isAutoWalking() const { return !(m_autoWalkDestination == Position()); }
    bool isServerWalking() const { return m_serverWalking; }
    bool isBattleMode() const { return m_battleMode; }
    void setBattleMode(bool battleMode) { m_battleMode = battleMode; }
    // The square is within the aware range on the player's floor.
    bool hasSight(const Position& position) const;

    std::uint32_t getStates() const { return m_states; }
    void setStates(std::uint32_t states);
    int getVocation() const { return m_vocation; }
    void setVocation(int vocation);
    bool isPremium() const { return m_premium; }
    void setPremium(bool premium);
    bool isKnown() const { return m_known; }
    void setKnown(bool known) { m_known = known; }
    // Between the server's pending-game notice and its enter-game message.
    bool isPending() const { return m_pending; }
    void setPending(bool pending) { m_pending = pending; }

    // Levels are unsigned 32-bit on the wire; -1 while unknown.
    std::int64_t getSkillLevel(Krc::Skill skill) const;
    std::int64_t getSkillBaseLevel(Krc::Skill skill) const;
    int getSkillLevelPercent(Krc::Skill skill) const;
    void setSkill(Krc::Skill skill, std::int64_t level, int levelPercent);
    void setBaseSkill(Krc::Skill skill, std::int64_t baseLevel);

    ItemPtr getInventoryItem(Krc::InventorySlot slot) const;
    void setInventoryItem(Krc::InventorySlot slot, const ItemPtr& item);
    std::vector<int> getSpells() const { return m_spells; }
    void setSpells(const std::vector<int>& spells);

    // These hide the creature's 32-bit values of the same names.
    double getHealth() const { return m_health; }
    double getMaxHealth() const { return m_maxHealth; }
    double getExperience() const { return m_experience; }
    double getFreeCapacity() const { return m_freeCapacity; }
    double getTotalCapacity() const { return m_totalCapacity; }
    double getLevel() const { return m_level; }
    double getLevelPercent() const { return m_levelPercent; }
    double getMana() const { return m_mana; }
    double getMaxMana() const { return m_maxMana; }
    double getMagicLevel() const { return m_magicLevel; }
    double getMagicLevelPercent() const { return m_magicLevelPercent; }
    double getBaseMagicLevel() const { return m_baseMagicLevel; }
    double getSoul() const { return m_soul; }
    double getStamina() const { return m_stamina; }
    double getBaseSpeed() const { return m_baseSpeed; }
    double getRegenerationTime() const { return m_regenerationTime; }
    double getOfflineTrainingTime() const { return m_offlineTrainingTime; }

    // Health 0 ends a predicted step and locks walking.
    void setHealth(double health, double maxHealth);
    void setMana(double mana, double maxMana);
    void setLevel(double level, double levelPercent);
    void setMagicLevel(double magicLevel, double magicLevelPercent);
    void setFreeCapacity(double freeCapacity);
    void setTotalCapacity(double totalCapacity);
    void setExperience(double experience);
    void setBaseMagicLevel(double baseMagicLevel);
    void setSoul(double soul);
    void setStamina(double stamina);
    void setBaseSpeed(double baseSpeed);
    void setRegenerationTime(double time);
    void setOfflineTrainingTime(double time);

private:
    static bool validSkill(Krc::Skill skill);
    // Stores value in field and raises callback(new, old) unless nothing changed.
    void setStatistic(double& field, double value, const char* callback);
    // The route and its end for the next part of an auto walk.
    void sendAutoWalk(const Position& destination, const std::vector<Krc::Direction>& route);
    void failAutoWalk(Krc::PathFindResult result);

    Position m_lastPrewalkDestination;
    Position m_autoWalkDestination;
    Position m_lastAutoWalkPosition;
    ScheduledEventPtr m_serverWalkEndEvent;
    ScheduledEventPtr m_autoWalkContinueEvent;
    std::int64_t m_walkLockExpiration = 0;
    bool m_preWalking = false;
    bool m_lastPrewalkDone = true;
    bool m_secondPreWalk = false;
    bool m_serverWalking = false;
    bool m_knownCompletePath = false;
    bool m_premium = false;
    bool m_known = false;
    bool m_pending = false;
    bool m_battleMode = false;
    std::array<ItemPtr, Krc::LastInventorySlot> m_inventoryItems;
    std::array<std::int64_t, Krc::LastSkill> m_skillsLevel;
    std::array<std::int64_t, Krc::LastSkill> m_skillsBaseLevel;
    std::array<int, Krc::LastSkill> m_skillsLevelPercent;
    std::vector<int> m_spells;
    std::uint32_t m_states = 0;
    int m_vocation = 0;
    double m_health = -1;
    double m_maxHealth = -1;
    double m_freeCapacity = -1;
    double m_totalCapacity = -1;
    double m_experience = -1;
    double m_level = -1;
    double m_levelPercent = -1;
    double m_mana = -1;
    double m_maxMana = -1;
    double m_magicLevel = -1;
    double m_magicLevelPercent = -1;
    double m_baseMagicLevel = -1;
    double m_soul = -1;
    double m_stamina = -1;
    double m_baseSpeed = -1;
    double m_regenerationTime = -1;
    double m_offlineTrainingTime = -1;
};
