#include <framework/core/asyncdispatcher.h>
#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>
#include <framework/ui/uiwidget.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/string.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace {
// The one kind that fills labels: the player-profile card.
constexpr int ProfileCardKind = 1;
const Color OnlineColor("#43B421");
const Color OfflineColor("#8B021D");

// What the worker read from the document, applied later on the logic thread.
struct ProfileCard {
    std::optional<std::string> parseError;
    std::optional<std::string> readError;
    std::optional<Color> nameColor;
    // Label id and text, in the order they are set.
    std::vector<std::pair<std::string, std::string>> labels;
};

// Reads the card in document order; a member that is missing or of another type ends the reading there, and
// what was read before it is still shown.
void readProfile(const nlohmann::json& document, ProfileCard& card)
{
    const nlohmann::json& profile = document.at("profile");
    card.labels.emplace_back("label_name", profile.at("name").get<std::string>());
    card.nameColor = profile.at("online").get<bool>() ? OnlineColor : OfflineColor;

    const std::string level = profile.at("level").dump();
    std::string world = profile.at("worldname").get<std::string>();
    stdext::ucwords(world);
    const std::string gender = profile.at("sex").get<std::string>();
    const std::string residence = profile.at("residence").get<std::string>();
    const std::string guild = profile.at("guild_string").get<std::string>();
    const std::string created = profile.at("created").get<std::string>();
    const std::string catches = profile.at("catches").dump();
    const std::string achievements =
        stdext::format("%s/%s (%s%%)", profile.at("completed_achievements").dump(),
                       profile.at("total_achievements").dump(), profile.at("achievements_percent").dump());
    const std::string cards = profile.at("cards_string").get<std::string>();
    const std::string account = profile.at("account_status").get<std::string>();
    const std::string position = profile.at("position").get<std::string>();
    const std::string lastLogin = profile.at("last_login").get<std::string>();
    const std::string house = profile.at("house").get<std::string>();

    card.labels.insert(card.labels.end(), {{"label_info_level", level},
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
}

// Logic thread: the widget tree is touched only here.
void applyProfileCard(const UIWidgetPtr& widget, int kind, const ProfileCard& card)
{
    if(widget->isDestroyed()) {
        g_logger.logFunc(Fw::LogWarning, "attemp to use a destroyed widget", __PRETTY_FUNCTION__);
        return;
    }
    if(card.parseError) {
        g_logger.info(stdext::format("JSON error: %s", *card.parseError));
        return;
    }
    if(kind != ProfileCardKind)
        return;
    for(std::size_t i = 0; i < card.labels.size(); ++i) {
        const auto& [labelId, text] = card.labels[i];
        if(const UIWidgetPtr label = widget->recursiveGetChildById(labelId)) {
            label->setText(text);
            if(i == 0 && card.nameColor)
                label->setColor(*card.nameColor);
        }
    }
    if(card.readError)
        g_logger.error(stdext::format("profile document: %s", *card.readError));
}
}

void EventDispatcher::addHeavyEvent(const UIWidgetPtr& widget, int kind, const std::string& text)
{
    // Parsing runs on the worker so that a large document does not stall the frame; the labels are filled back
    // on the logic thread, which owns the widgets.
    g_asyncDispatcher.post([widget, kind, text] {
        ProfileCard card;
        try {
            const nlohmann::json document = nlohmann::json::parse(text, nullptr, true, false);
            if(kind == ProfileCardKind)
                readProfile(document, card);
        } catch(const nlohmann::json::parse_error& e) {
            card.parseError = e.what();
        } catch(const nlohmann::json::exception& e) {
            card.readError = e.what();
        }
        g_dispatcher.addEvent([widget, kind, card = std::move(card)] { applyProfileCard(widget, kind, card); });
    });
}
