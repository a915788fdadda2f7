#pragma once
// BFont: a font description (family, style, size and a few attributes) with
// real metrics. Faces come from the system through fontconfig and are read
// with FreeType; the kit's fonts are DejaVu Sans (plain), DejaVu Sans Bold
// and DejaVu Sans Mono (fixed).
//
// A BFont is a small value: copy it freely. The face it names is loaded on
// first use and shared by every font of that family and style for the life of
// the process. When no face can be found, one line saying so goes to stderr
// (once), InitCheck() is B_NAME_NOT_FOUND, metrics are estimated from the size
// and nothing is drawn for text.
//
// Threads: any; a single BFont must not be changed while another thread reads
// it. The shared faces are locked inside the kit.

#include <support/SupportDefs.h>

// Parts of a font that SetFont copies (the mask argument).
enum : uint32 {
    B_FONT_FAMILY_AND_STYLE = 0x01,
    B_FONT_SIZE = 0x02,
    B_FONT_SHEAR = 0x04,
    B_FONT_ROTATION = 0x08,
    B_FONT_SPACING = 0x10,
    B_FONT_ENCODING = 0x20,
    B_FONT_FACE = 0x40,
    B_FONT_FLAGS = 0x80,
    B_FONT_ALL = 0xff,
};

// Face bits (only recorded; the family and style choose the glyphs).
enum : uint16 {
    B_REGULAR_FACE = 0x0040,
    B_BOLD_FACE = 0x0020,
    B_ITALIC_FACE = 0x0001,
};

// Spacing modes (only recorded: glyphs are always placed at their advances).
enum : uint8 {
    B_CHAR_SPACING = 0,
    B_STRING_SPACING = 1,
    B_BITMAP_SPACING = 2,
    B_FIXED_SPACING = 3,
};

// Distances in pixels from the baseline: ascent above it, descent below it
// (positive), leading the extra space between lines.
struct font_height {
    float ascent;
    float descent;
    float leading;
};

constexpr int32 B_FONT_FAMILY_LENGTH = 63;
typedef char font_family[B_FONT_FAMILY_LENGTH + 1];
typedef char font_style[B_FONT_FAMILY_LENGTH + 1];

class FontFace;

class B_EXPORT BFont {
public:
    // A copy of be_plain_font.
    BFont();
    BFont(const BFont& font) = default;
    // A copy of *font, or of be_plain_font when font is null.
    explicit BFont(const BFont* font);
    BFont& operator=(const BFont& font) = default;
    ~BFont() = default;

    // B_OK when a face backs this font; B_NAME_NOT_FOUND when none was found.
    status_t InitCheck() const;

    // Chooses the face by family and style (style may be null: "Book" or the
    // family's regular style). B_NAME_NOT_FOUND, font unchanged, when
    // fontconfig has nothing close enough.
    status_t SetFamilyAndStyle(const char* family, const char* style);
    void GetFamilyAndStyle(font_family* family, font_style* style) const;

    // Size in pixels (the em square); clamped to 1..1000.
    void SetSize(float size);
    float Size() const { return fSize; }
    void SetShear(float shear) { fShear = shear; }
    float Shear() const { return fShear; }
    void SetRotation(float rotation) { fRotation = rotation; }
    float Rotation() const { return fRotation; }
    void SetSpacing(uint8 spacing) { fSpacing = spacing; }
    uint8 Spacing() const { return fSpacing; }
    void SetEncoding(uint8 encoding) { fEncoding = encoding; }
    uint8 Encoding() const { return fEncoding; }
    void SetFace(uint16 face) { fFace = face; }
    uint16 Face() const { return fFace; }
    void SetFlags(uint32 flags) { fFlags = flags; }
    uint32 Flags() const { return fFlags; }

    // Copies the parts named by mask from font.
    void SetTo(const BFont& font, uint32 mask = B_FONT_ALL);

    void GetHeight(font_height* height) const;
    // Width in pixels of UTF-8 text, as drawn: the sum of the glyphs'
    // advances (fractional). Null text is 0.
    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32 length) const;

    bool operator==(const BFont& other) const;
    bool operator!=(const BFont& other) const { return !(*this == other); }

    // The shared face, or null when none could be found (kit use: drawing).
    FontFace* ResolvedFace() const;

private:
    friend struct SystemFontInit;
    BFont(const char* family, const char* style, float size);

    char fFamily[B_FONT_FAMILY_LENGTH + 1] = {};
    char fStyle[B_FONT_FAMILY_LENGTH + 1] = {};
    float fSize = 10.0f;
    float fShear = 90.0f;
    float fRotation = 0.0f;
    uint8 fSpacing = B_CHAR_SPACING;
    uint8 fEncoding = 0;
    uint16 fFace = B_REGULAR_FACE;
    uint32 fFlags = 0;
    // Resolved lazily from family and style; shared, owned by the kit.
    mutable FontFace* fFaceCache = nullptr;
};

// The kit's fonts. They live as long as the process; never delete them.
extern B_EXPORT const BFont* be_plain_font;
extern B_EXPORT const BFont* be_bold_font;
extern B_EXPORT const BFont* be_fixed_font;
