/*
 * Drives the sparkline widget from Lua and compares its getters as text, to pin down its limits on
 * samples and line width and how its range settings affect one another.
 */
#include "uitest.h"

namespace {

using UISparklineTest = UITest;

TEST_F(UISparklineTest, SamplesAreBoundedAndNonFiniteOnesDropped)
{
    // Of 70 samples the default limit of 60 keeps 11 to 70. A limit of 1 is raised to 2, leaving
    // 69 and 70, and 10000 is lowered to 4096. An emptied graph reports 0 throughout.
    run(R"(
        s = UISparkline.create()
        for i = 1, 70 do s:pushSample(i) end
        note(s:getSampleCount() .. ' ' .. s:getMinSample() .. ' ' .. s:getCurrentValue())
        s:pushSample(0/0); s:pushSample(1/0); s:pushSample(-1/0)
        note(s:getSampleCount() .. ' ' .. s:getCurrentValue())
        s:setMaxSamples(1)
        note(s:getMaxSamples() .. ' ' .. s:getSampleCount() .. ' ' .. s:getMinSample() .. ' ' .. s:getMaxSample())
        s:setMaxSamples(10000)
        note(s:getMaxSamples())
        s:clearSamples()
        note(s:getSampleCount() .. ' ' .. s:getCurrentValue() .. ' ' .. s:getMinSample())
    )");
    EXPECT_EQ(events(), "60 11 70 60 70 2 2 69 70 4096 0 0 0");
}

TEST_F(UISparklineTest, BoundsTurnTheAutomaticRangeOffAndStyleKeysActInOrder)
{
    // Widths are held between 1 and 4. Going back to the automatic range keeps the minimum of 2
    // that was set by hand.
    run(R"(
        s = UISparkline.create()
        s:setLineWidth(0); note(s:getLineWidth())
        s:setLineWidth(9); note(s:getLineWidth())
        s:setMinValue(2)
        note(tostring(s:isAutoRange()))
        s:setAutoRange(true)
        note(tostring(s:isAutoRange()) .. ' ' .. s:getMinValue())
        s:setLineColorRGBA(255, 0, 51, 255)
        local c = s:getLineColor()
        note(c.r .. ',' .. c.g .. ',' .. c.b)
    )");
    // max-value turns the automatic range off and auto-range, coming after it, turns it on again;
    // swapped, the range would stay fixed at 5.
    global("s")->applyStyle(styleNode("S\n  max-value: 5\n  auto-range: true\n  max-samples: 3\n  line-width: 3\n"));
    run(R"(
        note(tostring(s:isAutoRange()) .. ' ' .. s:getMaxValue() .. ' ' .. s:getMaxSamples() .. ' ' .. s:getLineWidth())
    )");
    EXPECT_EQ(events(), "1 4 false true 2 255,0,51 true 5 3 3");
}

}
