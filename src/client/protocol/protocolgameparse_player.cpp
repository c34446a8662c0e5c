/*
 * Decodes messages about the player's own state, such as stats, skills, cooldowns, inventory and
 * death. Some field widths and optional fields depend on features looked up in g_game, so the same
 * message can differ in length between servers. Values are read into locals first and then, on the
 * main protocol, go to m_localPlayer, g_game or Lua; parseDeath alone also reports from other
 * protocols. checkFits, defined here, serves the list parsers of the other protocol sources too.
 */
#include <client/protocol/protocolgame.h>
#include <client/session/game.h>
#include <client/world/item.h>
#include <client/world/localplayer.h>

#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/exception.h>

#include <vector>

namespace {

bool hasFeature(int feature)
{
    return g_game.getFeature(Krc::GameFeature(feature));
}

}

// Throws when count records of at least recordSize bytes cannot be in the unread part. Passing is
// no proof that longer records fit, since the size is a minimum; a count of 0 passes. The 64-bit
// count keeps the product from wrapping: 200000000 * 34 = 6800000000 does not fit in 32 bits.
void ProtocolGame::checkFits(const InputMessagePtr& msg, uint64_t count, uint32_t recordSize)
{
    // Checked before anything is reserved for the records: a count the message cannot hold is a short message.
    if(count * recordSize > static_cast<uint64_t>(msg->getUnreadSize()))
        stdext::throw_exception("InputMessage eof reached");
}

void ProtocolGame::parsePlayerInfo(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    const int vocation = msg->getU8();
    const int count = msg->getU16();
    // A spell is one byte, so the size is exact here.
    checkFits(msg, count, 1);
    std::vector<int> spells;
    spells.reserve(count);
    for(int i = 0; i < count; ++i)
        spells.push_back(msg->getU8());
    // The whole message has been consumed by now, so leaving early does not disturb what follows
    // it.
    if(!isMain() || !m_localPlayer)
        return;
    m_localPlayer->setPremium(premium);
    m_localPlayer->setVocation(vocation);
    m_localPlayer->setSpells(spells);
}

// Reads a block whose length varies with the features, then applies it to the local player. A
// field that is not sent gets a default: the base magic level takes the magic level, and total
// capacity, stamina, base speed, regeneration and training become 0.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    // True reads 4 bytes, false reads 2. Feature 28 widens health and mana, feature 6 the free
    // capacity. A wrong choice would shift the fields after it.
    const auto wide = [&msg](bool u32) -> double { return u32 ? msg->getU32() : msg->getU16(); };
    const double health = wide(hasFeature(28));
    const double maxHealth = wide(hasFeature(28));
    // Capacities travel in hundredths: 12345 becomes 123.45.
    const double freeCapacity = wide(hasFeature(6)) / 100.0;
    const double totalCapacity = hasFeature(8) ? msg->getU32() / 100.0 : 0.0;
    // A double is exact for whole numbers up to 2 to the power of 53; larger experience values are
    // rounded.
    const double experience = static_cast<double>(msg->getU64());
    const double level = msg->getU16();
    const double levelPercent = msg->getU8();
    const double mana = wide(hasFeature(28));
    const double maxMana = wide(hasFeature(28));
    const double magicLevel = msg->getU8();
    const double baseMagicLevel = hasFeature(9) ? msg->getU8() : magicLevel;
    const double magicLevelPercent = msg->getU8();
    const double soul = msg->getU32();
    const double stamina = hasFeature(43) ? msg->getU16() : 0;
    const double baseSpeed = hasFeature(9) ? msg->getU16() : 0;
    const double regeneration = hasFeature(10) ? msg->getU16() : 0;
    const double training = hasFeature(20) ? msg->getU16() : 0;
    if(!isMain() || !m_localPlayer)
        return;
    LocalPlayer& player = *m_localPlayer;
    player.setHealth(health, maxHealth);
    player.setFreeCapacity(freeCapacity);
    player.setTotalCapacity(totalCapacity);
    player.setExperience(experience);
    player.setLevel(level, levelPercent);
    player.setMana(mana, maxMana);
    player.setMagicLevel(magicLevel, magicLevelPercent);
    player.setBaseMagicLevel(baseMagicLevel);
    player.setStamina(stamina);
    player.setSoul(soul);
    player.setBaseSpeed(baseSpeed);
    player.setRegenerationTime(regeneration);
    player.setOfflineTrainingTime(training);
}

// A skill takes 5 bytes, a 4 byte level and a percentage. The arrays hold the whole block so that
// it is consumed before the isMain() test. The message has a single level for a skill, so the same
// number is set as skill and as base skill.
void ProtocolGame::parsePlayerSkills(const InputMessagePtr& msg)
{
    uint32_t levels[Krc::LastSkill];
    int percents[Krc::LastSkill];
    for(int i = 0; i < Krc::LastSkill; ++i) {
        levels[i] = msg->getU32();
        percents[i] = msg->getU8();
    }
    if(!isMain() || !m_localPlayer)
        return;
    for(int i = 0; i < Krc::LastSkill; ++i) {
        m_localPlayer->setSkill(Krc::Skill(i), levels[i], percents[i]);
        m_localPlayer->setBaseSkill(Krc::Skill(i), levels[i]);
    }
}

void ProtocolGame::parsePlayerState(const InputMessagePtr& msg)
{
    const uint32_t states = hasFeature(48) ? msg->getU16() : msg->getU8();
    if(isMain() && m_localPlayer)
        m_localPlayer->setStates(states);
}

void ProtocolGame::parsePlayerCancelAttack(const InputMessagePtr& msg)
{
    // Whether a sequence number follows depends on who produced the message. A replay takes the
    // answer from its own flags, not from the features of the current session: flags of 3 have the
    // bit, flags of 1 do not. Without the number, 0 is passed on.
    const bool carried = m_isReplay ? (m_replayFlags & 2) != 0 : hasFeature(32);
    const uint32_t sequence = carried ? msg->getU32() : 0;
    if(isMain())
        g_game.processAttackCancel(sequence);
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const int spellId = msg->getU8();
    const uint32_t duration = msg->getU32();
    if(isMain())
        g_lua.callGlobalField("g_game", "onSpellCooldown", spellId, duration);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const int groupId = msg->getU8();
    const uint32_t duration = msg->getU32();
    if(isMain())
        g_lua.callGlobalField("g_game", "onSpellGroupCooldown", groupId, duration);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    const uint32_t duration = msg->getU32();
    if(isMain())
        g_lua.callGlobalField("g_game", "onMultiUseCooldown", duration);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const ItemPtr item = getItem(msg, 0);
    if(isMain())
        g_game.processInventoryChange(slot, item);
}

// Shares processInventoryChange with parseAddInventoryItem; a null item stands for the emptied
// slot.
void ProtocolGame::parseRemoveInventoryItem(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    if(isMain())
        g_game.processInventoryChange(slot, nullptr);
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    // Without feature 4 the message has no penalty byte, and 100 is used.
    const int penalty = hasFeature(4) ? msg->getU8() : 100;
    // Another protocol reports its own character by name to Lua, so g_game does not process that
    // death as the player's.
    if(isMain())
        g_game.processDeath(penalty);
    else
        g_lua.callGlobalField("g_game", "onStreamSessionCasterDeath", m_characterName, penalty);
}

void ProtocolGame::parseCancelWalk(const InputMessagePtr& msg)
{
    const auto direction = static_cast<Krc::Direction>(msg->getU8());
    if(isMain())
        g_game.processWalkCancel(direction);
}

void ProtocolGame::parseAutomapFlag(const InputMessagePtr& msg)
{
    const Position position = getPosition(msg);
    const int icon = msg->getU8();
    const std::string description = msg->getString();
    // The order of the two operands matters: the byte is read only when feature 38 is on. Without
    // the feature the message adds a mark.
    const bool remove = hasFeature(38) && msg->getU8() != 0;
    if(!isMain())
        return;
    if(remove)
        g_game.processRemoveAutomapFlag(position, icon, description);
    else
        g_game.processAddAutomapFlag(position, icon, description);
}

void ProtocolGame::parseSound(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    if(isMain())
        g_game.processSound(name);
}
