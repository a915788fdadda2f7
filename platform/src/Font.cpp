/*
 * Describes a font by family, style, size and attributes, and finds the matching FontFace only
 * when one is needed. Measuring goes through ResolvedFace, which caches the face in fFaceCache,
 * and falls back to estimates when there is none. Code that changes family or style must update
 * the cache with them, as SetFamilyAndStyle and SetTo do.
 */
#include <interface/Font.h>

#include "FontFace.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kPlainSize = 10.0f;

void CopyName(char* to, const char* from)
{
    // to needs room for B_FONT_FAMILY_LENGTH + 1 bytes, for styles too. Longer names are cut, and
    // null becomes empty.
    std::strncpy(to, from ? from : "", B_FONT_FAMILY_LENGTH);
    to[B_FONT_FAMILY_LENGTH] = '\0';
}

}  // namespace

// The kit's fonts, made when the library loads. Their faces are looked up on
// first use, so a program that draws no text never needs a font file.
struct SystemFontInit {
    BFont plain{"DejaVu Sans", "Book", kPlainSize};
    BFont bold{"DejaVu Sans", "Bold", kPlainSize};
    BFont fixed{"DejaVu Sans Mono", "Book", kPlainSize};
};

static SystemFontInit sSystemFonts;

// These point into the static object above, so they must not be deleted.
const BFont* be_plain_font = &sSystemFonts.plain;
const BFont* be_bold_font = &sSystemFonts.bold;
const BFont* be_fixed_font = &sSystemFonts.fixed;

BFont::BFont(const char* family, const char* style, float size) : fSize(size)
{
    CopyName(fFamily, family);
    CopyName(fStyle, style);
}

BFont::BFont() : BFont(*be_plain_font) {}

BFont::BFont(const BFont* font) : BFont(font ? *font : *be_plain_font) {}

FontFace* BFont::ResolvedFace() const
{
    // A const font may be shared between threads, so the cache is read and written atomically. Two
    // threads may both look the face up, and the later store stays. A failed lookup leaves null
    // and is repeated on the next call.
    std::atomic_ref<FontFace*> cache(fFaceCache);
    FontFace* face = cache.load(std::memory_order_acquire);
    if (!face) {
        face = FontFace::Find(fFamily, fStyle);
        cache.store(face, std::memory_order_release);
    }
    return face;
}

status_t BFont::InitCheck() const
{
    return ResolvedFace() ? B_OK : B_NAME_NOT_FOUND;
}

status_t BFont::SetFamilyAndStyle(const char* family, const char* style)
{
    if (!family || !*family)
        family = fFamily;
    bool substituted = false;
    FontFace* face = FontFace::Find(family, style, &substituted);
    // A substitute is accepted only if the family still matches, ignoring case, so just the style
    // was replaced. Another family fails and leaves the font unchanged.
    if (!face || (substituted && strcasecmp(face->Family().c_str(), family) != 0))
        return B_NAME_NOT_FOUND;
    // The face's own names are stored, which may differ from those asked for.
    CopyName(fFamily, face->Family().c_str());
    CopyName(fStyle, face->Style().c_str());
    std::atomic_ref<FontFace*>(fFaceCache).store(face, std::memory_order_release);
    return B_OK;
}

void BFont::GetFamilyAndStyle(font_family* family, font_style* style) const
{
    if (family)
        CopyName(*family, fFamily);
    if (style)
        CopyName(*style, fStyle);
}

void BFont::SetSize(float size)
{
    // Written as a negation so that NaN, which fails every comparison, also becomes 1. 0.5 gives 1
    // and 5000 gives 1000.
    if (!(size >= 1.0f))
        size = 1.0f;
    fSize = std::min(size, 1000.0f);
}

void BFont::SetTo(const BFont& font, uint32 mask)
{
    if (mask & B_FONT_FAMILY_AND_STYLE) {
        std::memcpy(fFamily, font.fFamily, sizeof fFamily);
        std::memcpy(fStyle, font.fStyle, sizeof fStyle);
        // The cached face goes with the names, or this font would keep measuring with its former
        // face.
        std::atomic_ref<FontFace*>(fFaceCache)
            .store(std::atomic_ref<FontFace*>(font.fFaceCache).load(std::memory_order_acquire),
                   std::memory_order_release);
    }
    if (mask & B_FONT_SIZE)
        fSize = font.fSize;
    if (mask & B_FONT_SHEAR)
        fShear = font.fShear;
    if (mask & B_FONT_ROTATION)
        fRotation = font.fRotation;
    if (mask & B_FONT_SPACING)
        fSpacing = font.fSpacing;
    if (mask & B_FONT_ENCODING)
        fEncoding = font.fEncoding;
    if (mask & B_FONT_FACE)
        fFace = font.fFace;
    if (mask & B_FONT_FLAGS)
        fFlags = font.fFlags;
}

void BFont::GetHeight(font_height* height) const
{
    if (!height)
        return;
    if (FontFace* face = ResolvedFace()) {
        face->GetHeight(fSize, height);
        return;
    }
    // No face: the proportions of a common sans face, so layouts still work.
    height->ascent = 0.93f * fSize;
    height->descent = 0.24f * fSize;
    height->leading = 0;
}

float BFont::StringWidth(const char* text) const
{
    return text ? StringWidth(text, int32(std::strlen(text))) : 0;
}

float BFont::StringWidth(const char* text, int32 length) const
{
    if (!text || length <= 0)
        return 0;
    if (FontFace* face = ResolvedFace())
        return face->StringWidth(fSize, text, length);
    int32 count = 0;
    // DecodeUTF8 advances i past a whole character, so characters are counted and not bytes. Five
    // of them at size 10 give 0.6 * 10 * 5 = 30.
    for (int32 i = 0; i < length && text[i];)
        DecodeUTF8(text, length, &i), count++;
    return 0.6f * fSize * float(count);
}

bool BFont::operator==(const BFont& other) const
{
    // fFaceCache is left out, so a font whose face has been looked up equals one whose face has
    // not.
    return std::strcmp(fFamily, other.fFamily) == 0 && std::strcmp(fStyle, other.fStyle) == 0 &&
           fSize == other.fSize && fShear == other.fShear && fRotation == other.fRotation &&
           fSpacing == other.fSpacing && fEncoding == other.fEncoding && fFace == other.fFace &&
           fFlags == other.fFlags;
}
