#pragma once
// CmykToRgb: CMYK pixels (JPEG and TIFF files made for print) into the
// bitmap's blue, green, red. Through the file's own ICC profile, with
// Little CMS, when it has a CMYK one, into sRGB; else by the plain formula
// (red = (255 - cyan) x (255 - black) / 255, and so on), and Note says so,
// since the colours can then be far from what a print would show.
//
// Samples are ink amounts (0 none, 255 full), or, for Adobe's CMYK JPEG
// files, 255 minus the ink ("inverted").
//
// Owns its colour transform; one thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class CmykToRgb {
public:
    CmykToRgb(std::span<const uint8_t> icc, bool inverted);
    ~CmykToRgb();
    CmykToRgb(const CmykToRgb&) = delete;
    CmykToRgb& operator=(const CmykToRgb&) = delete;

    // count pixels of four bytes (C, M, Y, K) into count pixels of three
    // (B, G, R).
    void Convert(const uint8_t* cmyk, uint8_t* bgr, size_t count) const;
    bool ThroughProfile() const { return fTransform != nullptr; }
    // What the user should hear about the conversion.
    std::string Note() const;

private:
    void* fContext = nullptr;
    void* fTransform = nullptr;
    bool fInverted;
    bool fHadProfile;
};
