/*
 * Builds a Little CMS transform once, in the constructor, and Convert uses it for each run of
 * pixels. If any step of the setup fails, fTransform stays null, and that alone makes Convert and
 * Note take the plain formula.
 */
#include "CmykToRgb.h"

#include <lcms2.h>

namespace {

// Little CMS's complaints about a damaged profile would reach standard
// error; the caller falls back to the formula and says so.
void Silent(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

CmykToRgb::CmykToRgb(std::span<const uint8_t> icc, bool inverted) : fInverted(inverted), fHadProfile(!icc.empty())
{
    if (icc.empty())
        return;
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (!context)
        return;
    fContext = context;
    cmsSetLogErrorHandlerTHR(context, Silent);
    cmsHPROFILE in = cmsOpenProfileFromMemTHR(context, icc.data(), cmsUInt32Number(icc.size()));
    if (!in)
        return;
    // A profile for another colour space, RGB for instance, cannot read four-ink samples, so it is
    // passed over.
    if (cmsGetColorSpace(in) == cmsSigCmykData) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context);
        if (srgb) {
            fTransform = cmsCreateTransformTHR(context, in, inverted ? TYPE_CMYK_8_REV : TYPE_CMYK_8, srgb, TYPE_BGR_8,
                                               INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
            cmsCloseProfile(srgb);
        }
    }
    // The finished transform no longer needs the profiles, so both can be closed here.
    cmsCloseProfile(in);
}

CmykToRgb::~CmykToRgb()
{
    // The transform was made in the context and has to go before it.
    if (fTransform)
        cmsDeleteTransform(static_cast<cmsHTRANSFORM>(fTransform));
    if (fContext)
        cmsDeleteContext(static_cast<cmsContext>(fContext));
}

void CmykToRgb::Convert(const uint8_t* cmyk, uint8_t* bgr, size_t count) const
{
    if (fTransform) {
        cmsDoTransform(static_cast<cmsHTRANSFORM>(fTransform), cmyk, bgr, cmsUInt32Number(count));
        return;
    }
    for (size_t i = 0; i < count; ++i, cmyk += 4, bgr += 3) {
        // What is left of white after each ink.
        const unsigned k = fInverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned left = fInverted ? cmyk[c] : 255u - cmyk[c];
            // Adding 127 rounds to the nearest value: cyan 51 and black 127 leave 204 and 128, and
            // (26112 + 127) / 255 gives red 102. Index 2 - c puts red last, as BGR needs.
            bgr[2 - c] = uint8_t((left * k + 127) / 255);
        }
    }
}

std::string CmykToRgb::Note() const
{
    if (fTransform)
        return "CMYK converted to RGB through the file's colour profile";
    return std::string("CMYK converted to RGB by the plain formula (") +
           (fHadProfile ? "the file's colour profile is not a usable CMYK one" : "the file has no colour profile") +
           "); the colours may differ from a print's";
}
