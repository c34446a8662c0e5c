#include "localplayer.h"

#include <client/world/item.h>

#include <framework/core/clock.h>
#include <framework/core/logger.h>
#include <framework/util/stdext/format.h>

namespace {

bool validSlot(Krc::InventorySlot slot)
{
    return slot >= Krc::FirstInventorySlot && slot < Krc::LastInventorySlot;
}

}

LocalPlayer::LocalPlayer()
{
    m_skillsLevel.fill(-1);
    m_skillsBaseLevel.fill(-1);
    m_skillsLevelPercent.fill(-1);
}

bool LocalPlayer::validSkill(Krc::Skill skill)
{
    return skill >= Krc::Fist && skill < Krc::LastSkill;
}

int LocalPlayer::getSkillLevel(Krc::Skill skill) const
{
    return validSkill(skill) ? m_skillsLevel[skill] : -1;
}

int LocalPlayer::getSkillBaseLevel(Krc::Skill skill) const
{
    return validSkill(skill) ? m_skillsBaseLevel[skill] : -1;
}

int LocalPlayer::getSkillLevelPercent(Krc::Skill skill) const
{
    return validSkill(skill) ? m_skillsLevelPercent[skill] : -1;
}

void LocalPlayer::setSkill(Krc::Skill skill, int level, int levelPercent)
{
    if(!validSkill(skill)) {
        g_logger.error(stdext::format("invalid skill %d", static_cast<int>(skill)));
        return;
    }
    m_skillsLevel[skill] = level;
    m_skillsLevelPercent[skill] = levelPercent;
}

void LocalPlayer::setBaseSkill(Krc::Skill skill, int baseLevel)
{
    if(!validSkill(skill)) {
        g_logger.error(stdext::format("invalid skill %d", static_cast<int>(skill)));
        return;
    }
    m_skillsBaseLevel[skill] = baseLevel;
}

ItemPtr LocalPlayer::getInventoryItem(Krc::InventorySlot slot) const
{
    return validSlot(slot) ? m_inventoryItems[slot] : nullptr;
}

void LocalPlayer::setInventoryItem(Krc::InventorySlot slot, const ItemPtr& item)
{
    if(!validSlot(slot)) {
        g_logger.error(stdext::format("invalid inventory slot %d", static_cast<int>(slot)));
        return;
    }
    m_inventoryItems[slot] = item;
}

void LocalPlayer::setHealth(double health, double maxHealth)
{
    m_health = health;
    m_maxHealth = maxHealth;
}

void LocalPlayer::setMana(double mana, double maxMana)
{
    m_mana = mana;
    m_maxMana = maxMana;
}

void LocalPlayer::setLevel(double level, double levelPercent)
{
    m_level = level;
    m_levelPercent = levelPercent;
}

void LocalPlayer::setMagicLevel(double magicLevel, double magicLevelPercent)
{
    m_magicLevel = magicLevel;
    m_magicLevelPercent = magicLevelPercent;
}

void LocalPlayer::lockWalk(int millis)
{
    m_walkLockExpiration = std::max(m_walkLockExpiration, g_clock.millis() + millis);
}

bool LocalPlayer::isWalkLocked() const
{
    return m_walkLockExpiration != 0 && g_clock.millis() < m_walkLockExpiration;
}
