/*
 * Checks how an item's count picks its stack patterns, how protocol version and id affect subtype
 * and validity, and how animated texts recognise and add up numbers. The item and merge cases run
 * on the world fixture, while number parsing needs none.
 */
#include "worldtest.h"

#include <client/world/animatedtext.h>

namespace {

using ItemTest = WorldTest;

TEST_F(ItemTest, StackPatternsFollowTheCount)
{
    // Count 4 gives x 3 in row 0, 7 already falls in row 1, and 0 answers like 1 rather than
    // giving -1.
    const struct {
        int count, x, y;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {4, 3, 0}, {7, 0, 1}, {10, 1, 1}, {30, 2, 1}, {100, 3, 1}};
    for(const auto& c : cases) {
        const ItemPtr coins = item(Stackable);
        coins->setCount(c.count);
        int x = 9, y = 9, z = 9;
        coins->calculatePatterns(x, y, z);
        EXPECT_EQ(x, c.x) << c.count;
        EXPECT_EQ(y, c.y) << c.count;
        EXPECT_EQ(z, 9) << c.count;
    }
    // Items no rule applies to keep what the caller passed.
    int x = 5, y = 6, z = 7;
    item(Common)->calculatePatterns(x, y, z);
    EXPECT_EQ(std::tuple(x, y, z), std::tuple(5, 6, 7));
}

TEST_F(ItemTest, SubtypesAndValidity)
{
    const ItemPtr plain = item(Common);
    // The version is set after the item exists, so the default subtype must follow the setting at
    // call time.
    g_protocolSettings.setProtocolVersion(860);
    EXPECT_EQ(plain->getSubType(), 1);
    g_protocolSettings.setProtocolVersion(1098);
    EXPECT_EQ(plain->getSubType(), 0);
    EXPECT_TRUE(plain->isValid());
    EXPECT_FALSE(item(0)->isValid());
    EXPECT_FALSE(item(LastTestItem + 1)->isValid());
    EXPECT_TRUE(plain->isMoveable());
    EXPECT_FALSE(item(FixedItem)->isMoveable());
}

TEST(AnimatedTextNumbers, NumbersAndNumericTextsAreToldApart)
{
    // 2147483648 is one above the int maximum: it counts as numeric yet not as a number, and its
    // value is 0.
    const struct {
        std::string text;
        bool number;
        int value;
        bool numeric;
    } cases[] = {
        {"123", true, 123, true},         {"-45", true, -45, true}, {"2147483648", false, 0, true},
        {"1,000 %", false, 0, true},      {"abc", false, 0, false}, {"", false, 0, false},
        {"-", false, 0, false},           {"+5", false, 0, true},   {"-2147483647", true, -2147483647, true},
        {"000000000001", false, 0, true},
    };
    for(const auto& c : cases) {
        AnimatedText text;
        text.setText(c.text);
        EXPECT_EQ(text.isNumber(), c.number) << c.text;
        EXPECT_EQ(text.getNumber(), c.value) << c.text;
        EXPECT_EQ(text.isNumeric(), c.numeric) << c.text;
    }
}

TEST_F(ItemTest, FloatingNumbersMergeOnlyWhenAlike)
{
    const auto number = [](const std::string& value, int color) {
        AnimatedTextPtr text(new AnimatedText);
        text->setText(value);
        text->setColor(color);
        return text;
    };
    const AnimatedTextPtr base = number("15", 30);
    // The refused merges come first, so 35 from 15 and 20 also shows that they left the text
    // alone.
    EXPECT_FALSE(base->merge(number("20", 31)));
    EXPECT_FALSE(base->merge(number("miss", 30)));
    EXPECT_TRUE(base->merge(number("20", 30)));
    EXPECT_EQ(base->getText(), "35");
    advance(401);
    // The same colour no longer helps once advance has run: merging also depends on the elapsed
    // time.
    EXPECT_FALSE(base->merge(number("1", 30)));
    EXPECT_FALSE(number("miss", 30)->merge(number("1", 30)));
}

}
