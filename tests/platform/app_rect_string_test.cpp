// BRect (inclusive edges, validity, intersection) and BString basics.

#include <interface/Rect.h>
#include <kernel/OS.h>
#include <support/String.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Every ordered comparison with NaN is false, so a validity check that only rejects right < left
// would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RectTest, EdgesAreInclusive)
{
    const BRect r(0, 0, 9, 4);
    EXPECT_TRUE(r.IsValid());
    EXPECT_EQ(r.Width(), 9);
    EXPECT_EQ(r.Height(), 4);
    EXPECT_EQ(r.IntegerWidth(), 9);   // 10 pixels across
    EXPECT_EQ(r.IntegerHeight(), 4);  // 5 pixels down
    EXPECT_TRUE(r.Contains(BPoint(9, 4)));
    // The last column is 9 and the right edge is exactly 9, so a point between 9 and 10 is already
    // outside.
    EXPECT_FALSE(r.Contains(BPoint(9.5f, 4)));
    EXPECT_TRUE(BRect(3, 3, 3, 3).IsValid());  // a single pixel
    EXPECT_EQ(r.LeftTop(), BPoint(0, 0));
    EXPECT_EQ(r.RightBottom(), BPoint(9, 4));
}

TEST(RectTest, EmptyInvertedAndNaNAreInvalid)
{
    EXPECT_FALSE(BRect().IsValid());
    EXPECT_FALSE(BRect(5, 0, 4, 9).IsValid());
    EXPECT_FALSE(BRect(0, 5, 9, 4).IsValid());
    // Puts NaN in one edge at a time, so that a check which leaves out any of the four fails.
    for (int edge = 0; edge < 4; ++edge) {
        float e[4] = {0, 0, 9, 9};
        e[edge] = kNaN;
        EXPECT_FALSE(BRect(e[0], e[1], e[2], e[3]).IsValid()) << "edge " << edge;
    }
}

// One row of the intersection table; name labels the failure message.
struct IntersectCase {
    const char* name;
    BRect a, b;
    bool valid;
    BRect expected;  // checked when valid
};

TEST(RectTest, IntersectionTable)
{
    // Edges are inclusive, so 0..9 and 9..19 share column 9, while 0..9 and 10..19 only touch. NaN
    // is tried on either side because std::max and std::min return their first argument when the
    // comparison is false, so one order can drop the NaN and yield a rectangle that looks valid.
    const IntersectCase cases[] = {
        {"overlap", BRect(0, 0, 9, 9), BRect(5, 3, 20, 7), true, BRect(5, 3, 9, 7)},
        {"inside", BRect(0, 0, 99, 99), BRect(10, 10, 20, 20), true, BRect(10, 10, 20, 20)},
        {"sharing one column", BRect(0, 0, 9, 9), BRect(9, 0, 19, 9), true, BRect(9, 0, 9, 9)},
        {"disjoint", BRect(0, 0, 9, 9), BRect(10, 0, 19, 9), false, {}},
        {"disjoint below", BRect(0, 0, 9, 9), BRect(0, 20, 9, 29), false, {}},
        {"with empty", BRect(0, 0, 9, 9), BRect(), false, {}},
        {"with inverted", BRect(0, 0, 9, 9), BRect(8, 8, 2, 2), false, {}},
        {"nan left second", BRect(0, 0, 9, 9), BRect(kNaN, 0, 9, 9), false, {}},
        {"nan right second", BRect(0, 0, 9, 9), BRect(0, 0, kNaN, 9), false, {}},
        {"nan everywhere second", BRect(0, 0, 9, 9), BRect(kNaN, kNaN, kNaN, kNaN), false, {}},
        {"nan first", BRect(kNaN, kNaN, kNaN, kNaN), BRect(0, 0, 9, 9), false, {}},
    };
    for (const IntersectCase& c : cases) {
        const BRect r = c.a & c.b;
        EXPECT_EQ(r.IsValid(), c.valid) << c.name;
        EXPECT_EQ(c.a.Intersects(c.b), c.valid) << c.name;
        if (c.valid) {
            EXPECT_EQ(r, c.expected) << c.name;
        }
        // Commutative, including for the empty results.
        EXPECT_EQ((c.b & c.a).IsValid(), c.valid) << c.name;
    }
}

TEST(RectTest, UnionSkipsEmptyRectangles)
{
    // The union spans the gap between the two. In the next two lines the invalid operand adds
    // nothing, whichever side it is on.
    EXPECT_EQ(BRect(0, 0, 1, 1) | BRect(5, 5, 6, 6), BRect(0, 0, 6, 6));
    EXPECT_EQ(BRect() | BRect(5, 5, 6, 6), BRect(5, 5, 6, 6));
    EXPECT_EQ(BRect(5, 5, 6, 6) | BRect(kNaN, 0, 1, 1), BRect(5, 5, 6, 6));
}

TEST(RectTest, InsetAndOffset)
{
    BRect r(0, 0, 9, 9);
    // Each edge moves inward: left 0 + 2, top 0 + 3, right 9 - 2, bottom 9 - 3.
    r.InsetBy(2, 3);
    EXPECT_EQ(r, BRect(2, 3, 7, 6));
    r.InsetBy(-2, -3);  // negative grows
    EXPECT_EQ(r, BRect(0, 0, 9, 9));
    r.InsetBy(5, 0);  // past the middle: inverted, so empty
    EXPECT_FALSE(r.IsValid());

    BRect s(1, 2, 3, 4);
    s.OffsetBy(10, -2);
    EXPECT_EQ(s, BRect(11, 0, 13, 2));
    // OffsetTo moves the left top corner to the point and keeps the size, here 2 by 2.
    s.OffsetTo(0, 0);
    EXPECT_EQ(s, BRect(0, 0, 2, 2));
    EXPECT_EQ(s.OffsetByCopy(1, 1), BRect(1, 1, 3, 3));
    EXPECT_EQ(s, BRect(0, 0, 2, 2));  // the copy forms leave it alone
    EXPECT_EQ(s.InsetByCopy(1, 1), BRect(1, 1, 1, 1));
}

TEST(StringTest, Basics)
{
    BString s;
    EXPECT_STREQ(s.String(), "");
    // Null is taken as the empty string, and an empty string compares equal to null.
    s.SetTo(nullptr);
    EXPECT_STREQ(s.String(), "");
    EXPECT_TRUE(s == nullptr);

    s.SetTo("abcdef", 3);
    EXPECT_EQ(s.Std(), "abc");
    s.SetTo("ab", 10);  // a length past the terminator stops at it
    EXPECT_EQ(s.Std(), "ab");
    // The number is appended as decimal text, so "ab" grows to the 8 bytes of "abcd-12!".
    s << "cd" << int32(-12);
    s += '!';
    EXPECT_EQ(s.Std(), "abcd-12!");
    EXPECT_EQ(s.Length(), 8);
    EXPECT_EQ(s.ByteAt(0), 'a');
    EXPECT_EQ(s.ByteAt(8), 0);
    EXPECT_EQ(s.ByteAt(-1), 0);
    // Takes out "bc". The next call asks for 100 bytes from offset 4 but only "2!" is there, and
    // the one after starts past the end and changes nothing.
    s.Remove(1, 2);
    EXPECT_EQ(s.Std(), "ad-12!");
    s.Remove(4, 100);
    EXPECT_EQ(s.Std(), "ad-1");
    s.Remove(10, 1);
    s.Truncate(2);
    EXPECT_EQ(s.Std(), "ad");
    s.Truncate(-5);
    EXPECT_TRUE(s.IsEmpty());

    s.SetToFormat("%s %d %.2f", "x", 42, 0.5);
    EXPECT_EQ(s.Std(), "x 42 0.50");
    // With the two brackets the result is 5002 bytes, so the formatted text must not be cut to a
    // small fixed buffer.
    const std::string longer(5000, 'q');
    s.SetToFormat("<%s>", longer.c_str());
    EXPECT_EQ(s.Length(), 5002);

    // Changing the copy must leave the original's length alone.
    BString copy = s;
    copy.Append("tail");
    EXPECT_EQ(s.Length(), 5002);
}

TEST(ClockTest, SystemTimeNeverGoesBack)
{
    bigtime_t last = system_time();
    EXPECT_GT(last, 0);
    for (int i = 0; i < 1000; ++i) {
        const bigtime_t now = system_time();
        // Two readings may fall in the same microsecond, so equal values are allowed.
        EXPECT_GE(now, last);
        last = now;
    }
    snooze(-5);  // returns at once
    snooze(1);
    EXPECT_GT(system_time(), 0);
}

} // namespace
