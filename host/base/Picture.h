#pragma once
// Picture: a decoded image as the add-on gets it, a platform bitmap in one of
// three formats, plus what the encoder needs to write the same kind of
// picture back (grey or colour, with or without alpha) and its colour profile.
//
// Pixel formats: grey is B_GRAY8 (one byte), colour without alpha B_RGB24
// (blue, green, red), anything with alpha B_RGBA32 (blue, green, red, alpha).
// Grey with alpha is held as B_RGBA32 with three equal colour bytes; the
// effect adds the same offset to all three, so it can be written back as grey.
//
// Ownership: the picture owns its bitmap unless ReleaseBitmap hands it over.
// One thread at a time.

#include <interface/Bitmap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum class PixelKind { Grey, GreyAlpha, RGB, RGBA };

const char* PixelKindName(PixelKind kind);
color_space ColorSpaceFor(PixelKind kind);
int BytesPerPixelOf(PixelKind kind);

// count pixels of a picture of this kind, as its bitmap holds them, written
// out interleaved as files hold them: grey; grey, alpha; red, green, blue;
// red, green, blue, alpha.
void PackPixels(PixelKind kind, const uint8_t* in, int32 count, uint8_t* out);

struct IccProfile {
    std::string name;
    std::vector<uint8_t> data;
};

class Picture {
public:
    // An invalid bitmap (no memory) gives a picture whose IsValid is false.
    Picture(int32 width, int32 height, PixelKind kind);

    bool IsValid() const { return fBitmap && fBitmap->IsValid(); }
    int32 Width() const { return fWidth; }
    int32 Height() const { return fHeight; }
    PixelKind Kind() const { return fKind; }
    int BytesPerPixel() const { return BytesPerPixelOf(fKind); }

    BBitmap* Bitmap() const { return fBitmap.get(); }
    uint8_t* Row(int32 y) const
    {
        return static_cast<uint8_t*>(fBitmap->Bits()) + size_t(y) * size_t(fBitmap->BytesPerRow());
    }
    size_t RowBytes() const { return size_t(fWidth) * size_t(BytesPerPixel()); }

    IccProfile icc;
    bool hasIcc = false;

private:
    int32 fWidth;
    int32 fHeight;
    PixelKind fKind;
    std::unique_ptr<BBitmap> fBitmap;
};
