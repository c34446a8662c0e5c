/*
 * Checks loading and saving KRML documents through the virtual file system behind g_resources.
 * SetUp adds a game folder to read from and makes a user folder the write directory, so tests put
 * files on disk and then reach them by virtual path. Failures are compared as message text, which
 * the thrown helper takes from the exception.
 */
#include <framework/core/vfstest.h>

#include <framework/document/krmldocument.h>
#include <framework/document/krmlexception.h>

namespace {

class KRMLFileTest : public VfsTest {
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        ASSERT_TRUE(g_resources.addSearchPath(dir("game"), false));
        ASSERT_TRUE(g_resources.setWriteDir(dir("user")));
    }

    // Returns the message of an exception of type E, or an empty string when nothing is thrown, so
    // a missing error fails the comparison. Exceptions of other types pass through to the test.
    template <typename E, typename F> static std::string thrown(F call)
    {
        try {
            call();
        } catch(const E& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(KRMLFileTest, ReadsShippedDocumentsBesideTheScript)
{
    put("game/modules/ui/style.krml", sealed("Button\n  size: 10 20\n"));
    put("game/modules/ui/broken.krml", sealed("a: 1\n   b: 2\n"));
    runInScriptFolder("modules/ui");

    const KRMLDocumentPtr document = KRMLDocument::parse("style.krml", true);

    EXPECT_EQ(document->source(), "/modules/ui/style.krml");
    EXPECT_EQ(document->at("Button")->valueAt("size"), "10 20");
    // Errors in a document name the file it was read from.
    const std::string error = thrown<KRMLException>([] { KRMLDocument::parse("broken.krml", true); });
    EXPECT_EQ(error, "KRML error in '/modules/ui/broken.krml' at line 2: must indent every 2 spaces");
}

TEST_F(KRMLFileTest, UnreadableFilesFail)
{
    put("game/empty.krml", "");
    put("game/plain.krml", "a: 1\n");

    EXPECT_TRUE(thrown<stdext::exception>([] {
                    KRMLDocument::parse("/missing.krml", false);
                }).starts_with("unable to open file '/missing.krml': "));
    EXPECT_EQ(thrown<KRMLException>([] { KRMLDocument::parse("/empty.krml", false); }),
              "KRML error in '/empty.krml': cannot read from input stream");
    // A plain file does not survive decryption: its first 20 bytes are missing.
    EXPECT_TRUE(thrown<stdext::exception>([] {
                    KRMLDocument::parse("/plain.krml", true);
                }).starts_with("unable to decrypt file '/plain.krml': "));
}

TEST_F(KRMLFileTest, SavesIntoTheWriteDirectory)
{
    const KRMLDocumentPtr document = KRMLDocument::create();
    const KRMLNodePtr window = KRMLNode::create("window");
    window->addChild(KRMLNode::create("size", "800 600"));
    // The raw value is quoted and escaped; the text it stands for is a "b", which is what the
    // reread document must give.
    window->addChild(KRMLNode::create("title", "\"a \\\"b\\\"\""));
    document->addChild(window);
    document->addChild(KRMLNode::create("volume", "7"));

    ASSERT_TRUE(document->save("config.krml"));

    EXPECT_EQ(document->source(), "config.krml");
    EXPECT_EQ(read("user/config.krml"), document->emit());
    const KRMLDocumentPtr again = KRMLDocument::parse("/config.krml", false);
    EXPECT_EQ(again->emit(), document->emit());
    EXPECT_EQ(again->at("window")->valueAt("title"), "a \"b\"");
    EXPECT_EQ(again->valueAt<int>("volume", 0), 7);
}

TEST_F(KRMLFileTest, SaveWithoutWriteDirectoryFails)
{
    // Restarting the resources drops the write directory chosen in SetUp, so save has nowhere to
    // write and must return false.
    g_resources.terminate();
    g_resources.init(programPath());

    EXPECT_FALSE(KRMLDocument::create()->save("config.krml"));
}

}
