#pragma once

#include <client/world/item.h>
#include <client/world/player.h>

#include <array>
#include <cstdint>

// The player's own character: its statistics, skills and inventory as the server reports them, and the state
// of walking ahead of the server. Every statistic starts unknown (-1). Skills and slots that arrive out of range
// (from scripts or the server) are refused with a log line; reading one gives -1 or null.
class LocalPlayer : public Player {
public:
    LocalPlayer();

    bool isLocalPlayer() override { return true; }

    std::uint32_t getStates() const { return m_states; }
    void setStates(std::uint32_t states) { m_states = states; }
    int getVocation() const { return m_vocation; }
    void setVocation(int vocation) { m_vocation = vocation; }
    bool isPremium() const { return m_premium; }
    void setPremium(bool premium) { m_premium = premium; }
    bool isKnown() const { return m_known; }
    void setKnown(bool known) { m_known = known; }
    bool isPreWalking() const { return m_preWalking; }

    int getSkillLevel(Krc::Skill skill) const;
    int getSkillBaseLevel(Krc::Skill skill) const;
    int getSkillLevelPercent(Krc::Skill skill) const;
    void setSkill(Krc::Skill skill, int level, int levelPercent);
    void setBaseSkill(Krc::Skill skill, int baseLevel);

    ItemPtr getInventoryItem(Krc::InventorySlot slot) const;
    void setInventoryItem(Krc::InventorySlot slot, const ItemPtr& item);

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

    void setHealth(double health, double maxHealth);
    void setMana(double mana, double maxMana);
    void setLevel(double level, double levelPercent);
    void setMagicLevel(double magicLevel, double magicLevelPercent);
    void setFreeCapacity(double freeCapacity) { m_freeCapacity = freeCapacity; }
    void setTotalCapacity(double totalCapacity) { m_totalCapacity = totalCapacity; }
    void setExperience(double experience) { m_experience = experience; }
    void setBaseMagicLevel(double baseMagicLevel) { m_baseMagicLevel = baseMagicLevel; }
    void setSoul(double soul) { m_soul = soul; }
    void setStamina(double stamina) { m_stamina = stamina; }
    void setBaseSpeed(double baseSpeed) { m_baseSpeed = baseSpeed; }
    void setRegenerationTime(double time) { m_regenerationTime = time; }
    void setOfflineTrainingTime(double time) { m_offlineTrainingTime = time; }

    // An auto-walk destination is set (anything but the invalid position).
    bool isAutoWalking() const { return !(m_autoWalkDestination == Position()); }
    void setAutoWalkDestination(const Position& destination) { m_autoWalkDestination = destination; }
    void stopAutoWalk() { m_autoWalkDestination = Position(); }
    // Forbids walking for the given time from now; an already later lock stays.
    void lockWalk(int millis);
    void unlockWalk() { m_walkLockExpiration = 0; }
    bool isWalkLocked() const;

private:
    static bool validSkill(Krc::Skill skill);

    Position m_autoWalkDestination;
    std::int64_t m_walkLockExpiration = 0;
    bool m_preWalking = false;
    bool m_premium = false;
    bool m_known = false;
    std::array<ItemPtr, Krc::LastInventorySlot> m_inventoryItems;
    std::array<int, Krc::LastSkill> m_skillsLevel;
    std::array<int, Krc::LastSkill> m_skillsBaseLevel;
    std::array<int, Krc::LastSkill> m_skillsLevelPercent;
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
