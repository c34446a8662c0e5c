#include <framework/core/resourcemanager.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A tree laid out like an installation:
//   root/option/                the "--work-dir=" folder
//   root/current/               the current directory when the search runs
//   root/app/bin/korin          the program
//   root/app/share/wynclient/   the installed data
class ResourceManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedCurrentDir = fs::current_path();
        m_root = fs::temp_directory_path() / ("korin-resources-" + std::to_string(std::random_device{}()));
        for(const char* folder : {"option", "current", "app/bin", "app/share/wynclient"})
            fs::create_directories(m_root / folder);
        fs::current_path(m_root / "current");
    }

    void TearDown() override
    {
        m_resources.terminate();
        fs::current_path(m_savedCurrentDir);
        fs::remove_all(m_root);
    }

    std::string dir(const std::string& relative) const { return (m_root / relative).string() + "/"; }
    void putMarker(const std::string& relative) const { std::ofstream(dir(relative) + "init.lua") << "-- marker"; }
    std::string programPath() const { return (m_root / "app/bin/korin").string(); }

    // The search must also make the folder current.
    void expectCurrentDir(const std::string& expected) const
    {
        EXPECT_TRUE(fs::equivalent(fs::current_path(), expected)) << fs::current_path() << " vs " << expected;
    }

    ResourceManager m_resources;
    fs::path m_savedCurrentDir;
    fs::path m_root;
};

TEST_F(ResourceManagerTest, TakesFirstCandidateHoldingTheMarker)
{
    struct Case {
        std::vector<std::string> markers;
        std::string expected; // relative to the root, empty: found nowhere
    };
    const Case cases[] = {
        {{"option", "current", "app/bin", "app", "app/share/wynclient"}, "option"},
        {{"current", "app/bin", "app", "app/share/wynclient"}, "current"},
        {{"app/bin", "app", "app/share/wynclient"}, "app/bin"},
        {{"app", "app/share/wynclient"}, "app/bin/.."},
        {{"app/share/wynclient"}, "app/bin/../share/wynclient"},
        {{}, ""},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        for(const char* folder : {"option", "current", "app/bin", "app", "app/share/wynclient"})
            fs::remove(dir(folder) + "init.lua");
        for(const std::string& folder : c.markers)
            putMarker(folder);
        fs::current_path(m_root / "current");
        m_resources.init(programPath(), {programPath(), "--work-dir=" + (m_root / "option").string()}, "wynclient");

        EXPECT_EQ(m_resources.discoverWorkDir("init.lua"), !c.expected.empty());

        if(c.expected.empty()) {
            EXPECT_EQ(m_resources.getWorkDir(), "");
            expectCurrentDir(dir("current"));
        } else {
            EXPECT_EQ(m_resources.getWorkDir(), dir(c.expected));
            expectCurrentDir(dir(c.expected));
        }
        m_resources.terminate();
    }
}

TEST_F(ResourceManagerTest, ReadsOnlyTheFirstWorkDirOption)
{
    putMarker("option");
    putMarker("current");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::string option = (m_root / "option").string();
    const Case cases[] = {
        {"slash added", {"--work-dir=" + option}, option + "/"},
        {"slash kept", {"--work-dir=" + option + "/"}, option + "/"},
        {"relative to the current directory", {"--work-dir=../option"}, dir("current") + "../option/"},
        {"empty option counts as none", {"--work-dir=", "--work-dir=" + option}, dir("current")},
        {"later options ignored", {"--work-dir=" + dir("app"), "--work-dir=" + option}, dir("current")},
        {"no option", {"--other"}, dir("current")},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::current_path(m_root / "current");
        std::vector<std::string> arguments = {programPath()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        m_resources.init(programPath(), arguments, "wynclient");

        ASSERT_TRUE(m_resources.discoverWorkDir("init.lua"));

        EXPECT_EQ(m_resources.getWorkDir(), c.expected);
        EXPECT_EQ(m_resources.getWriteDir(), c.expected);
        m_resources.terminate();
    }
}

TEST_F(ResourceManagerTest, FindsProgramFolder)
{
    m_resources.init("../app/bin/korin", {}, "wynclient");
    EXPECT_EQ(m_resources.getBaseDir(), dir("app/bin"));

    // Started through PATH: the folder of the running program.
    m_resources.init("korin", {}, "wynclient");
    EXPECT_EQ(m_resources.getBaseDir(), fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

TEST_F(ResourceManagerTest, SkipsInstalledLayoutWithoutCompactName)
{
    putMarker("app/share");
    m_resources.init(programPath(), {programPath()});

    EXPECT_FALSE(m_resources.discoverWorkDir("init.lua"));
}

TEST_F(ResourceManagerTest, TerminateForgetsWorkDir)
{
    putMarker("current");
    m_resources.init(programPath(), {programPath()}, "wynclient");
    ASSERT_TRUE(m_resources.discoverWorkDir("init.lua"));

    m_resources.terminate();

    EXPECT_EQ(m_resources.getWorkDir(), "");
    EXPECT_EQ(m_resources.getWriteDir(), "");
    EXPECT_EQ(m_resources.getBaseDir(), "");
}

}
