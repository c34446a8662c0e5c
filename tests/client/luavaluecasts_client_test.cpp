/*
 * Checks how game values cross between C++ and Lua: positions, outfits and market records are
 * pushed as tables, read back from tables, and passed through bound functions and handlers. The
 * fixture starts g_lua before a test and terminates it afterwards, and its helpers turn a pushed
 * value into sorted text so that a whole record is compared at once. Reading starts from a value
 * the test supplies, which shows the fields a cast overwrites and those it leaves alone. The
 * helpers work on the shared Lua stack, so each push needs its matching pop.
 */
#include <client/appearance/marketdata.h>
#include <client/protocol/crittermarket.h>
#include <client/protocol/itemmarket.h>
#include <client/protocol/luavaluecasts_protocol.h>
#include <client/session/game.h>
#include <client/world/luavaluecasts_world.h>
#include <client/world/outfit.h>
#include <client/world/position.h>
#include <framework/lua/luaexception.h>
#include <framework/lua/luainterface.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Decides whether an outfit's mount is pushed and read at all; one test turns it on.
const auto mountFeature = static_cast<Krc::GameFeature>(12);

class LuaGameValues : public testing::Test {
protected:
    void SetUp() override { g_lua.init(); }
    void TearDown() override
    {
        // g_game is global and outlives the fixture, so a feature left on would change the outfit
        // tables of later tests. This runs whether or not the test enabled it.
        g_game.disableFeature(mountFeature);
        g_lua.terminate();
    }

    // The table on top of the stack as "key=value" pairs in key order, texts quoted; another value as its
    // type name. The value is popped.
    static std::string popTableText()
    {
        if(!g_lua.isTable(-1)) {
            const std::string type = g_lua.typeName(-1);
            g_lua.pop(1);
            return type;
        }
        // Lua walks a table in no fixed order; the sorted map makes the text the same in each run.
        std::map<std::string, std::string> fields;
        g_lua.pushNil();
        // The nil key starts the walk. Each step replaces the key with the next key and its value,
        // leaving the table below them, and the last step removes the key and pushes nothing.
        while(g_lua.next(-2)) {
            const std::string key = g_lua.toString(-2);
            // The type is taken before the value is read as text, because Lua's own conversion
            // turns a number on the stack into a string and 5 would then be quoted like '5'.
            const bool isText = std::string(g_lua.typeName(-1)) == "string";
            fields[key] = isText ? "'" + g_lua.toString(-1) + "'" : g_lua.toString(-1);
            // Drops the value but keeps the key, which the next step needs to find its place.
            g_lua.pop(1);
        }
        g_lua.pop(1);
        std::string text;
        for(const auto& [key, value] : fields)
            text += (text.empty() ? "" : " ") + key + "=" + value;
        return text;
    }

    // Pushes the value, checks that exactly one value came and returns it as popTableText does.
    template <typename T> static std::string pushedText(const T& value)
    {
        // The returned count and the real growth of the stack are checked separately, since a push
        // could report one value and leave another number behind.
        const int top = g_lua.getTop();
        EXPECT_EQ(push_luavalue(value), 1);
        EXPECT_EQ(g_lua.getTop(), top + 1);
        return popTableText();
    }

    static void runLua(const std::string& code)
    {
        // A nonzero result means the code did not compile. ASSERT leaves only this helper, not the
        // calling test, and it needs a void function, which is why the helpers that run Lua return
        // nothing.
        ASSERT_EQ(luaL_loadstring(g_lua.getLuaState(), code.c_str()), 0) << code;
        g_lua.safeCall(0, 0);
    }

    // Runs a Lua expression and leaves its value on the stack.
    static void pushLua(const std::string& expression)
    {
        ASSERT_EQ(luaL_loadstring(g_lua.getLuaState(), ("return " + expression).c_str()), 0) << expression;
        g_lua.safeCall(0, 1);
    }

    // Reads the value of the Lua expression into a copy of value with luavalue_cast, checking the stack.
    template <typename T> static T castLua(const std::string& expression, T value = T())
    {
        // The cast must leave the stack as it found it, so the height is noted after the
        // expression's value is pushed and compared before that value is popped.
        pushLua(expression);
        const int top = g_lua.getTop();
        const bool ok = luavalue_cast(-1, value);
        EXPECT_TRUE(ok) << expression;
        EXPECT_EQ(g_lua.getTop(), top);
        g_lua.pop(1);
        return value;
    }
};

// Only the exact combination 65535, 65535, 255 becomes nil. With floor 7 the same x and y give an
// ordinary table, and negative coordinates pass through unchanged.
TEST_F(LuaGameValues, PushesPositionsAndTheInvalidOneAsNil)
{
    struct Case {
        Position position;
        const char* expected;
    };
    const Case cases[] = {
        {Position(100, 200, 7), "x=100 y=200 z=7"},
        {Position(65535, 65535, 255), "nil"},
        {Position(65535, 65535, 7), "x=65535 y=65535 z=7"},
        {Position(-5, 0, -1), "x=-5 y=0 z=-1"},
    };
    for(const Case& c : cases)
        EXPECT_EQ(pushedText(c.position), c.expected) << c.position;
}

// A missing field or a text that is no number reads as 0, while '12' reads as 12. The floor keeps
// its low 16 bits as a signed value: 65536 + 9 becomes 9 and 65535 becomes -1.
TEST_F(LuaGameValues, ReadsPositionsKeepingTheLowBitsOfTheFloor)
{
    EXPECT_EQ(castLua<Position>("{x = 100, y = 200, z = 7}"), Position(100, 200, 7));
    EXPECT_EQ(castLua<Position>("{}"), Position(0, 0, 0));
    EXPECT_EQ(castLua<Position>("{x = '12', y = 'abc', z = 65536 + 9}"), Position(12, 0, 9));
    EXPECT_EQ(castLua<Position>("{z = 65535}"), Position(0, 0, -1));
}

TEST_F(LuaGameValues, RefusesPositionsAndOutfitsThatAreNoTable)
{
    for(const char* expression : {"nil", "'100 200 7'", "5", "true"}) {
        pushLua(expression);
        Position position;
        Outfit outfit;
        EXPECT_FALSE(luavalue_cast(-1, position)) << expression;
        EXPECT_FALSE(luavalue_cast(-1, outfit)) << expression;
        g_lua.pop(1);
    }
    g_lua.pushNil();
    // luavalue_cast reports a wrong type by returning false, while castValue throws. Only the
    // start of the message is compared, so text after the first line may vary.
    try {
        g_lua.castValue<Position>(-1);
        FAIL() << "a nil position was accepted";
    } catch(const LuaBadValueCastException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("LUA ERROR: attempt to cast a 'nil' lua value to 'Position'\n", 0), 0u)
            << e.what();
    }
    // The failed cast leaves the nil on the stack. A height of 1 also shows that the loop above
    // popped all its values.
    EXPECT_EQ(g_lua.getTop(), 1);
}

TEST_F(LuaGameValues, OutfitCarriesTheMountOnlyWithTheMountFeature)
{
    Outfit outfit;
    outfit.setId(130);
    outfit.setAuxId(4);
    outfit.setAddons(3);
    outfit.setHead(1);
    outfit.setBody(2);
    outfit.setLegs(3);
    outfit.setFeet(4);
    outfit.setMount(368);
    EXPECT_EQ(pushedText(outfit), "addons=3 auxType=4 body=2 feet=4 head=1 legs=3 type=130");
    // Without the feature the table's mount of 9 is ignored and the outfit keeps the 368 it
    // started with.
    EXPECT_EQ(castLua<Outfit>("{type = 1, mount = 9}", outfit).getMount(), 368);

    g_game.enableFeature(mountFeature);
    EXPECT_EQ(pushedText(outfit), "addons=3 auxType=4 body=2 feet=4 head=1 legs=3 mount=368 type=130");
    EXPECT_EQ(castLua<Outfit>("{type = 1, mount = 9}", outfit).getMount(), 9);
    // With the feature on, a missing mount is read as 0 and replaces the earlier 368.
    EXPECT_EQ(castLua<Outfit>("{type = 1}", outfit).getMount(), 0);
}

TEST_F(LuaGameValues, ReadsOutfitsWithColoursFollowingTheIndexes)
{
    // Filled beforehand to show what survives the cast: the category stays because the table does
    // not carry it, while the missing addons field resets 2 to 0.
    Outfit previous;
    previous.setCategory(ThingCategoryEffect);
    previous.setHead(50);
    previous.setAddons(2);
    const Outfit outfit =
        castLua<Outfit>("{type = 300, auxType = 7, head = 0, body = 80, legs = 132, feet = 200}", previous);
    EXPECT_EQ(outfit.getId(), 300);
    EXPECT_EQ(outfit.getAuxId(), 7);
    EXPECT_EQ(outfit.getAddons(), 0);
    EXPECT_EQ(outfit.getCategory(), ThingCategoryEffect);
    EXPECT_EQ(outfit.getHead(), 0);
    EXPECT_EQ(outfit.getHeadColor(), Outfit::getColor(0));
    EXPECT_EQ(outfit.getBodyColor(), Outfit::getColor(80));
    EXPECT_EQ(outfit.getLegsColor(), Outfit::getColor(132));
    // The index 200 is stored as given although its colour comes out as plain white.
    EXPECT_EQ(outfit.getFeet(), 200);
    EXPECT_EQ(outfit.getFeetColor(), Color::white);
}

TEST_F(LuaGameValues, MarketDataRoundTripsAndKeepsTheLowBits)
{
    MarketData data;
    data.name = "magic sword";
    data.category = -3;
    data.requiredLevel = 80;
    data.restrictVocation = 2;
    data.showAs = 3288;
    data.tradeAs = 3289;
    EXPECT_EQ(pushedText(data),
              "category=-3 name='magic sword' requiredLevel=80 restrictVocation=2 showAs=3288 tradeAs=3289");

    push_luavalue(data);
    const MarketData back = g_lua.castValue<MarketData>(-1);
    g_lua.pop(1);
    EXPECT_EQ(pushedText(back), pushedText(data));

    // These two fields keep 16 bits without a sign: 65536 + 5 leaves 5, and -1 becomes 65535.
    const MarketData wrapped = castLua<MarketData>("{requiredLevel = 65536 + 5, showAs = -1}");
    EXPECT_EQ(wrapped.requiredLevel, 5);
    EXPECT_EQ(wrapped.showAs, 65535);
    EXPECT_EQ(wrapped.name, "");
}

TEST_F(LuaGameValues, CompanionRecordsRoundTrip)
{
    // Each number differs from the others, so two swapped fields would show in the text. The price
    // is above 32 bits yet still exact as a double.
    CritMarket offer{1, 2, 3, 4, 5, 6, 7, 8, "10,11", 123456789012ull, 9, "seller", "ability"};
    EXPECT_EQ(pushedText(offer), "ability='ability' critball=3 critter=2 dateEnd=9 experience=5 id=1 level=4 "
                                 "lookTypes='10,11' price=123456789012 seller='seller' sex=6 tm1=7 tm2=8");
    push_luavalue(offer);
    const CritMarket offerBack = g_lua.castValue<CritMarket>(-1);
    g_lua.pop(1);
    EXPECT_EQ(pushedText(offerBack), pushedText(offer));

    PlayerCritter critter{1, 2, 3, 4, 5, 6, 7, 8, "10", 9, "ability"};
    EXPECT_EQ(pushedText(critter), "ability='ability' critball=3 critter=2 experience=5 id=1 level=4 "
                                   "location=9 lookTypes='10' sex=6 tm1=7 tm2=8");
    push_luavalue(critter);
    const PlayerCritter critterBack = g_lua.castValue<PlayerCritter>(-1);
    g_lua.pop(1);
    EXPECT_EQ(pushedText(critterBack), pushedText(critter));
}

TEST_F(LuaGameValues, CompanionPriceTravelsAsANumber)
{
    struct Case {
        const char* price;
        std::uint64_t expected;
    };
    // 2^53 + 1 has no exact double and rounds to 2^53. Fractions are cut off, a negative price
    // becomes 0 instead of wrapping to a huge unsigned number, and a nil price is the same as an
    // absent field.
    const Case cases[] = {
        {"2^53 + 1", 9007199254740992ull}, // beyond a double's integers
        {"12.9", 12},
        {"-5", 0},
        {"'77'", 77},
        {"nil", 0},
    };
    for(const Case& c : cases)
        EXPECT_EQ(castLua<CritMarket>(std::string("{price = ") + c.price + "}").price, c.expected) << c.price;
}

TEST_F(LuaGameValues, PushesItemMarketRecords)
{
    EXPECT_EQ(pushedText(MarketSellOffer{1, 3031, 100, 40, 5000000000ull, 1700000000, "Seller"}),
              "amount_sold=40 amount_total=100 date_limit=1700000000 id=1 itemid=3031 price=5000000000 "
              "seller='Seller'");
    EXPECT_EQ(pushedText(MarketBuyOffer{2, 3032, 10, 3, 7, 5, "Buyer"}),
              "amount_bought=3 amount_total=10 buyer='Buyer' date_limit=5 id=2 itemid=3032 price=7");
    EXPECT_EQ(pushedText(MarketPlayerGood{3031, 12}), "amount=12 itemid=3031");
    EXPECT_EQ(pushedText(MarketItem{3031, 420, "gold coin"}), "item_name='gold coin' itemid=3031 sprite=420");
}

// The cast accepts a table but copies nothing from it, so id stays 1 although the table says 9. A
// value that is no table is still refused.
TEST_F(LuaGameValues, ReadsItemMarketRecordsFromAnyTableWithoutChangingThem)
{
    const MarketSellOffer offer{1, 2, 3, 4, 5, 6, "kept"};
    const MarketSellOffer read = castLua<MarketSellOffer>("{id = 9, seller = 'other'}", offer);
    EXPECT_EQ(read.id, 1);
    EXPECT_EQ(read.seller, "kept");

    g_lua.pushInteger(5);
    MarketItem item;
    EXPECT_FALSE(luavalue_cast(-1, item));
    g_lua.pop(1);
}

TEST_F(LuaGameValues, BoundFunctionsTakeAndReturnGameValuesAsTables)
{
    Outfit worn;
    // The lambda holds worn by reference, so the function may be called only while this test's
    // local exists.
    g_lua.bindGlobalFunction("wear", [&worn](const Outfit& outfit, const Position& position) {
        worn = outfit;
        return Position(position.x + 1, position.y, position.z);
    });
    runLua("moved = wear({type = 140, body = 95}, {x = 10, y = 20, z = 7})");
    EXPECT_EQ(worn.getId(), 140);
    EXPECT_EQ(worn.getBodyColor(), Outfit::getColor(95));
    g_lua.getGlobal("moved");
    EXPECT_EQ(popTableText(), "x=11 y=20 z=7");

    // Adding 1 to x gives 65535, 65535, 255, the invalid position, so the returned value arrives
    // in Lua as nil.
    runLua("moved = wear({}, {x = 65534, y = 65535, z = 255})");
    g_lua.getGlobal("moved");
    EXPECT_EQ(popTableText(), "nil");

    // pcall catches the error inside Lua, and select(2, ...) skips its false result to leave just
    // the message.
    pushLua("select(2, pcall(wear, {}, 5))");
    EXPECT_NE(g_lua.popString().find("attempt to cast a 'number' lua value to 'Position'"), std::string::npos);
    EXPECT_EQ(g_lua.getTop(), 0);
}

TEST_F(LuaGameValues, MarketListsReachLuaHandlersAsArraysOfTables)
{
    // The handler stores its argument in a global because the list would otherwise be out of reach
    // once the call returns.
    runLua("g_game = {} function g_game.onReceiveItemsMarketSell(list) received = list end");
    const std::vector<MarketSellOffer> offers = {
        {1, 100, 5, 0, 10, 0, "a"}, {2, 101, 6, 1, 20, 0, "b"}, {3, 102, 7, 2, 30, 0, "c"}};
    g_lua.callGlobalField("g_game", "onReceiveItemsMarketSell", offers);
    EXPECT_EQ(g_lua.getTop(), 0);

    g_lua.getGlobal("received");
    EXPECT_EQ(lua_objlen(g_lua.getLuaState(), -1), 3u);
    std::vector<std::string> entries;
    // Lua arrays count from 1, so key 1 holds offers[0]. popTableText removes each entry, which
    // puts the list back on top for the next rawGeti.
    for(int key = 1; key <= 3; ++key) {
        g_lua.rawGeti(key);
        entries.push_back(popTableText());
    }
    g_lua.pop(1);
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "amount_sold=0 amount_total=5 date_limit=0 id=1 itemid=100 price=10 seller='a'",
                           "amount_sold=1 amount_total=6 date_limit=0 id=2 itemid=101 price=20 seller='b'",
                           "amount_sold=2 amount_total=7 date_limit=0 id=3 itemid=102 price=30 seller='c'",
                       }));
}

}
