/*
 * Checks the arithmetic of Rect, Point and Size, and their text forms. A Rect treats both corners
 * as inside, so its width is right - left + 1 and a zero size puts the right edge one before the
 * left. Containment, intersection and binding build on that rule, and the tables mix corner and
 * size constructors accordingly.
 */
#include <framework/util/rect.h>
#include <framework/util/stdext/cast.h>

#include <gtest/gtest.h>

namespace {

TEST(Rect, WidthCountsBothEdges)
{
    const Rect rect = stdext::safe_cast<Rect>(std::string("0 0 10 20"));
    EXPECT_EQ(rect.topLeft(), Point(0, 0));
    EXPECT_EQ(rect.bottomRight(), Point(9, 19));
    EXPECT_EQ(rect.size(), Size(10, 20));
    EXPECT_EQ(stdext::to_string(rect), "0 0 10 20");
    // The last point is 2 + 4 - 1 = 5 across and 3 + 5 - 1 = 7 down.
    EXPECT_EQ(Rect(Point(2, 3), Size(4, 5)), Rect(Point(2, 3), Point(5, 7)));
}

TEST(Rect, ZeroSizeIsNull)
{
    EXPECT_TRUE(Rect().isNull());
    EXPECT_TRUE(Rect(5, 6, 0, 0).isNull());
    EXPECT_FALSE(Rect(5, 6, 0, 0).isValid());
    // Both sides must be zero for null; one unit of height is enough to prevent it.
    EXPECT_FALSE(Rect(5, 6, 0, 1).isNull());
    EXPECT_TRUE(Rect(5, 6, 1, 1).isValid());
}

TEST(Rect, ContainsAndIntersectsIncludeEdges)
{
    const Rect rect(0, 0, 10, 10);
    EXPECT_TRUE(rect.contains(Point(9, 9)));
    EXPECT_FALSE(rect.contains(Point(10, 9)));
    EXPECT_FALSE(rect.contains(Point(-1, 0)));
    EXPECT_TRUE(rect.intersects(Rect(9, 9, 5, 5)));
    EXPECT_FALSE(rect.intersects(Rect(10, 0, 5, 5)));
    // A null rectangle touches nothing, even with its origin inside.
    EXPECT_FALSE(rect.intersects(Rect(2, 2, 0, 0)));
}

TEST(Rect, TranslateMovesBothCorners)
{
    Rect rect(1, 2, 3, 4);
    rect.translate(Point(10, -2));
    EXPECT_EQ(rect, Rect(11, 0, 3, 4));
}

struct BindCase {
    Rect rect;
    Rect bounds;
    Rect expected;
};

TEST(Rect, BindMovesInsideBoundsKeepingSize)
{
    // In the third row 90..109 is ten past 99 and moves to 80..99, while 95..104 moves up five to
    // 90..99. A null rectangle or null bounds, as in the last two rows, leave the rectangle
    // unchanged.
    const BindCase cases[] = {
        {Rect(Point(5, 5), Point(14, 14)), Rect(Point(0, 0), Point(9, 9)), Rect(Point(0, 0), Point(9, 9))},
        {Rect(Point(-3, 2), Point(6, 11)), Rect(Point(0, 0), Point(99, 99)), Rect(Point(0, 2), Point(9, 11))},
        {Rect(Point(90, 95), Point(109, 104)), Rect(Point(0, 0), Point(99, 99)), Rect(Point(80, 90), Point(99, 99))},
        // Larger than the bounds: aligned with the left and top edges.
        {Rect(0, 0, 30, 30), Rect(10, 10, 20, 20), Rect(10, 10, 30, 30)},
        {Rect(3, 3, 0, 0), Rect(0, 0, 1, 1), Rect(3, 3, 0, 0)},
        {Rect(3, 3, 5, 5), Rect(0, 0, 0, 0), Rect(3, 3, 5, 5)},
    };
    for(const auto& c : cases) {
        Rect rect = c.rect;
        rect.bind(c.bounds);
        EXPECT_EQ(rect, c.expected) << c.rect << " into " << c.bounds;
    }
}

TEST(Point, TextNeedsBothNumbersAndNothingAfter)
{
    Point point;
    EXPECT_TRUE(stdext::cast(std::string(" 10 20"), point));
    EXPECT_EQ(point, Point(10, 20));
    EXPECT_FALSE(stdext::cast(std::string("10 20 "), point));
    EXPECT_FALSE(stdext::cast(std::string("10"), point));
    EXPECT_EQ(stdext::to_string(Point(-1, 2)), "-1 2");
    EXPECT_EQ(stdext::to_string(Size(3, 4)), "3 4");
}

TEST(Point, FailedReadLeavesValueUnchanged)
{
    Point point(7, 8);
    // The 1 is read before x fails, yet it must not reach the point.
    std::istringstream in("1 x");
    in >> point;
    EXPECT_TRUE(in.fail());
    EXPECT_EQ(point, Point(7, 8));
}

TEST(Point, ArithmeticIsComponentWise)
{
    EXPECT_EQ(Point(1, 2) + Point(10, 20), Point(11, 22));
    EXPECT_EQ(Point(1, 2) - Point(10, 20), Point(-9, -18));
    EXPECT_EQ(Point(3, 4) * 2, Point(6, 8));
    EXPECT_EQ(Size(6, 8) / 2, Size(3, 4));
    Size size(1, 1);
    size += Size(2, 3);
    EXPECT_EQ(size, Size(3, 4));
}

}
