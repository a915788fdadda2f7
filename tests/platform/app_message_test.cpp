// BMessage: typed fields, several values per name, copies, nesting, the byte
// form and the readable dump.

#include <app/Message.h>
#include <testing/MessageBytes.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Taking a reference to an array of five characters means only a four-character literal plus its
// terminator compiles; a shorter or longer literal is rejected at build time. The first character
// lands in the top byte, so "test" becomes 0x74657374.
constexpr uint32 Code(const char (&s)[5])
{
    return B_FOURCC(s[0], s[1], s[2], s[3]);
}

// One row per field type: how to add, find and replace it, and two values
// that differ from each other and from a value-initialised one.
struct Int8Row {
    using T = int8;
    static constexpr type_code kType = B_INT8_TYPE;
    // Both values fit the signed range of -128 to 127, and one is negative so that a lost sign
    // would show.
    static T A() { return -7; }
    static T B() { return 120; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddInt8(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindInt8(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceInt8(n, v); }
};
struct Int16Row {
    using T = int16;
    static constexpr type_code kType = B_INT16_TYPE;
    // Needs both bytes and the sign; squeezing it through eight bits would change the value.
    static T A() { return -30000; }
    static T B() { return 4242; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddInt16(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindInt16(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceInt16(n, v); }
};
struct Int32Row {
    using T = int32;
    static constexpr type_code kType = B_INT32_TYPE;
    // The lowest value an int32 can hold, so the sign bit alone is set.
    static T A() { return INT32_MIN; }
    // Four different bytes, so losing, repeating or swapping one changes the number.
    static T B() { return 0x12345678; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddInt32(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindInt32(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceInt32(n, v); }
};
struct Int64Row {
    using T = int64;
    static constexpr type_code kType = B_INT64_TYPE;
    // Cut down to 32 bits, INT64_MIN + 1 would read 1 and 1 << 40 would read 0, so neither value
    // survives a narrowing anywhere on the way.
    static T A() { return INT64_MIN + 1; }
    static T B() { return int64(1) << 40; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddInt64(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindInt64(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceInt64(n, v); }
};
struct BoolRow {
    using T = bool;
    static constexpr type_code kType = B_BOOL_TYPE;
    static T A() { return true; }
    // A value-initialised bool is false as well. In the order test, out already holds true from
    // index 0 when this value is read, so the check still depends on Find writing to it.
    static T B() { return false; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddBool(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindBool(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceBool(n, v); }
};
struct FloatRow {
    using T = float;
    static constexpr type_code kType = B_FLOAT_TYPE;
    // Floats are compared exactly, which works because they are only stored and read back, with no
    // arithmetic between.
    static T A() { return 0.0825f; }
    static T B() { return -1e30f; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddFloat(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindFloat(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceFloat(n, v); }
};
struct DoubleRow {
    using T = double;
    static constexpr type_code kType = B_DOUBLE_TYPE;
    // A third has no exact binary form, so passing it through a float would lose digits; -2.5e300
    // lies outside the float range altogether.
    static T A() { return 1.0 / 3.0; }
    static T B() { return -2.5e300; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddDouble(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindDouble(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceDouble(n, v); }
};
struct StringRow {
    using T = std::string;
    static constexpr type_code kType = B_STRING_TYPE;
    static T A() { return "Generating nubrel"; }
    // An empty string has to count as a value of its own, with its own index, and not as an absent
    // one.
    static T B() { return ""; }
    static status_t Add(BMessage& m, const char* n, const T& v) { return m.AddString(n, v.c_str()); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v)
    {
        // FindString yields a character pointer, not a std::string, so the text is copied into *v
        // here. The copy happens only on B_OK: on failure s may still be null, and the tests
        // expect *v to be unchanged.
        const char* s = nullptr;
        status_t st = m.FindString(n, i, &s);
        if (st == B_OK)
            *v = s;
        return st;
    }
    static status_t Replace(BMessage& m, const char* n, const T& v) { return m.ReplaceString(n, v.c_str()); }
};
struct RectRow {
    using T = BRect;
    static constexpr type_code kType = B_RECT_TYPE;
    static T A() { return BRect(3, 2, 40.5f, 17); }
    static T B() { return BRect(); }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddRect(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindRect(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplaceRect(n, v); }
};
struct PointRow {
    using T = BPoint;
    static constexpr type_code kType = B_POINT_TYPE;
    static T A() { return BPoint(-1.5f, 8); }
    static T B() { return BPoint(1e6f, 0.25f); }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddPoint(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindPoint(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplacePoint(n, v); }
};
// Two elements of one array give two distinct, valid addresses. Only the addresses are compared;
// the ints are never read. Reading a pointer back from the byte form makes sense here because it
// happens in the same process.
int gPointee[2];
struct PointerRow {
    using T = void*;
    static constexpr type_code kType = B_POINTER_TYPE;
    static T A() { return &gPointee[0]; }
    static T B() { return &gPointee[1]; }
    static status_t Add(BMessage& m, const char* n, T v) { return m.AddPointer(n, v); }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v) { return m.FindPointer(n, i, v); }
    static status_t Replace(BMessage& m, const char* n, T v) { return m.ReplacePointer(n, v); }
};
// Raw bytes under a type code of the caller's choosing.
struct RawRow {
    using T = std::string;
    static constexpr type_code kType = B_FOURCC('N', 'B', 'R', 'L');
    // The length is given explicitly because the first byte is zero and a plain literal would end
    // there. The seven bytes are 00, 01, ff, a space and "raw"; the space also ends the \xff
    // escape.
    static T A() { return std::string("\x00\x01\xff raw", 7); }
    // 300 bytes do not fit a one-byte length, and the size differs from the seven bytes of A, so
    // one field holds values of unequal length.
    static T B() { return std::string(300, 'z'); }
    static status_t Add(BMessage& m, const char* n, const T& v)
    {
        return m.AddData(n, kType, v.data(), ssize_t(v.size()));
    }
    static status_t Find(const BMessage& m, const char* n, int32 i, T* v)
    {
        // FindData hands back a pointer and a size, which are copied into *v only on B_OK. The
        // starting size of -1 would turn into a huge size_t if it were used after a failure.
        const void* data = nullptr;
        ssize_t size = -1;
        status_t st = m.FindData(n, kType, i, &data, &size);
        if (st == B_OK)
            v->assign(static_cast<const char*>(data), size_t(size));
        return st;
    }
    static status_t Replace(BMessage& m, const char* n, const T& v)
    {
        return m.ReplaceData(n, kType, v.data(), ssize_t(v.size()));
    }
};

// Holds no state. The row type passed as the parameter supplies everything that differs between
// field types, so a new type needs a row and an entry in Rows, and the test bodies stay as they
// are.
template <typename Row> class MessageFieldTest : public ::testing::Test {};
using Rows = ::testing::Types<Int8Row, Int16Row, Int32Row, Int64Row, BoolRow, FloatRow, DoubleRow,
                              StringRow, RectRow, PointRow, PointerRow, RawRow>;
TYPED_TEST_SUITE(MessageFieldTest, Rows);

// Adds A then B under one name, reads both back by index, then replaces without an index, which
// addresses value 0.
TYPED_TEST(MessageFieldTest, ValuesKeepTheirOrderAndReplaceChangesOnlyTheFirst)
{
    using Row = TypeParam;
    BMessage m(Code("test"));
    ASSERT_EQ(Row::Add(m, "v", Row::A()), B_OK);
    ASSERT_EQ(Row::Add(m, "v", Row::B()), B_OK);

    type_code type = 0;
    int32 count = 0;
    ASSERT_EQ(m.GetInfo("v", &type, &count), B_OK);
    EXPECT_EQ(type, Row::kType);
    EXPECT_EQ(count, 2);
    // With two values the last index is 1, so 2 is the first one that must be reported as absent.
    EXPECT_TRUE(m.HasData("v", Row::kType, 1));
    EXPECT_FALSE(m.HasData("v", Row::kType, 2));

    typename Row::T out{};
    ASSERT_EQ(Row::Find(m, "v", 0, &out), B_OK);
    EXPECT_EQ(out, Row::A());
    ASSERT_EQ(Row::Find(m, "v", 1, &out), B_OK);
    EXPECT_EQ(out, Row::B());

    // B now stands at index 0 too. The count checked below must still be 2, which shows that
    // Replace overwrote a value and did not append a third.
    ASSERT_EQ(Row::Replace(m, "v", Row::B()), B_OK);
    ASSERT_EQ(Row::Find(m, "v", 0, &out), B_OK);
    EXPECT_EQ(out, Row::B());
    ASSERT_EQ(m.GetInfo("v", &type, &count), B_OK);
    EXPECT_EQ(count, 2);
}

// Each failing lookup is followed by a look at out, so a Find that writes first and checks later
// is caught at the call that did it.
TYPED_TEST(MessageFieldTest, FailedFindLeavesTheOutValueAlone)
{
    using Row = TypeParam;
    BMessage m;
    ASSERT_EQ(Row::Add(m, "v", Row::A()), B_OK);
    // A field of another type under a second name.
    if (Row::kType == B_INT32_TYPE)
        ASSERT_EQ(m.AddFloat("other", 1.0f), B_OK);
    else
        ASSERT_EQ(m.AddInt32("other", 1), B_OK);

    // The only value stored under "v" is A, so starting from B makes a stray write of the stored
    // value visible.
    const typename Row::T sentinel = Row::B();
    typename Row::T out = sentinel;
    EXPECT_NE(Row::Find(m, "missing", 0, &out), B_OK);
    EXPECT_EQ(out, sentinel);
    EXPECT_NE(Row::Find(m, "v", 1, &out), B_OK);  // index past the end
    EXPECT_EQ(out, sentinel);
    EXPECT_NE(Row::Find(m, "v", -1, &out), B_OK);
    EXPECT_EQ(out, sentinel);
    EXPECT_NE(Row::Find(m, "other", 0, &out), B_OK);  // wrong type
    EXPECT_EQ(out, sentinel);
    // A null name must come back as an error status, not be dereferenced.
    EXPECT_NE(Row::Find(m, nullptr, 0, &out), B_OK);
    EXPECT_EQ(out, sentinel);

    // Replace never creates a field, nor changes its type.
    EXPECT_NE(Row::Replace(m, "missing", Row::B()), B_OK);
    EXPECT_FALSE(m.HasData("missing"));
    EXPECT_NE(Row::Replace(m, "other", Row::B()), B_OK);
    // Adding a value of another type to an existing name is refused.
    EXPECT_EQ(Row::Add(m, "other", Row::A()), B_BAD_TYPE);
    type_code type = 0;
    int32 count = 0;
    // After the refused Replace and the refused Add, the field must still have its first type and
    // its single value.
    ASSERT_EQ(m.GetInfo("other", &type, &count), B_OK);
    EXPECT_NE(type, Row::kType);
    EXPECT_EQ(count, 1);
}

// Chains both operations: the message goes to bytes, back into a second message, and that one is
// copied before reading. A value lost in either step fails here.
TYPED_TEST(MessageFieldTest, SurvivesFlattenAndCopy)
{
    using Row = TypeParam;
    BMessage m(Code("flat"));
    ASSERT_EQ(Row::Add(m, "v", Row::A()), B_OK);
    ASSERT_EQ(Row::Add(m, "v", Row::B()), B_OK);
    const std::vector<uint8> bytes = m.Flatten();

    BMessage back;
    ASSERT_EQ(back.Unflatten(bytes.data(), bytes.size()), B_OK);
    EXPECT_EQ(back.what, Code("flat"));
    BMessage copy(back);
    typename Row::T out{};
    // Index 1 is read before index 0, so lookups must not depend on being made in order.
    ASSERT_EQ(Row::Find(copy, "v", 1, &out), B_OK);
    EXPECT_EQ(out, Row::B());
    ASSERT_EQ(Row::Find(copy, "v", 0, &out), B_OK);
    EXPECT_EQ(out, Row::A());
}

TEST(MessageTest, TypeCodesAreFourCharactersFirstInTheTopByte)
{
    // 'R' is 0x52, 'E' 0x45, 'C' 0x43 and 'T' 0x54. Writing the numbers out, without Code, pins
    // the byte order itself, which a comparison through the same macro could not do.
    EXPECT_EQ(B_RECT_TYPE, 0x52454354u);
    EXPECT_EQ(B_POINTER_TYPE, 0x504E5452u);
    EXPECT_EQ(B_INT32_TYPE, 0x4C4F4E47u);
    EXPECT_EQ(B_RGB_COLOR_TYPE, 0x52474243u);
    EXPECT_EQ(B_BOOL_TYPE, Code("BOOL"));
    EXPECT_EQ(B_MESSAGE_TYPE, Code("MSGG"));
    // The constant has its top bit set and does not fit a positive 32-bit signed value, so it is
    // cast to status_t before comparing; error codes of this kind are negative.
    EXPECT_EQ(B_CANCELED, status_t(0x8000000C));
    EXPECT_EQ(B_NOT_ALLOWED, status_t(0x8000000F));
}

// Callers may test the pointer in place of the status, which works only if a failed find leaves
// their null alone.
TEST(MessageTest, FindPointerOfAMissingKeyLeavesNull)
{
    BMessage m;
    void* p = nullptr;
    EXPECT_NE(m.FindPointer("cancel_queue", &p), B_OK);
    EXPECT_EQ(p, nullptr);
}

TEST(MessageTest, FindDataPointsIntoTheMessage)
{
    BMessage m;
    const rgb_color red = make_color(255, 0, 0, 128);
    ASSERT_EQ(m.AddColor("c", red), B_OK);
    ASSERT_EQ(m.AddInt32("n", 1), B_OK);

    const void* data = nullptr;
    ssize_t size = 0;
    ASSERT_EQ(m.FindData("c", B_RGB_COLOR_TYPE, &data, &size), B_OK);
    // Must stop the test on failure, because the comparison below reads four bytes. They are red,
    // green, blue and alpha, with alpha 128 giving 0x80.
    ASSERT_EQ(size, 4);
    EXPECT_EQ(std::memcmp(data, "\xff\x00\x00\x80", 4), 0);
    // The same bytes again: the message hands out its own storage, not a copy.
    const void* again = nullptr;
    // B_ANY_TYPE skips the type check, and a null size pointer is accepted when the caller does
    // not need the length.
    ASSERT_EQ(m.FindData("c", B_ANY_TYPE, &again, nullptr), B_OK);
    EXPECT_EQ(again, data);
    // Adding to another field does not move this one.
    for (int i = 0; i < 100; ++i)
        m.AddInt32("n", i);
    // The pointer is fetched afresh after the hundred additions, and the comparison is on the
    // bytes it leads to.
    ASSERT_EQ(m.FindData("c", B_RGB_COLOR_TYPE, &again, nullptr), B_OK);
    EXPECT_EQ(std::memcmp(again, "\xff\x00\x00\x80", 4), 0);

    // The two failures are told apart: a known name with another type gives B_BAD_TYPE, an unknown
    // name gives B_NAME_NOT_FOUND even when any type would do.
    EXPECT_EQ(m.FindData("c", B_INT32_TYPE, &again, &size), B_BAD_TYPE);
    EXPECT_EQ(m.FindData("nothing", B_ANY_TYPE, &again, &size), B_NAME_NOT_FOUND);
}

TEST(MessageTest, ABoolStoredAsAnyNonZeroByteReadsTrue)
{
    // Raw data or a byte form from elsewhere may hold any byte value.
    BMessage m;
    const uint8 two = 2;
    // AddBool takes a bool and could not store a 2, so the byte goes in through AddData. Both
    // FindBool and the dump must treat it as true.
    ASSERT_EQ(m.AddData("b", B_BOOL_TYPE, &two, 1), B_OK);
    bool out = false;
    ASSERT_EQ(m.FindBool("b", &out), B_OK);
    EXPECT_TRUE(out);
    EXPECT_NE(m.ToString().Std().find("true"), std::string::npos);
}

// AddData accepts two bytes under a type that needs four. The typed find has to notice the size,
// since copying four bytes would read beyond the stored value.
TEST(MessageTest, FixedTypeWithTheWrongSizeIsABadType)
{
    BMessage m;
    const int16 small = 5;
    ASSERT_EQ(m.AddData("n", B_INT32_TYPE, &small, sizeof small), B_OK);
    int32 out = 77;
    EXPECT_NE(m.FindInt32("n", &out), B_OK);
    EXPECT_EQ(out, 77);
}

TEST(MessageTest, NamesInfoAndRemoval)
{
    BMessage m;
    m.AddInt32("a", 1);
    m.AddString("b", "x");
    m.AddInt32("c", 2);
    m.AddInt32("c", 3);
    // Names are counted, not values: "a", "b" and "c" make 3 although four values were added. Two
    // of those names, "a" and "c", hold int32 values.
    EXPECT_EQ(m.CountNames(), 3);
    EXPECT_EQ(m.CountNames(B_INT32_TYPE), 2);
    EXPECT_EQ(m.CountNames(B_RECT_TYPE), 0);

    const char* name = nullptr;
    type_code type = 0;
    int32 count = 0;
    // The index runs only over names of the requested type, in the order they were added. Among
    // int32 names, 0 is "a" and 1 is "c"; with B_ANY_TYPE, 1 is "b".
    ASSERT_EQ(m.GetInfo(B_INT32_TYPE, 1, &name, &type, &count), B_OK);
    EXPECT_STREQ(name, "c");
    EXPECT_EQ(type, B_INT32_TYPE);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(m.GetInfo(B_ANY_TYPE, 1, &name, &type), B_OK);
    EXPECT_STREQ(name, "b");
    // Valid indices are 0 to 2 here, so 3 and -1 are the nearest ones outside on either side.
    EXPECT_NE(m.GetInfo(B_ANY_TYPE, 3, &name, &type), B_OK);
    EXPECT_NE(m.GetInfo(B_ANY_TYPE, -1, &name, &type), B_OK);
    EXPECT_NE(m.GetInfo("zz", &type), B_OK);

    EXPECT_TRUE(m.HasInt32("c", 1));
    EXPECT_FALSE(m.HasString("c"));
    EXPECT_TRUE(m.HasString("b"));

    // Removing value 0 moves the later ones down, so the 3 that was at index 1 is now found at
    // index 0.
    EXPECT_EQ(m.RemoveData("c", 0), B_OK);
    int32 v = 0;
    ASSERT_EQ(m.FindInt32("c", &v), B_OK);
    EXPECT_EQ(v, 3);
    // Removing the last value removes the name, even through a name pointer
    // that the message itself handed out.
    ASSERT_EQ(m.GetInfo(B_ANY_TYPE, 2, &name, &type), B_OK);
    // The name argument points into the entry being deleted, so the message must not use it once
    // that entry is gone.
    EXPECT_EQ(m.RemoveData(name, 0), B_OK);
    EXPECT_FALSE(m.HasData("c"));

    EXPECT_EQ(m.RemoveName("a"), B_OK);
    // Removing a name that is already gone is an error, not a silent success. Only "b" is left for
    // the count below.
    EXPECT_NE(m.RemoveName("a"), B_OK);
    EXPECT_EQ(m.CountNames(), 1);
    // A removed name can come back with another type.
    EXPECT_EQ(m.AddFloat("a", 2.0f), B_OK);

    // MakeEmpty clears the fields but leaves what as it was, so a caller reusing a message must
    // set what itself.
    m.what = Code("keep");
    EXPECT_EQ(m.MakeEmpty(), B_OK);
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_EQ(m.CountNames(), 0);
    EXPECT_EQ(m.what, Code("keep"));
}

TEST(MessageTest, CopiesAreIndependent)
{
    BMessage original(Code("prog"));
    original.AddString("label", "Generating nubrel");
    original.AddInt32("n", 1);

    BMessage copy(original);
    // Adding a field, replacing a fixed-size value and replacing a string each have to leave the
    // original alone; shared storage would show up in at least one of them.
    copy.AddFloat("percentage", 0.25f);
    copy.ReplaceInt32("n", 2);
    copy.ReplaceString("label", "changed");
    EXPECT_FALSE(original.HasFloat("percentage"));
    EXPECT_EQ(original.GetInt32("n", 0), 1);
    EXPECT_STREQ(original.GetString("label", ""), "Generating nubrel");

    BMessage assigned(Code("othr"));
    // Assignment replaces the whole content and does not merge, so a field that existed only in
    // the target must disappear.
    assigned.AddBool("stale", true);
    assigned = original;
    EXPECT_EQ(assigned.what, Code("prog"));
    EXPECT_FALSE(assigned.HasBool("stale"));
    assigned.RemoveName("label");
    EXPECT_TRUE(original.HasString("label"));
    // Emptying the source after the assignment shows that the target does not rely on storage the
    // source owns.
    original.MakeEmpty();
    EXPECT_EQ(assigned.GetInt32("n", 0), 1);

    // Source and target are the same object here. An assignment that cleared the target before
    // copying would lose "n".
    const BMessage& alias = assigned;
    assigned = alias;  // self-assignment keeps the fields
    EXPECT_EQ(assigned.GetInt32("n", 0), 1);
}

TEST(MessageTest, NestedMessageRoundTrip)
{
    BMessage inner(Code("innr"));
    inner.AddRect("selection_rect", BRect(1, 2, 3, 4));
    inner.AddString("s", "deep");
    BMessage outer(Code("outr"));
    ASSERT_EQ(outer.AddMessage("m", &inner), B_OK);
    inner.AddInt32("later", 1);  // the outer message holds its own copy

    BMessage found;
    // FindMessage overwrites the whole target, what and fields alike, so this earlier field must
    // be gone afterwards.
    found.AddInt32("replaced", 1);
    ASSERT_EQ(outer.FindMessage("m", &found), B_OK);
    EXPECT_EQ(found.what, Code("innr"));
    EXPECT_FALSE(found.HasInt32("replaced"));
    EXPECT_FALSE(found.HasInt32("later"));
    BRect r;
    ASSERT_EQ(found.FindRect("selection_rect", &r), B_OK);
    EXPECT_EQ(r, BRect(1, 2, 3, 4));

    // On a failed find the target keeps its contents, the same rule the scalar finds follow.
    BMessage untouched(Code("keep"));
    EXPECT_NE(outer.FindMessage("missing", &untouched), B_OK);
    EXPECT_EQ(untouched.what, Code("keep"));
    EXPECT_NE(outer.AddMessage("m2", nullptr), B_OK);
}

// The message mixes a string, a name with two values and a nested message, so the cuts fall inside
// each kind of entry.
TEST(MessageTest, UnflattenRejectsEveryTruncationAndKeepsTheMessage)
{
    BMessage m(Code("full"));
    m.AddString("label", "Applying repetitions");
    m.AddInt32("n", 5);
    m.AddInt32("n", 6);
    BMessage inner(Code("innr"));
    inner.AddBool("b", true);
    m.AddMessage("inner", &inner);
    const std::vector<uint8> bytes = m.Flatten();

    // The loop stops one short of the full size, since the complete buffer would be accepted. A
    // new target per cut keeps one failure from hiding behind another.
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        BMessage target(Code("orig"));
        target.AddInt32("kept", 42);
        EXPECT_NE(target.Unflatten(bytes.data(), cut), B_OK) << "cut at " << cut;
        EXPECT_EQ(target.what, Code("orig"));
        EXPECT_EQ(target.GetInt32("kept", 0), 42);
        // A count of 1 shows that fields read before the damage was met were not left behind in
        // the target.
        EXPECT_EQ(target.CountNames(), 1);
    }
    BMessage target;
    EXPECT_NE(target.Unflatten(nullptr, 100), B_OK);
}

TEST(MessageTest, UnflattenRejectsLengthsBeyondTheBuffer)
{
    BMessage m;
    m.AddString("s", "abc");
    std::vector<uint8> bytes = m.Flatten();
    // Layout: what, field count, name length, name, type, value count, value length.
    const size_t valueLength = 4 + 4 + 4 + 1 + 4 + 4;
    // So close to the uint32 maximum that a bounds check adding in 32 bits would wrap: 25 +
    // 0xfffffff0 gives 9, which looks as if it were inside the buffer.
    const uint32 huge = 0xfffffff0u;
    std::memcpy(bytes.data() + valueLength, &huge, 4);
    BMessage target;
    EXPECT_NE(target.Unflatten(bytes.data(), bytes.size()), B_OK);
    // The damage adds up, but each new one sits earlier in the buffer than the last, so a reader
    // going front to back meets the newest first.
    std::memcpy(bytes.data() + 8, &huge, 4);  // name length
    EXPECT_NE(target.Unflatten(bytes.data(), bytes.size()), B_OK);
    std::memcpy(bytes.data() + 4, &huge, 4);  // field count
    EXPECT_NE(target.Unflatten(bytes.data(), bytes.size()), B_OK);
    EXPECT_TRUE(target.IsEmpty());
}

TEST(MessageTest, DumpNamesFieldsTypesAndValues)
{
    BMessage m(B_CANCEL);
    m.AddString("label", "Generating nubrel");
    m.AddInt32("nubrel/depth", 20);
    m.AddInt32("nubrel/depth", 21);
    m.AddFloat("percentage", 0.25f);
    m.AddRect("selection_rect", BRect(0, 0, 9, 4));
    m.AddBool("preview", false);
    const uint8 raw[] = {0xde, 0xad};
    m.AddData("blob", B_RAW_TYPE, raw, sizeof raw);
    BMessage inner(Code("innr"));
    inner.AddInt32("x", 7);
    m.AddMessage("sub", &inner);

    // Only the presence of each piece is checked, not its place or the spacing, so the layout of
    // the dump may change as long as these texts remain.
    const std::string dump = m.ToString().Std();
    for (const char* part : {"'_CNC'", "\"label\"", "'CSTR'", "\"Generating nubrel\"",
                             "\"nubrel/depth\"[0]", "\"nubrel/depth\"[1]", "'LONG'", "20", "21",
                             "\"percentage\"", "'FLOT'", "0.25", "'RECT'", "9", "\"preview\"",
                             "false", "'RAWT'", "de ad", "'MSGG'", "'innr'", "\"x\""}) {
        EXPECT_NE(dump.find(part), std::string::npos) << part << " not in:\n" << dump;
    }
    // The bytes 1 to 4 are not printable characters, so the code is shown in hex and not as a
    // quoted four-letter name.
    EXPECT_EQ(type_code_name(0x01020304).Std(), "0x01020304");
}

// Searching resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(MessageNesting, UnflattenRefusesMessagesNestedPastTheLimit)
{
    const std::vector<uint8> leaf = BMessage(Code("leaf")).Flatten();
    // Four bytes cannot even hold the what and field count, which take eight, so this never parses
    // as a message.
    const std::vector<uint8> junk = {'j', 'u', 'n', 'k'};  // a message field that holds no message
    struct Case {
        size_t wraps;
        const std::vector<uint8>* leaf;
        status_t status;
    };
    // The top message holds wraps - 1 levels, plus the leaf when it is one.
    const Case cases[] = {
        {size_t(B_MESSAGE_NESTING_LIMIT), &leaf, B_OK},
        {size_t(B_MESSAGE_NESTING_LIMIT) + 1, &leaf, B_NOT_ALLOWED},
        {size_t(B_MESSAGE_NESTING_LIMIT) + 1, &junk, B_OK},
        {20000, &leaf, B_NOT_ALLOWED},
        {20000, &junk, B_NOT_ALLOWED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wraps << " wraps, leaf " << (c.leaf == &leaf ? "message" : "junk"));
        const std::vector<uint8> bytes = nested_message_bytes(c.wraps, *c.leaf);
        BMessage target(Code("orig"));
        target.AddInt32("kept", 42);
        EXPECT_EQ(target.Unflatten(bytes.data(), bytes.size()), c.status);
        if (c.status != B_OK) {
            EXPECT_EQ(target.what, Code("orig"));
            EXPECT_EQ(target.GetInt32("kept", 0), 42);
            continue;
        }
        // Down to the innermost level, each holds the next.
        BMessage level = target;
        // Counting starts at 1 because target is already the outermost wrap. After wraps - 1
        // steps, level is the innermost wrap, whose "m" is the leaf or the junk.
        for (size_t i = 1; i < c.wraps; ++i) {
            BMessage next;
            ASSERT_EQ(level.FindMessage("m", &next), B_OK) << "level " << i;
            level = next;
        }
        BMessage inner;
        // Unflatten accepts a message field whose bytes are no message; the error appears only
        // when that field is asked for as a message.
        EXPECT_EQ(level.FindMessage("m", &inner), c.leaf == &leaf ? B_OK : B_BAD_VALUE);
    }
    // Damage inside a deep chain is still damage.
    std::vector<uint8> cut = nested_message_bytes(20000, leaf);
    // One missing byte at the end must yield B_BAD_VALUE although 20000 wraps are also too deep:
    // damage is reported ahead of depth.
    cut.resize(cut.size() - 1);
    BMessage target;
    EXPECT_EQ(target.Unflatten(cut.data(), cut.size()), B_BAD_VALUE);
}

TEST(MessageNesting, AddMessageRefusesWhatCouldNotBeReadBack)
{
    const std::vector<uint8> leaf = BMessage(Code("leaf")).Flatten();
    BMessage full;  // holds exactly the limit's levels
    const std::vector<uint8> bytes = nested_message_bytes(size_t(B_MESSAGE_NESTING_LIMIT), leaf);
    ASSERT_EQ(full.Unflatten(bytes.data(), bytes.size()), B_OK);
    BMessage holder;
    // full already contains as many levels as are allowed, so placing it inside another message
    // would add one too many. The refusal must not leave an empty "m" behind.
    EXPECT_EQ(holder.AddMessage("m", &full), B_NOT_ALLOWED);
    EXPECT_FALSE(holder.HasData("m"));

    BMessage almost;
    // Taking out the first nested message gives one level fewer, so holder ends up exactly at the
    // limit, and its byte form must be readable again.
    ASSERT_EQ(full.FindMessage("m", &almost), B_OK);
    ASSERT_EQ(holder.AddMessage("m", &almost), B_OK);
    const std::vector<uint8> again = holder.Flatten();
    BMessage back;
    EXPECT_EQ(back.Unflatten(again.data(), again.size()), B_OK);
}

TEST(MessageNesting, DumpOfDeepMessagesIsBoundedAndShowsTheLimit)
{
    const std::vector<uint8> leaf = BMessage(Code("leaf")).Flatten();
    const size_t limit = size_t(B_MESSAGE_NESTING_LIMIT);

    // At the limit: every level shown, the leaf too.
    BMessage top;
    const std::vector<uint8> bytes = nested_message_bytes(limit, leaf);
    ASSERT_EQ(top.Unflatten(bytes.data(), bytes.size()), B_OK);
    const std::string dump = top.ToString().Std();
    EXPECT_EQ(Count(dump, "BMessage('nest')"), limit);
    EXPECT_EQ(Count(dump, "BMessage('leaf')"), 1u);
    // One closing brace for each of the limit's wraps and one for the leaf.
    EXPECT_EQ(Count(dump, "}"), limit + 1);
    // Each level adds two lines indented by at most 4 * (limit + 1).
    EXPECT_LT(dump.size(), (limit + 1) * 2 * (4 * (limit + 1) + 32));

    // Deeper (only raw data can hold that): the levels past the limit are a
    // note, and the dump stays as small.
    BMessage raw;
    const std::vector<uint8> deep = nested_message_bytes(20000, leaf);
    // AddData stores the bytes without looking at their nesting, so the dump has to enforce the
    // limit by itself while it walks down.
    ASSERT_EQ(raw.AddData("m", B_MESSAGE_TYPE, deep.data(), ssize_t(deep.size())), B_OK);
    const std::string deepDump = raw.ToString().Std();
    // The outer message has no 'nest' code of its own, so the count covers only the wraps inside
    // it. A single note stands for all the deeper ones, and the leaf at the bottom is never
    // reached.
    EXPECT_EQ(Count(deepDump, "BMessage('nest')"), limit);
    EXPECT_EQ(Count(deepDump, "nested deeper than"), 1u);
    EXPECT_EQ(Count(deepDump, "BMessage('leaf')"), 0u);
    // Same bound as above, with 80 in place of 32 to leave room for the longer note line.
    EXPECT_LT(deepDump.size(), (limit + 1) * 2 * (4 * (limit + 1) + 80));
}

} // namespace
