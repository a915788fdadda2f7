/*
 * Checks font metrics, string widths, partial copying and the choice of fonts against the fonts
 * installed on the machine. Most tests measure strings and compare the widths with each other, so
 * few absolute numbers are needed. The last test runs in a child process, where fontconfig is
 * pointed at a configuration without font folders.
 */
#include <interface/Font.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

TEST(Font, PlainFontIsDejaVuSansWithItsMetrics)
{
    ASSERT_EQ(be_plain_font->InitCheck(), B_OK);
    font_family family;
    font_style style;
    be_plain_font->GetFamilyAndStyle(&family, &style);
    EXPECT_STREQ(family, "DejaVu Sans");

    BFont font;
    font.SetSize(20);
    font_height fh;
    font.GetHeight(&fh);
    // DejaVu Sans: ascender 1901, descender 483 in an em of 2048.
    EXPECT_NEAR(fh.ascent, 20 * 1901 / 2048.0, 0.01);
    EXPECT_NEAR(fh.descent, 20 * 483 / 2048.0, 0.01);
    EXPECT_GE(fh.leading, 0);
}

TEST(Font, StringWidthsAddUpAndScale)
{
    BFont font;
    font.SetSize(12);
    float a = font.StringWidth("Depth"), b = font.StringWidth(" 37");
    EXPECT_GT(a, 20);
    EXPECT_NEAR(font.StringWidth("Depth 37"), a + b, 0.01);
    EXPECT_LT(font.StringWidth("iii"), font.StringWidth("WWW"));
    EXPECT_EQ(font.StringWidth(""), 0);
    // A null string measures zero, like an empty one.
    EXPECT_EQ(font.StringWidth(nullptr), 0);
    // The second argument limits how many bytes are measured, here to Dep.
    EXPECT_NEAR(font.StringWidth("Depth", 3), font.StringWidth("Dep"), 0.01);
    BFont big(font);
    big.SetSize(24);
    EXPECT_NEAR(big.StringWidth("Depth"), 2 * a, 0.01);
}

TEST(Font, SetToCopiesOnlyTheMaskedParts)
{
    BFont a, b;
    a.SetSize(30);
    a.SetShear(60);
    // Only the size is in the mask, so b takes 30 but keeps its own shear.
    b.SetTo(a, B_FONT_SIZE);
    EXPECT_EQ(b.Size(), 30);
    EXPECT_NE(b.Shear(), 60);
    EXPECT_EQ(b.SetFamilyAndStyle("No Such Family Anywhere", nullptr), B_NAME_NOT_FOUND);
    EXPECT_EQ(b.SetFamilyAndStyle("DejaVu Sans Mono", nullptr), B_OK);
    // Equal widths for narrow and wide letters show that the monospaced family really took effect.
    EXPECT_NEAR(b.StringWidth("iii"), b.StringWidth("WWW"), 0.01);
}

// A character the plain font lacks comes from a font that has it: Japanese
// is full width, not the plain font's box for a missing glyph.
TEST(Font, CharactersThePlainFontLacksComeFromAFontThatHasThem)
{
    // Asks fontconfig for families that hold both characters; no output line means the test is
    // skipped, not failed.
    FILE* list = ::popen("fc-list ':charset=65e5 672c' family 2>/dev/null", "r");
    char line[256] = "";
    const bool installed = list && std::fgets(line, sizeof line, list) != nullptr;
    if (list)
        ::pclose(list);
    if (!installed)
        GTEST_SKIP() << "no font with Japanese characters is installed";
    BFont font;
    font.SetSize(20);
    const float missing = font.StringWidth("\xf4\x8f\xbf\xbd");  // U+10FFFD: no font has it
    const float japanese = font.StringWidth("\xe6\x97\xa5");      // U+65E5
    EXPECT_NEAR(japanese, 20, 2);
    // The width must also differ from that of a character without a glyph, or a box of similar
    // size could pass for the real one.
    EXPECT_GT(std::abs(japanese - missing), 1);
    // The font is chosen per character, so a mixed string must be as wide as its parts.
    EXPECT_NEAR(font.StringWidth("a\xe6\x97\xa5\xe6\x9c\xac"),
                font.StringWidth("a") + font.StringWidth("\xe6\x97\xa5") + font.StringWidth("\xe6\x9c\xac"), 0.01);
}

// Without any font the kit says so once and keeps working with estimates.
TEST(FontDeathTest, NoFontIsAClearError)
{
    // In this style the child runs the test binary afresh, so fonts loaded by earlier tests are
    // not carried over.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* config = "/tmp/nubrel-kit-nofonts.conf";
    FILE* f = std::fopen(config, "w");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?><fontconfig><cachedir>/tmp/nubrel-kit-nofonts-cache</cachedir></fontconfig>\n", f);
    std::fclose(f);
    // The variable is set inside the child, before its first use of the font, and does not affect
    // other tests. Both the exit code and the message on stderr must match.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", config, 1);
            bool ok = be_plain_font->InitCheck() == B_NAME_NOT_FOUND && be_plain_font->StringWidth("abc") > 0;
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "no font found for \"DejaVu Sans\"");
}

}  // namespace
