#pragma once
// FontFace: one typeface loaded with FreeType, shared by every BFont of its
// family and style, with caches of glyph advances and anti-aliased glyph
// images per size. Faces are found through fontconfig, created on first use
// and kept until the process ends. A character the face lacks is drawn with
// the glyph of the font fontconfig finds for it (by character set), so text
// in any script shows wherever a font for it is installed.
//
// Threads: any; the faces' glyphs share one lock. A Glyph pointer stays valid for the
// life of the face (the cache never drops entries).

#include <interface/Font.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class FontFace {
public:
    struct Glyph {
        int32 left = 0;     // from the pen to the image's left column
        int32 top = 0;      // from the baseline up to the image's top row
        int32 width = 0;
        int32 rows = 0;
        float advance = 0;  // unhinted, in pixels
        std::vector<uint8> coverage;  // width * rows bytes, 0..255
    };

    // The face for family and style (style may be empty), or null when
    // fontconfig finds no font at all; the first failure is reported on
    // stderr. substituted tells whether fontconfig gave another family.
    static FontFace* Find(const char* family, const char* style, bool* substituted = nullptr);

    void GetHeight(float size, font_height* height) const;
    // Sum of the advances of UTF-8 text.
    float StringWidth(float size, const char* text, int32 length);
    // The glyph of a code point at a size (cached).
    const Glyph* GlyphFor(float size, uint32 codepoint);

    const std::string& Family() const { return fFamily; }
    const std::string& Style() const { return fStyle; }

    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;
    ~FontFace();

private:
    FontFace() = default;
    const Glyph* LoadLocked(float size, uint32 codepoint);
    // The face (of the registry, whose lock the caller holds) for a font
    // file, loaded on first use; null when FreeType cannot use it.
    static FontFace* FromFileLocked(const std::string& file, int index);
    // Another face that has codepoint, or null; takes the registry's lock.
    FontFace* FallbackFor(uint32 codepoint);

    void* fFace = nullptr;  // FT_Face
    std::string fFamily;
    std::string fStyle;
    float fAscender = 0;    // in em units (fractions of the size)
    float fDescender = 0;
    float fLineGap = 0;
    // One lock for the glyphs of every face: a face that borrows another's
    // glyph loads it under the same lock, so two faces borrowing from each
    // other on two threads cannot wait on each other.
    static std::recursive_mutex& GlyphLock();
    std::unordered_map<uint64, Glyph> fGlyphs;
};

// Decodes one UTF-8 character at text[*index] (advancing *index); invalid
// bytes give U+FFFD and advance by one.
uint32 DecodeUTF8(const char* text, int32 length, int32* index);
