/*
 * Turns a JSON profile into label texts and later writes them to a window, in two steps that share
 * only the card. read runs first and touches no widget; it stores either the finished texts or the
 * message of the error that stopped it. show checks the window, the errors and the kind before it
 * changes a label, so a failed document leaves the window as it was.
 */
#include <framework/ui/profilecard.h>

#include <framework/core/logger.h>
#include <framework/ui/uiwidget.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <nlohmann/json.hpp>

namespace {
const Color OnlineColor("#43B421");
const Color OfflineColor("#8B021D");

std::string textOf(const nlohmann::json& profile, const char* key)
{
    // A missing key and a value that is not a string both throw, which ends the reading in read's
    // second handler.
    return profile.at(key).get<std::string>();
}

// Any JSON value in its compact form: a number prints plainly, a string keeps its quotes.
std::string jsonOf(const nlohmann::json& profile, const char* key)
{
    return profile.at(key).dump();
}
}

ProfileCard ProfileCard::read(int kind, const std::string& text)
{
    ProfileCard card;
    card.m_kind = kind;
    try {
        // The arguments after the text mean no callback, errors thrown as exceptions, and comments
        // in the JSON treated as errors.
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, true, false);
        // Checked after parsing, so malformed text is reported for other kinds too.
        if(kind != ProfileKind)
            return card;
        const nlohmann::json& profile = document.at("profile");
        card.m_labels.emplace_back("label_name", textOf(profile, "name"));
        // Only a JSON true or false is accepted; a number or a string here throws.
        card.m_nameColor = profile.at("online").get<bool>() ? OnlineColor : OfflineColor;

        // Everything is read into locals before the labels are appended together, so a failure
        // from here on leaves only the name in m_labels.
        const std::string level = jsonOf(profile, "level");
        std::string world = textOf(profile, "worldname");
        stdext::ucwords(world);
        const std::string gender = textOf(profile, "sex");
        const std::string residence = textOf(profile, "residence");
        const std::string guild = textOf(profile, "guild_string");
        const std::string created = textOf(profile, "created");
        const std::string catches = jsonOf(profile, "catches");
        // Members of 12, 50 and 24 give "12/50 (24%)". The percentage is taken from the document,
        // not computed from the other two.
        const std::string achievements = jsonOf(profile, "completed_achievements") + "/" +
                                         jsonOf(profile, "total_achievements") + " (" +
                                         jsonOf(profile, "achievements_percent") + "%)";
        const std::string cards = textOf(profile, "cards_string");
        const std::string account = textOf(profile, "account_status");
        const std::string position = textOf(profile, "position");
        const std::string lastLogin = textOf(profile, "last_login");
        const std::string house = textOf(profile, "house");
        card.m_labels.insert(card.m_labels.end(), {{"label_info_level", level},
                                                   {"label_info_world", world},
                                                   {"label_info_gender", gender},
                                                   {"label_info_residence", residence},
                                                   {"label_info_guild", guild},
                                                   {"label_info_created", created},
                                                   {"label_info_catches", catches},
                                                   {"label_info_achievements", achievements},
                                                   {"label_info_cards", cards},
                                                   {"label_info_account", account},
                                                   {"label_info_position", position},
                                                   {"label_info_last_login", lastLogin},
                                                   {"label_info_house", house}});
    } catch(const nlohmann::json::parse_error& e) {
        // parse_error derives from the exception type caught below, so its handler has to come
        // first for the two messages to stay apart.
        card.m_parseError = e.what();
    } catch(const nlohmann::json::exception& e) {
        card.m_readError = e.what();
    }
    return card;
}

void ProfileCard::show(const UIWidgetPtr& window) const
{
    // The window can be destroyed while the document is being read; the reference held by the
    // event keeps the object itself alive for this check.
    if(window->isDestroyed()) {
        g_logger.logFunc(Fw::LogWarning, "attemp to use a destroyed widget", __PRETTY_FUNCTION__);
        return;
    }
    // Tested before the kind, because a parse error can belong to a card of any kind.
    if(m_parseError) {
        g_logger.info(stdext::format("JSON error: %s", *m_parseError));
        return;
    }
    if(m_kind != ProfileKind)
        return;
    // A document without every member the card shows changes no label: a half-filled card would mix two players.
    if(m_readError) {
        g_logger.error(stdext::format("profile document: %s", *m_readError));
        return;
    }
    for(const auto& [labelId, text] : m_labels) {
        const UIWidgetPtr label = window->recursiveGetChildById(labelId);
        if(!label)
            continue;
        label->setText(text);
        if(labelId == "label_name" && m_nameColor)
            label->setColor(*m_nameColor);
    }
}
