/*
 * Handles the start and end of stream sessions and the messages behind windows for outfits,
 * quests, item details and dialogs. Session messages act on g_game's streams unless they come from
 * a replay. Window messages are decoded into local lists, with checkFits comparing each count with
 * the smallest entry size before the entries are read. The main protocol then hands the finished
 * lists on.
 */
#include <client/protocol/protocolgame.h>

#include <client/protocol/luavaluecasts_protocol.h>
#include <client/session/game.h>
#include <client/world/item.h>
#include <client/world/luavaluecasts_world.h>

#include <framework/core/logger.h>
#include <framework/lua/luainterface.h>
#include <framework/net/inputmessage.h>
#include <framework/util/stdext/format.h>

#include <map>
#include <tuple>
#include <vector>

// A sessionId of 0 means that no stream was opened, either because this is a replay or because
// openStream refused. processStreamSessionStart runs in those cases too, so what it notifies has
// to accept 0.
void ProtocolGame::parseStreamSessionStart(const InputMessagePtr& msg)
{
    const std::string caster = msg->getString();
    const std::string token = msg->getString();
    int sessionId = 0;
    if(m_isReplay) {
        // A recorded notice: the stream it announced is long over, and its token is not ours to use.
        g_logger.warning(stdext::format("[stream] parseStreamSessionStart: replay session %d recorded a stream of "
                                        "caster='%s' - not opened, Lua event emitted with sessionId=0",
                                        m_sessionId, caster));
    } else {
        sessionId = g_game.openStream(caster, token);
        if(sessionId == 0)
            g_logger.warning(stdext::format(
                "[stream] parseStreamSessionStart: openStream rejected caster='%s' (duplicate, cap reached, or null "
                "player) - Lua event still emitted with sessionId=0",
                caster));
    }
    g_game.processStreamSessionStart(caster, token, sessionId);
}

// The message names the caster and has no session id, so g_game has to find the session by name.
// In a replay Lua gets the event directly with session 0, and g_game is not asked to end anything.
void ProtocolGame::parseStreamSessionEnd(const InputMessagePtr& msg)
{
    const std::string caster = msg->getString();
    if(m_isReplay) {
        // The recorded end of a recorded stream: the live streams of the same caster go on.
        if(g_lua.getLuaState())
            g_lua.callGlobalField("g_game", "onStreamSessionEnd", caster, 0);
        return;
    }
    g_game.processStreamSessionEnd(caster);
}

void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& msg)
{
    const Outfit current = getOutfit(msg);
    std::vector<Game::OutfitEntry> outfits;
    if(g_game.getProtocolVersion() >= 780) {
        const int count = msg->getU8();
        // Smallest entry: 2 bytes for the look type, 2 for an empty name and 1 for the addons.
        checkFits(msg, count, 5);
        outfits.reserve(count);
        for(int i = 0; i < count; ++i) {
            const int lookType = msg->getU16();
            std::string name = msg->getString();
            const int addons = msg->getU8();
            outfits.emplace_back(lookType, std::move(name), addons);
        }
    } else {
        // Older protocols send an inclusive range instead of a list: 128 and 134 give seven
        // entries without names or addons, and a first above last gives none. The int counter can
        // step past a last of 255, where an 8-bit one would wrap to 0 and loop on.
        const int first = msg->getU8();
        const int last = msg->getU8();
        for(int lookType = first; lookType <= last; ++lookType)
            outfits.emplace_back(lookType, std::string(), 0);
    }
    std::vector<Game::MountEntry> mounts;
    // Without feature 12 there is no mount list in the message, and an empty one is passed on.
    if(g_game.getFeature(Krc::GameFeature(12))) {
        const int count = msg->getU8();
        checkFits(msg, count, 4);
        mounts.reserve(count);
        for(int i = 0; i < count; ++i) {
            // Read in its own statement, since arguments of emplace_back have no fixed order of
            // evaluation.
            const int lookType = msg->getU16();
            mounts.emplace_back(lookType, msg->getString());
        }
    }
    if(isMain())
        g_game.processOpenOutfitWindow(current, outfits, mounts);
}

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    const int count = msg->getU16();
    // Smallest quest: 2 bytes for the id, 2 for an empty name and 1 for the completed flag.
    checkFits(msg, count, 5);
    std::vector<std::tuple<int, std::string, bool>> quests;
    quests.reserve(count);
    for(int i = 0; i < count; ++i) {
        const int id = msg->getU16();
        std::string name = msg->getString();
        const bool completed = msg->getU8() != 0;
        quests.emplace_back(id, std::move(name), completed);
    }
    if(isMain())
        g_game.processQuestLog(quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const int questId = msg->getU16();
    const int count = msg->getU8();
    // A mission is two strings, so at least 4 bytes for their lengths.
    checkFits(msg, count, 4);
    std::vector<std::tuple<std::string, std::string>> missions;
    missions.reserve(count);
    for(int i = 0; i < count; ++i) {
        std::string name = msg->getString();
        missions.emplace_back(std::move(name), msg->getString());
    }
    if(isMain())
        g_game.processQuestLine(questId, missions);
}

// An entry has a short item form: a 2 byte id, a 1 byte count and a text. getItem would not fit
// here, as it also reads the critter flag and the colour order.
void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    const int count = msg->getU8();
    checkFits(msg, count, 5);
    std::vector<std::tuple<ItemPtr, std::string>> entries;
    entries.reserve(count);
    for(int i = 0; i < count; ++i) {
        const ItemPtr item = Item::create(msg->getU16());
        item->setCount(msg->getU8());
        entries.emplace_back(item, msg->getString());
    }
    if(isMain() && g_lua.getLuaState())
        g_lua.callGlobalField("g_game", "onItemInfo", entries);
}

// Reads the dialog to its end before checking it, so a refused dialog leaves the message in step.
// Of the buttons, just the enter and escape ones are handed on, and a dialog that lacks either is
// dropped with a log entry.
void ProtocolGame::parseShowModalDialog(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();
    const int buttonCount = msg->getU8();
    checkFits(msg, buttonCount, 3);
    // Keyed by button id for the two lookups below. A repeated id keeps the last text, whereas the
    // choices stay in a vector with their order and duplicates.
    std::map<int, std::string> buttons;
    for(int i = 0; i < buttonCount; ++i) {
        std::string text = msg->getString();
        buttons[msg->getU8()] = std::move(text);
    }
    const int choiceCount = msg->getU8();
    checkFits(msg, choiceCount, 3);
    std::vector<std::tuple<int, std::string>> choices;
    choices.reserve(choiceCount);
    for(int i = 0; i < choiceCount; ++i) {
        std::string text = msg->getString();
        choices.emplace_back(msg->getU8(), std::move(text));
    }
    int enterId = 0;
    int escapeId = 0;
    // Both ids are single bytes, so the wrong order would not fail but swap the two buttons.
    // Version 970 itself still sends enter first.
    if(g_game.getProtocolVersion() > 970) {
        escapeId = msg->getU8();
        enterId = msg->getU8();
    } else {
        enterId = msg->getU8();
        escapeId = msg->getU8();
    }
    // This byte has no use here but belongs to the record, so it has to be consumed.
    msg->getU8();
    const auto enter = buttons.find(enterId);
    if(enter == buttons.end()) {
        g_logger.info(stdext::format("Enter button does not exist for dialog id: %d", id));
        return;
    }
    const auto escape = buttons.find(escapeId);
    if(escape == buttons.end()) {
        g_logger.info(stdext::format("Escape button does not exist for dialog id: %d", id));
        return;
    }
    if(isMain())
        g_game.processModalDialog(id, title, message, enterId, enter->second, escapeId, escape->second, choices);
}
