/*
 * Drives widget text, image and geometry accessors from Lua and compares the notes the scripts
 * leave, joined by spaces, with one expected string.
 */
#include "uitest.h"

namespace {

using UIWidgetTextTest = UITest;

TEST_F(UIWidgetTextTest, TextChangesReachLuaOnceAndUpperCaseStaysUpperCase)
{
    run(R"(
        w = UIWidget.create()
        w.onTextChange = function(self, text, old) note(old .. '>' .. text) end
        w:setText('abc')
        w:setText('abc')
        w:applyStyle({['text-only-upper-case'] = true})
        w:setText('ABC')
        w:setText('def')
        w:clearText()
    )");
    // Setting the same text again is silent. The upper-case flag converts the current text at
    // once, so the later 'ABC' changes nothing, and 'def' is stored and reported as DEF.
    EXPECT_EQ(events(), ">abc abc>ABC ABC>DEF DEF>");
}

TEST_F(UIWidgetTextTest, TextAndImageAccessorsReadWhatWasSet)
{
    run(R"(
        w = UIWidget.create()
        w:setBackgroundRect({x = 0, y = 0, width = 10, height = 10})
        w:setBackgroundOffsetY(5)
        w:setIconOffset({x = 3, y = 4})
        w:setOpacity(1.5)
        local r = w:getBackgroundRect()
        note(r.x .. ',' .. r.y .. ',' .. r.width .. ',' .. r.height)
        local o = w:getIconOffset()
        note(o.x .. ',' .. o.y)
        note(w:getOpacity())
        w:setOpacity(-1)
        note(w:getOpacity())
        note(w:getImageTextureWidth())
        w:setImageOffset({x = 2, y = 3})
        w:setImageSize({width = 4, height = 5})
        local i = w:getImageRect()
        note(i.x .. ',' .. i.y .. ',' .. i.width .. ',' .. i.height)
        w:setTextOffset({x = 6, y = 7})
        note(w:getTextOffset().x .. ',' .. w:getTextOffset().y)
        w:setImageSmooth(true)
        note(tostring(w:isImageSmooth()))
    )");
    // Moving the background down by 5 leaves 5 of its 10 rows. Opacity is held between 0 and 1, so
    // 1.5 reads 1 and -1 reads 0.
    EXPECT_EQ(events(), "0,5,10,5 0,0 1 0 0 2,3,4,5 6,7 true");
}

}
