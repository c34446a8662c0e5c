// The Lua API reference in doc/luaapi.md lists every table, class and global function the client registers, with
// each function in its registration order and a line that says what it does. It is compared with the live
// registration of the framework and the game layer, so a binding added without its line fails here.
#include "client/world/worldtest.h"

#include <client/client.h>
#include <framework/app/application.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// One section of the reference: a table, a class (with its base) or the global functions, and its functions.
struct Section {
    std::string heading;
    std::vector<std::string> functions;
};

const std::string GlobalsHeading = "Global functions";

std::vector<Section> s_registered;
// Owner name (a table or class, or "" for the globals) -> its section in s_registered.
std::map<std::string, std::size_t> s_sectionOf;

void addSection(const std::string& owner, const std::string& heading)
{
    if(s_sectionOf.emplace(owner, s_registered.size()).second)
        s_registered.push_back(Section{heading, {}});
}

void noteStep(LuaInterface::RegistrationStep step, const std::string& owner, const std::string& name)
{
    switch(step) {
    case LuaInterface::RegistrationStep::Class:
        addSection(owner, "class `" + owner + "` on `" + name + "`");
        return;
    case LuaInterface::RegistrationStep::Singleton:
        addSection(owner, "table `" + owner + "`");
        return;
    case LuaInterface::RegistrationStep::Global:
        addSection("", GlobalsHeading);
        break;
    case LuaInterface::RegistrationStep::Function:
        break;
    }
    const auto section = s_sectionOf.find(owner);
    ASSERT_NE(section, s_sectionOf.end()) << name << " bound to " << owner << " before it was registered";
    std::vector<std::string>& functions = s_registered[section->second].functions;
    // A name bound again keeps its first place.
    if(std::find(functions.begin(), functions.end(), name) == functions.end())
        functions.push_back(name);
}

// The reference's sections: "## <heading>" lines, each followed by table rows "| `name...` | what it does |".
// A row without its description counts as a function with an empty name, so it shows in the comparison.
std::vector<Section> documentedSections()
{
    std::ifstream file(KORIN_DOC_DIR "/luaapi.md");
    std::vector<Section> sections;
    const std::regex row(R"(^\| `([A-Za-z_][A-Za-z0-9_]*)[^`]*` \| (.*) \|$)");
    for(std::string line; std::getline(file, line);) {
        if(line.starts_with("## ")) {
            sections.push_back(Section{line.substr(3), {}});
            continue;
        }
        std::smatch match;
        if(sections.empty() || !std::regex_match(line, match, row))
            continue;
        const bool described = match[2].str().find_first_not_of(" -") != std::string::npos;
        sections.back().functions.push_back(described ? match[1].str() : "");
    }
    return sections;
}

// The sections as text, one line each, as they would stand in the reference.
std::string outline(const std::vector<Section>& sections)
{
    std::string text;
    for(const Section& section : sections) {
        text += "## " + section.heading + "\n";
        for(const std::string& function : section.functions)
            text += "| `" + function + "` |\n";
    }
    return text;
}

class LuaApiReferenceTest : public WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        g_lua.init();
        s_registered.clear();
        s_sectionOf.clear();
        LuaInterface::setRegistrationObserver(noteStep);
        Application::registerLuaFunctions();
        g_client.registerLuaFunctions();
        LuaInterface::setRegistrationObserver(nullptr);
    }
    void TearDown() override
    {
        g_lua.terminate();
        WorldTest::TearDown();
    }
};

TEST_F(LuaApiReferenceTest, ListsEveryRegisteredFunctionInItsOrderWithWhatItDoes)
{
    ASSERT_GT(s_registered.size(), 40u);
    // On a difference, the expected outline shows the sections and rows to add or move.
    EXPECT_EQ(outline(documentedSections()), outline(s_registered));
}

}
