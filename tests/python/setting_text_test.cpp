// What the Python package says about the settings, from a table: the
// built-in one gives the docstrings and stub the package has always had, and
// a table with a setting more gives that setting everywhere (keywords,
// paragraph, stub, arity) with no other edit.

#include "SettingText.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies the built-in rows and appends one more, so the tests can see what a longer table changes
// while the shared table stays as it was.
std::vector<SettingInfo> TableWithWeave()
{
    // Begin and end come from separate calls, so SettingTable() has to hand out the same storage
    // each time; a container built afresh per call would make this range invalid.
    std::vector<SettingInfo> table(SettingTable().begin(), SettingTable().end());
    table.push_back({"weave_angle", 0, 90, "slant of the weave, in degrees", "_Weave angle", "Slant of the weave",
                     45, true, 15});
    return table;
}

// Holds the mark three times, but only the first stands alone on its line. The other two, one
// after "# " and one after "def f(*, ", must come through unchanged.
constexpr const char* kStubTemplate = "def apply(\n"
                                      "    pixels: int,\n"
                                      "    *,\n"
                                      "    @SETTING_KEYWORDS@\n"
                                      "    seed: Optional[int] = ...,\n"
                                      ") -> None: ...\n"
                                      "# @SETTING_KEYWORDS@ only on a line of its own\n"
                                      "def f(*, @SETTING_KEYWORDS@\n";

TEST(SettingText, BuiltInTableGivesTheDocstringsAsTheyWere)
{
    const SettingText text(SettingTable());
    // @FIRST@ becomes the bare name of the first row, so reordering the table changes this example
    // too.
    EXPECT_EQ(text.Document("f(*, @KEYWORDS@) -> dict, such as {\"@FIRST@\": 30}"),
              "f(*, depth=None, noise=None, max_shift=None, repeats=None) -> dict, such as {\"depth\": 30}");
    // Compared whole, line breaks included, so a change in wrapping fails as surely as a change in
    // wording.
    EXPECT_EQ(text.Document("@SETTINGS@"),
              "depth, noise, max_shift, repeats: the settings (ints, in the ranges that\n"
              "info() gives); one left as None comes from the stored settings (those of\n"
              "'nubrel prefs'), else the add-on's default. max_shift is reduced to the\n"
              "picture's smaller side.");
    EXPECT_NE(text.CountHeader().find("kSettingCount = 4;"), std::string::npos);
}

TEST(SettingText, StubLinesAtTheMarksIndentation)
{
    // The mark's four leading spaces are repeated before each of the four keywords, and the seed
    // line still follows.
    EXPECT_EQ(SettingText(SettingTable()).Stub(kStubTemplate),
              "def apply(\n"
              "    pixels: int,\n"
              "    *,\n"
              "    depth: Optional[int] = ...,\n"
              "    noise: Optional[int] = ...,\n"
              "    max_shift: Optional[int] = ...,\n"
              "    repeats: Optional[int] = ...,\n"
              "    seed: Optional[int] = ...,\n"
              ") -> None: ...\n"
              "# @SETTING_KEYWORDS@ only on a line of its own\n"
              "def f(*, @SETTING_KEYWORDS@\n");
}

TEST(SettingText, SettingMoreAppearsEverywhere)
{
    const std::vector<SettingInfo> table = TableWithWeave();
    const SettingText text(table);
    EXPECT_EQ(text.Document("@KEYWORDS@"), "depth=None, noise=None, max_shift=None, repeats=None, weave_angle=None");
    // The longer name list rewraps the whole paragraph: "ranges that" no longer fits on the first
    // line. The added row also gets its own smaller-side sentence after the one for max_shift.
    EXPECT_EQ(text.Document("@SETTINGS@"),
              "depth, noise, max_shift, repeats, weave_angle: the settings (ints, in the\n"
              "ranges that info() gives); one left as None comes from the stored settings\n"
              "(those of 'nubrel prefs'), else the add-on's default. max_shift is reduced\n"
              "to the picture's smaller side. weave_angle is reduced to the picture's\n"
              "smaller side.");
    const std::string stub = text.Stub(kStubTemplate);
    // Matching the neighbours on both sides pins the new keyword's place: straight after repeats,
    // with nothing between it and seed.
    EXPECT_NE(stub.find("    repeats: Optional[int] = ...,\n    weave_angle: Optional[int] = ...,\n    seed:"),
              std::string::npos);
    EXPECT_NE(text.CountHeader().find("kSettingCount = 5;"), std::string::npos);
}

}  // namespace
