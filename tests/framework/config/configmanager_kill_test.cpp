#include "configtest.h"

#include <framework/config/configmanager.h>
#include <framework/config/filebackup.h>
#include <framework/document/krmldocument.h>
#include <framework/util/stdext/format.h>
#include <framework/util/stdext/fstreams.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int Items = 4000;

// Every item of one save names that save's round, so a file cut short or mixed from two saves shows.
void fill(ConfigManager& config, int round)
{
    std::vector<std::string> items;
    for(int i = 0; i < Items; ++i)
        items.push_back(stdext::format("round %d item %d, padded to make the file large enough", round, i));
    config.set("round", std::to_string(round));
    config.setList("items", items);
}

// The round a settings file holds completely; -1 when it does not parse or is not one whole save.
int wholeRound(const std::string& realPath)
{
    stdext::u8ifstream in(realPath, std::ios::in | std::ios::binary);
    KRMLDocumentPtr document;
    try {
        document = KRMLDocument::parse(in, realPath);
    } catch(const std::exception&) {
        return -1;
    }
    const KRMLNodePtr round = document->get("round");
    const KRMLNodePtr list = document->get("items");
    const KRMLNodeList items = list ? list->children() : KRMLNodeList();
    if(!round || items.size() != Items)
        return -1;
    for(int i = 0; i < Items; ++i) {
        int itemRound = -1, index = -1;
        if(std::sscanf(items[i]->value().c_str(), "round %d item %d", &itemRound, &index) != 2 ||
           std::to_string(itemRound) != round->value() || index != i)
            return -1;
    }
    return std::stoi(round->value());
}

std::set<std::string> namesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for(std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().filename().string());
    return names;
}

// Kills come at a random moment of the save loop, or just after a save has begun one of its two writes, the
// moments a careless writer is most exposed: the copy into the backups folder (a new name shows there), or
// the new settings (a temporary file shows, or the settings file loses its size).
void waitForKillMoment(int attempt, std::mt19937& random, const std::filesystem::path& settings)
{
    using namespace std::chrono;
    if(attempt % 3 == 0) {
        std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution(10, 300)(random)));
        return;
    }
    const std::filesystem::path backups = settings.parent_path() / "backups";
    std::filesystem::path temporary = settings;
    temporary += ".tmp";
    const std::set<std::string> backupNames = namesIn(backups);
    std::error_code error;
    const auto size = std::filesystem::file_size(settings, error);
    const auto writing = [&] {
        if(attempt % 3 == 1)
            return !std::ranges::includes(backupNames, namesIn(backups));
        return std::filesystem::exists(temporary, error) || std::filesystem::file_size(settings, error) != size;
    };
    const auto deadline = steady_clock::now() + seconds(2);
    while(!writing() && steady_clock::now() < deadline)
        std::this_thread::sleep_for(microseconds(20));
    std::this_thread::sleep_for(microseconds(std::uniform_int_distribution(0, 1000)(random)));
}

using ConfigKillTest = ConfigTest;

TEST_F(ConfigKillTest, KilledSaveLeavesTheOldOrTheNewFile)
{
    ConfigManager config;
    config.load("/config.krml");
    fill(config, 0);
    ASSERT_TRUE(config.save());
    const std::filesystem::path settings = m_root / "user" / "config.krml";

    std::mt19937 random(std::random_device{}());
    int previous = 0;
    for(int attempt = 1; attempt <= 12; ++attempt) {
        const int firstRound = attempt * 100000;
        std::filesystem::remove(m_root / "user" / "config.krml.tmp");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if(child == 0) {
            // Saves until killed; a child left behind ends on its own.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            for(int round = firstRound; std::chrono::steady_clock::now() < deadline; ++round) {
                fill(config, round);
                config.save();
            }
            _exit(0);
        }
        waitForKillMoment(attempt, random, settings);
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        const int round = wholeRound(settings.string());
        EXPECT_TRUE(round == previous || round >= firstRound) << "attempt " << attempt << ": round " << round;
        for(const std::string& backup : g_fileBackup.listBackupsAbs("config.krml"))
            EXPECT_GE(wholeRound(backup), 0) << backup;
        // Wherever the kill lands, the pool never holds more than it keeps.
        EXPECT_LE(g_fileBackup.listBackupsAbs("config.krml").size(), 3u);
        previous = round;
    }

    ConfigManager reloaded;
    ASSERT_TRUE(reloaded.load("/config.krml"));
    EXPECT_EQ(reloaded.get("round"), std::to_string(previous));
    // On a slow (sanitized) build the children may finish no save before their kills; three more saves fill the
    // pool whatever they left, and it then holds just what it keeps.
    for(int save = 0; save < 3; ++save)
        EXPECT_TRUE(reloaded.save());
    EXPECT_EQ(g_fileBackup.listBackupsAbs("config.krml").size(), 3u);
}

}
