/*
 * Checks ConfigManager through real files: settings are stored, saved as KRML text under the user
 * folder and, in the persistence tests, read back by a second manager, so a value held only in
 * memory cannot pass. Saving can also put the replaced file into the backups folder, from which a
 * later load recovers when the settings file is broken. A load comes before any save that should
 * succeed, even if there is no file yet, because it sets the path to save to. Where a failure does
 * not show in a return value, the captured log is searched for it.
 */
#include "configtest.h"

#include <framework/config/configmanager.h>
#include <framework/config/filebackup.h>
#include <framework/core/logcapture.h>

#include <algorithm>

namespace {

using ConfigManagerTest = ConfigTest;

// How many lines hold the text; lines carry their level as a prefix.
long logged(LogCapture& log, const std::string& text)
{
    // Gives a count, which some tests compare exactly and others use as a plain yes or no.
    return std::ranges::count_if(log.lines(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

TEST_F(ConfigManagerTest, HostileTextSurvivesSaveAndReload)
{
    // Each text would be changed or misread if written bare: edge spaces, quotes, escapes, line
    // breaks, or characters that look like lists, blocks, keys or comments.
    const std::vector<std::string> texts = {
        "plain",
        "  leading",
        "trailing  ",
        " ",
        "\t",
        "\"quoted\"",
        "\"",
        "say \"hi\"",
        "back\\slash",
        "\\",
        "\\n",
        "~",
        "[x]",
        "[a, b]",
        "|",
        "|-",
        "|+",
        "a|b",
        "line1\nline2",
        "ends\n",
        "\n",
        "\n\nmid\n\n",
        "  indented\n    more",
        "a: b",
        ":",
        "- item",
        "-",
        "// not a comment",
        "tab\tinside",
        "x\r",
        "'q'",
        "",
    };
    // These keys are unusual but allowed. A space, dash or slash inside a key is fine, while the
    // next test shows the same characters refused at its edges.
    const std::vector<std::string> keys = {"plain", "a b", "[x]", "~", "\"q\"", "a-b", "a/b", "k|"};
    ConfigManager config;
    config.load("/config.krml");
    for(std::size_t i = 0; i < texts.size(); ++i)
        config.set("text" + std::to_string(i), texts[i]);
    // The same texts go in as list items, since an item is written in another place of the format
    // than a value. The empty text must survive as an item too.
    config.setList("list", texts);
    for(const std::string& key : keys)
        config.set(key, key);
    ASSERT_TRUE(config.save());

    ConfigManager reloaded;
    ASSERT_TRUE(reloaded.load("/config.krml"));
    for(std::size_t i = 0; i < texts.size(); ++i) {
        const std::string key = "text" + std::to_string(i);
        // The saving manager is checked as well, because writing must not alter the values it
        // holds.
        EXPECT_EQ(config.get(key), texts[i]) << key;
        EXPECT_EQ(reloaded.get(key), texts[i]) << key;
    }
    EXPECT_EQ(config.getList("list"), texts);
    EXPECT_EQ(reloaded.getList("list"), texts);
    for(const std::string& key : keys)
        EXPECT_EQ(reloaded.get(key), key);
}

TEST_F(ConfigManagerTest, RefusesKeysTheFileCannotHold)
{
    LogCapture log;
    ConfigManager config;
    config.load("/config.krml");
    config.set("good", "1");
    const std::string badKeys[] = {"", "a:b", "-a", "//a", " a", "a ", "a\nb", "\tx"};
    for(const std::string& key : badKeys) {
        config.set(key, "v");
        config.setList(key, {"v"});
        config.setNode(key, KRMLNode::create("x", "v"));
    }
    const KRMLNodePtr tree = KRMLNode::create("tree", true);
    tree->writeIn("item");
    // The bad key sits one level down, so the whole tree has to be searched before it is stored.
    tree->addChild(KRMLNode::create("x:y", "v"));
    config.setNode("tree", tree);
    config.mergeNode("tree", tree);

    // Eight bad keys through three setters give 24 refusals, and the tree adds one each for
    // setNode and mergeNode, 26 in all.
    EXPECT_EQ(logged(log, "ConfigManager: refused to store"), static_cast<long>(3 * std::size(badKeys) + 2));
    ASSERT_TRUE(config.save());
    EXPECT_EQ(read("user/config.krml"), "good: 1\n");
}

TEST_F(ConfigManagerTest, PersistsAcrossLoadsWithBoundedBackups)
{
    ConfigManager first;
    // Returns false as there is no file yet, but the path is kept and the save below works.
    EXPECT_FALSE(first.load("/config.krml"));
    ASSERT_TRUE(first.save());
    EXPECT_EQ(read("user/config.krml"), "\n");
    first.set("volume", "7");
    first.setList("recent", {"a", "b"});
    ASSERT_TRUE(first.save());
    EXPECT_EQ(read("user/config.krml"), "volume: 7\nrecent:\n  - a\n  - b\n");

    for(int run = 1; run <= 5; ++run) {
        ConfigManager next;
        ASSERT_TRUE(next.load("/config.krml"));
        EXPECT_EQ(next.get("volume"), "7");
        EXPECT_EQ(next.getList("recent"), (std::vector<std::string>{"a", "b"}));
        // Each run sees the number left by the one before: nothing in run 1, then 1 up to 4 in run
        // 5.
        EXPECT_EQ(next.get("run"), run == 1 ? "" : std::to_string(run - 1));
        next.set("run", std::to_string(run));
        ASSERT_TRUE(next.save());
    }

    const std::vector<std::string> pool = g_fileBackup.listBackupsAbs("config.krml");
    // The first save had nothing to back up, and the six after it each copied the file they
    // replaced. Only the newest three stay, newest first, so the first entry is the file run 5
    // replaced, with run: 4.
    ASSERT_EQ(pool.size(), 3u);
    EXPECT_EQ(backupNames().size(), 3u);
    EXPECT_EQ(read("user/backups/" + FileBackup::basenameOf(pool[0])), "volume: 7\nrecent:\n  - a\n  - b\nrun: 4\n");
}

TEST_F(ConfigManagerTest, CorruptedFileIsRestoredFromNewestValidBackup)
{
    ConfigManager config;
    config.load("/config.krml");
    for(const char* version : {"1", "2", "3"}) {
        config.set("version", version);
        ASSERT_TRUE(config.save());
    }
    // A copy that is newer but itself broken is passed over.
    put("user/backups/config.krml.99991231_235959_9999", "version: 9\n   x: 1\n");
    // The three saves left versions 1 and 2 in the backups, while version 3 existed only in the
    // file overwritten here. Version 2 is therefore the newest copy that still parses.
    put("user/config.krml", "version: 4\n\tbroken: tab\n");

    LogCapture log;
    ConfigManager restored;
    ASSERT_TRUE(restored.load("/config.krml"));
    EXPECT_EQ(restored.get("version"), "2");
    // The broken file is set aside under its own name rather than lost.
    EXPECT_EQ(backupNamesWith(".broken.").size(), 1u);
    // Recovery comes before any parse error is reported, so a successful restore logs none.
    EXPECT_FALSE(logged(log, "Unable to parse"));
}

TEST_F(ConfigManagerTest, SmallValidFileIsKeptOverOlderBackups)
{
    ConfigManager config;
    config.load("/config.krml");
    config.set("volume", "7");
    ASSERT_TRUE(config.save());
    ASSERT_TRUE(config.save());
    // An emptied configuration is saved as a single newline. That is tiny next to the backup
    // holding the volume, but it is valid, and restoring the backup would undo the user's
    // clearing.
    config.clear();
    ASSERT_TRUE(config.save());
    ASSERT_FALSE(g_fileBackup.listBackupsAbs("config.krml").empty());

    ConfigManager reloaded;
    ASSERT_TRUE(reloaded.load("/config.krml"));
    EXPECT_FALSE(reloaded.exists("volume"));
    EXPECT_EQ(read("user/config.krml"), "\n");
}

TEST_F(ConfigManagerTest, UnparsableFileWithoutBackupKeepsHeldSettings)
{
    put("user/config.krml", "a: 1\n   b: 2\n");
    LogCapture log;
    ConfigManager config;
    // Set before the load, to show that a failed load does not wipe what the manager already
    // holds.
    config.set("held", "yes");

    EXPECT_FALSE(config.load("/config.krml"));
    EXPECT_TRUE(logged(log, "Unable to parse configuration file '/config.krml': KRML error in"));
    EXPECT_EQ(config.get("held"), "yes");
    // The broken file is not worth a backup; the save replaces it.
    ASSERT_TRUE(config.save());
    EXPECT_EQ(read("user/config.krml"), "held: yes\n");
    EXPECT_TRUE(g_fileBackup.listBackupsAbs("config.krml").empty());
}

TEST_F(ConfigManagerTest, SavesEvenWhenTheBackupsFolderCannotBeMade)
{
    ConfigManager config;
    config.load("/config.krml");
    // The link points to a folder that does not exist, so the backups folder can neither be used
    // nor created.
    std::filesystem::create_directory_symlink(m_root / "nowhere", m_root / "user" / "backups");

    LogCapture log;
    for(const char* value : {"1", "2"}) {
        config.set("a", value);
        EXPECT_TRUE(config.save());
        EXPECT_EQ(read("user/config.krml"), std::string("a: ") + value + "\n");
    }
    // Both saves report it, even the first, which had no earlier file to copy.
    EXPECT_EQ(logged(log, "ConfigManager::save: no backup of '/config.krml' made: failed to create dir"), 2);
}

TEST_F(ConfigManagerTest, SavesStayInTheLoadedDirectoryWhenTheWriteDirectoryMoves)
{
    ConfigManager config;
    config.load("/config.krml");
    const std::string elsewhere = dir("elsewhere");
    // The write directory changes after the load, yet saves must follow the path found at load
    // time.
    ASSERT_TRUE(g_resources.setWriteDir_v2(elsewhere));

    for(const char* value : {"1", "2"}) {
        config.set("a", value);
        ASSERT_TRUE(config.save());
        EXPECT_EQ(read("user/config.krml"), std::string("a: ") + value + "\n");
        // A save must also leave the global write directory as it found it, since other code
        // relies on it.
        EXPECT_EQ(g_resources.getCurrentWriteDir(), elsewhere);
        EXPECT_EQ(g_resources.getWriteDir(), elsewhere);
    }
    EXPECT_FALSE(exists("elsewhere/config.krml"));
    EXPECT_FALSE(exists("elsewhere/backups"));
    // Two saves make one backup, as the first replaced nothing.
    EXPECT_EQ(backupNames().size(), 1u);
}

TEST_F(ConfigManagerTest, FailedSaveLeavesNoTemporaryFile)
{
    // A folder that is not empty stands where the settings file belongs, so the final rename fails
    // after the temporary file has been written.
    std::filesystem::create_directories(m_root / "user" / "config.krml" / "inside");
    LogCapture log;
    ConfigManager config;
    EXPECT_FALSE(config.load("/config.krml"));
    config.set("a", "1");

    EXPECT_FALSE(config.save());
    EXPECT_FALSE(exists("user/config.krml.tmp"));
    EXPECT_TRUE(logged(log, "ConfigManager::save: atomic rename failed, original '/config.krml' left intact"));
    // A manager that has loaded nothing has no path to save to.
    EXPECT_FALSE(ConfigManager().save());
}

TEST_F(ConfigManagerTest, ValueListAndMissingEntriesReadAsEmpty)
{
    ConfigManager config;
    config.set("value", "v");
    config.setList("list", {"a", "b"});
    config.set("empty", "");

    EXPECT_TRUE(config.getList("value").empty());
    EXPECT_EQ(config.get("list"), "");
    EXPECT_EQ(config.get("missing"), "");
    // Both an empty value and a missing entry read as an empty string; only exists() tells them
    // apart.
    EXPECT_TRUE(config.exists("empty"));
    EXPECT_EQ(config.get("empty"), "");
    EXPECT_EQ(config.getNode("missing"), nullptr);

    // Storing an empty list removes the entry instead of keeping an empty one.
    config.setList("list", {});
    config.remove("value");
    EXPECT_FALSE(config.exists("list"));
    EXPECT_FALSE(config.exists("value"));
}

TEST_F(ConfigManagerTest, AliasFindsTheOtherEntryUntilItsOwnExists)
{
    ConfigManager config;
    // Reading the second name falls back to the first while the second has no entry. Once it has
    // one, the two hold separate values.
    config.addHostAlias("configAliasOld", "configAliasNew");
    config.set("configAliasOld", "a");
    EXPECT_EQ(config.get("configAliasNew"), "a");

    config.set("configAliasNew", "b");
    EXPECT_EQ(config.get("configAliasNew"), "b");
    EXPECT_EQ(config.get("configAliasOld"), "a");
}

TEST_F(ConfigManagerTest, MergeAddsChildrenWhileSetReplacesTheEntry)
{
    // The node's own tag does not matter, because the entry takes the key it is stored under.
    const KRMLNodePtr original = KRMLNode::create("ignored", "keep");
    original->addChild(KRMLNode::create("a", "1"));
    original->addChild(KRMLNode::create("b", "2"));
    const KRMLNodePtr update = KRMLNode::create("other", true);
    update->addChild(KRMLNode::create("b", "3"));
    update->addChild(KRMLNode::create("c", "4"));

    ConfigManager config;
    config.load("/config.krml");
    config.setNode("window", original);
    // The merge keeps a, changes b from 2 to 3 and adds c. The value keep stays, as the update has
    // none of its own.
    config.mergeNode("window", update);
    EXPECT_EQ(config.getNode("window")->emit(), "window: keep\n  a: 1\n  b: 3\n  c: 4");
    // The caller's node keeps its tag, so it can be used again for the setNode below.
    EXPECT_EQ(update->tag(), "other");

    config.setNode("window", update);
    // Replacing drops both a and the value keep, which the merge had preserved.
    EXPECT_EQ(config.getNode("window")->emit(), "window:\n  b: 3\n  c: 4");

    // The node handed out is the entry itself.
    config.getNode("window")->addChild(KRMLNode::create("d", "5"));
    ASSERT_TRUE(config.save());
    ConfigManager reloaded;
    ASSERT_TRUE(reloaded.load("/config.krml"));
    // The child was added without another setNode call, so finding it after a reload shows that
    // the save wrote the changed node.
    EXPECT_EQ(reloaded.getNode("window")->valueAt("d"), "5");
}

}
