#pragma once

#include <framework/ui/declarations.h>
#include <framework/util/color.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// The player-profile card of a heavy event: read from a JSON document on the async worker, then shown on the
// profile window's labels on the logic thread.
class ProfileCard {
public:
    // The kind whose document fills labels; any other kind is only parsed.
    static constexpr int ProfileKind = 1;

    // Never throws: a document that is not JSON keeps its parser's message; one that lacks a member or holds it
    // with another type keeps what was read before it and the reason it stopped.
    static ProfileCard read(int kind, const std::string& text);

    // Logic thread. Sets the labels found under the window, in document order; a label the window lacks is
    // skipped. A destroyed window, a document that is not JSON and a stopped reading are logged and change no
    // label.
    void show(const UIWidgetPtr& window) const;

    const std::optional<std::string>& getParseError() const { return m_parseError; }
    const std::optional<std::string>& getReadError() const { return m_readError; }
    const std::vector<std::pair<std::string, std::string>>& getLabels() const { return m_labels; }

private:
    int m_kind = 0;
    std::optional<std::string> m_parseError;
    std::optional<std::string> m_readError;
    std::optional<Color> m_nameColor;
    // Label id and text, in the order they are set.
    std::vector<std::pair<std::string, std::string>> m_labels;
};
