/*
 * Finds typefaces by name through fontconfig, loads them with FreeType and renders their glyphs
 * into caches. A registry shared by the whole process holds the library, the configuration and the
 * faces; Find and FallbackFor take its lock before FromFileLocked loads or reuses a face. GlyphFor
 * and StringWidth take a second lock, common to all faces, under which LoadLocked fills the glyph
 * cache. When a face lacks a character, LoadLocked gets another face from FallbackFor and copies
 * its glyph. The glyph lock is thus taken before the registry lock, so code holding the registry
 * lock must not ask for glyphs.
 */
#include "FontFace.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

namespace {

// Owns FreeType and every face for the life of the process.
struct FontRegistry {
    std::mutex lock;
    FT_Library library = nullptr;
    // One failed start of FreeType is final: later lookups do not try again.
    bool libraryFailed = false;
    FcConfig* config = nullptr;  // our own, so that it can be freed
    bool reported = false;
    std::map<std::string, std::unique_ptr<FontFace>> faces;  // by the file and index found
    // Borrowed pointers into faces; a null records a name that gave no usable font.
    std::map<std::string, FontFace*> byName;                // by "family/style" asked for
    std::map<uint32, FontFace*> fallbacks;                   // by code point; null: no font has it

    ~FontRegistry()
    {
        // Each face closes its FreeType handle when destroyed, so the faces must go while the
        // library still exists.
        faces.clear();
        if (library)
            FT_Done_FreeType(library);
        if (config) {
            FcConfigDestroy(config);
            FcFini();
        }
    }
};

FontRegistry& Registry()
{
    static FontRegistry registry;
    return registry;
}

// Packs the size in 64ths of a pixel above the code point. Size 12 gives 768, and so does 12.005,
// since 768.32 rounds down; LoadLocked rounds the same way for FreeType, so sizes that share a key
// would render alike.
uint64 GlyphKey(float size, uint32 codepoint)
{
    return (uint64(uint32(std::lround(size * 64))) << 32) | codepoint;
}

}  // namespace

// The caller must ensure *index < length, as the first byte is read unchecked. The lead byte gives
// the count of continuation bytes and the top bits, and each continuation byte adds six more: E2
// 82 AC goes 0x2, 0x82, 0x20AC.
uint32 DecodeUTF8(const char* text, int32 length, int32* index)
{
    const auto* s = reinterpret_cast<const uint8*>(text);
    int32 i = *index;
    uint8 c = s[i];
    int32 extra;
    uint32 cp;
    if (c < 0x80) {
        *index = i + 1;
        return c;
    } else if ((c & 0xe0) == 0xc0) {
        extra = 1;
        cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        extra = 2;
        cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        *index = i + 1;
        // A continuation byte with no lead, or a byte from 0xf8 up.
        return 0xfffd;
    }
    // A sequence cut off by the end of the text; this test also keeps the loop below within
    // length.
    if (i + extra >= length) {
        *index = i + 1;
        return 0xfffd;
    }
    for (int32 k = 1; k <= extra; k++) {
        // Advancing by one, not past the bad byte, keeps a character that interrupts a sequence:
        // C3 41 gives U+FFFD and then 'A'.
        if ((s[i + k] & 0xc0) != 0x80) {
            *index = i + 1;
            return 0xfffd;
        }
        cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    *index = i + extra + 1;
    return cp;
}

FontFace* FontFace::Find(const char* family, const char* style, bool* substituted)
{
    FontRegistry& reg = Registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    // A null name and an empty one share a key.
    std::string key = std::string(family ? family : "") + "/" + (style ? style : "");
    if (auto it = reg.byName.find(key); it != reg.byName.end()) {
        // The names are compared exactly, so a difference in case alone counts as a substitution.
        if (substituted)
            *substituted = it->second && it->second->fFamily != (family ? family : "");
        return it->second;
    }

    FontFace* result = nullptr;
    std::string file;
    int index = 0;
    if (!reg.library && !reg.libraryFailed && FT_Init_FreeType(&reg.library) != 0) {
        reg.library = nullptr;
        reg.libraryFailed = true;
    }
    if (reg.library && !reg.config)
        reg.config = FcInitLoadConfigAndFonts();
    if (reg.library && reg.config) {
        FcPattern* pat = FcPatternCreate();
        if (family && *family)
            FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
        if (style && *style)
            FcPatternAddString(pat, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        // FcFontMatch expects both substitutions to have been applied to the pattern first.
        FcConfigSubstitute(reg.config, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res = FcResultNoMatch;
        FcPattern* match = FcFontMatch(reg.config, pat, &res);
        FcChar8* path = nullptr;
        // The path belongs to the match, so it is copied into file before the match is destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            file = reinterpret_cast<const char*>(path);
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
        }
        if (match)
            FcPatternDestroy(match);
        FcPatternDestroy(pat);
    }
    if (!file.empty())
        result = FromFileLocked(file, index);
    if (!result && !reg.reported) {
        reg.reported = true;
        std::fprintf(stderr,
                     "platform: no font found for \"%s\"%s: fontconfig offers no usable scalable font "
                     "(install fonts-dejavu-core); text will not be drawn\n",
                     family ? family : "", file.empty() ? "" : (" (cannot read " + file + ")").c_str());
    }
    // Failures are stored too, so an unknown name costs one search only.
    reg.byName.emplace(key, result);
    if (substituted)
        *substituted = result && result->fFamily != (family ? family : "");
    return result;
}

// Different names that resolve to the same file and index share one face here. The caller must
// have seen the library start.
FontFace* FontFace::FromFileLocked(const std::string& file, int index)
{
    FontRegistry& reg = Registry();
    std::string fileKey = file + "#" + std::to_string(index);
    if (auto it = reg.faces.find(fileKey); it != reg.faces.end())
        return it->second.get();
    FT_Face face = nullptr;
    // A bitmap-only font opens without error, so it has to be closed again before it is refused.
    if (FT_New_Face(reg.library, file.c_str(), index, &face) != 0 || !FT_IS_SCALABLE(face)) {
        if (face)
            FT_Done_Face(face);
        return nullptr;
    }
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<FontFace> ff(new FontFace());
    ff->fFace = face;
    ff->fFamily = face->family_name ? face->family_name : "";
    ff->fStyle = face->style_name ? face->style_name : "";
    float em = float(face->units_per_EM ? face->units_per_EM : 2048);
    // FreeType's descender is negative below the baseline and is stored here as positive. With an
    // em of 1000, ascender 800, descender -200 and height 1100, the fractions are 0.8, 0.2 and
    // 0.1; GetHeight turns them into 16, 4 and 2 at size 20.
    ff->fAscender = float(face->ascender) / em;
    ff->fDescender = float(-face->descender) / em;
    ff->fLineGap = std::max(0.0f, float(face->height - face->ascender + face->descender) / em);
    FontFace* result = ff.get();
    reg.faces.emplace(fileKey, std::move(ff));
    return result;
}

FontFace* FontFace::FallbackFor(uint32 codepoint)
{
    // fontconfig's choice among the fonts whose character set holds the
    // code point, nearest to this face's family; kept per code point.
    FontRegistry& reg = Registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    // The answer is shared by all faces: the first one to ask for a code point decides which font
    // serves the rest.
    if (auto it = reg.fallbacks.find(codepoint); it != reg.fallbacks.end())
        return it->second;
    FontFace* result = nullptr;
    if (reg.library && reg.config) {
        FcPattern* pat = FcPatternCreate();
        FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(fFamily.c_str()));
        FcCharSet* wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, codepoint);
        FcPatternAddCharSet(pat, FC_CHARSET, wanted);
        FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
        FcConfigSubstitute(reg.config, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res = FcResultNoMatch;
        FcFontSet* fonts = FcFontSort(reg.config, pat, FcFalse, nullptr, &res);
        for (int i = 0; fonts && i < fonts->nfont && !result; ++i) {
            FcCharSet* has = nullptr;
            FcChar8* path = nullptr;
            int index = 0;
            if (FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
                !FcCharSetHasChar(has, codepoint) ||
                FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &path) != FcResultMatch || !path)
                continue;
            FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
            FontFace* face = FromFileLocked(reinterpret_cast<const char*>(path), index);
            // The font's own character map must confirm what fontconfig says. LoadLocked relies on
            // this: the fallback finds the glyph in itself, so the search does not go on from face
            // to face.
            if (face && face != this &&
                FT_Get_Char_Index(static_cast<FT_Face>(face->fFace), codepoint) != 0)
                result = face;
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        FcCharSetDestroy(wanted);
        FcPatternDestroy(pat);
    }
    reg.fallbacks.emplace(codepoint, result);
    return result;
}

// Recursive because LoadLocked, already under this lock, calls GlyphFor on the fallback face,
// which locks it again.
std::recursive_mutex& FontFace::GlyphLock()
{
    static std::recursive_mutex lock;
    return lock;
}

FontFace::~FontFace()
{
    if (fFace)
        FT_Done_Face(static_cast<FT_Face>(fFace));
}

void FontFace::GetHeight(float size, font_height* height) const
{
    height->ascent = fAscender * size;
    height->descent = fDescender * size;
    height->leading = fLineGap * size;
}

// The caller holds GlyphLock. The result is not null: a glyph that fails to load is cached empty,
// with advance 0.
const FontFace::Glyph* FontFace::LoadLocked(float size, uint32 codepoint)
{
    uint64 key = GlyphKey(size, codepoint);
    if (auto it = fGlyphs.find(key); it != fGlyphs.end())
        return &it->second;
    Glyph glyph;
    auto face = static_cast<FT_Face>(fFace);
    // Control characters below 0x20 do not search other fonts.
    if (codepoint >= 0x20 && FT_Get_Char_Index(face, codepoint) == 0) {
        // Not in this face: the glyph of a face that has it (a Japanese
        // name in a Latin font), drawn on the same baseline.
        if (FontFace* fallback = FallbackFor(codepoint))
            return &fGlyphs.emplace(key, *fallback->GlyphFor(size, codepoint)).first->second;
    }
    // At 72 dpi a point is a pixel, so size is in pixels; FreeType takes it in 64ths.
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72) == 0) {
        // Index 0, FreeType's missing-glyph image, is used when no fallback was found.
        FT_UInt index = FT_Get_Char_Index(face, codepoint);
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
            FT_GlyphSlot slot = face->glyph;
            // A 16.16 fixed-point number: 491520 is 7.5 pixels.
            glyph.advance = float(slot->linearHoriAdvance) / 65536.0f;
            const FT_Bitmap& bm = slot->bitmap;
            // A space has no image but keeps the advance set above.
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.buffer) {
                glyph.left = slot->bitmap_left;
                glyph.top = slot->bitmap_top;
                glyph.width = int32(bm.width);
                glyph.rows = int32(bm.rows);
                glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.rows));
                for (int32 y = 0; y < glyph.rows; y++) {
                    // FreeType may pad its rows, so the source steps by pitch while coverage is
                    // packed by width. The copy is needed because the next load reuses the slot.
                    const uint8* src = bm.buffer + ptrdiff_t(y) * bm.pitch;
                    std::copy(src, src + glyph.width, glyph.coverage.begin() + ptrdiff_t(y) * glyph.width);
                }
            }
        }
    }
    return &fGlyphs.emplace(key, std::move(glyph)).first->second;
}

// The pointer outlives the lock because an unordered_map does not move its elements when it grows.
const FontFace::Glyph* FontFace::GlyphFor(float size, uint32 codepoint)
{
    std::lock_guard<std::recursive_mutex> guard(GlyphLock());
    return LoadLocked(size, codepoint);
}

// Stops at length or at a zero byte, whichever comes first. Each decode advances by at least one
// byte, so the loop ends even on invalid text.
float FontFace::StringWidth(float size, const char* text, int32 length)
{
    std::lock_guard<std::recursive_mutex> guard(GlyphLock());
    float width = 0;
    int32 i = 0;
    while (i < length && text[i])
        width += LoadLocked(size, DecodeUTF8(text, length, &i))->advance;
    return width;
}
