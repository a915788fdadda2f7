/*
 * Keeps a picture's scale and origin consistent as the view, picture or zoom changes. View and
 * picture points are related by view = origin + picture * scale, and ToView and ToPicture are the
 * two directions of it. Changes to scale or origin end in Clamp, which centres or limits the
 * origin and rounds it to whole pixels. While fFit is set, a new size recomputes the scale;
 * SetScale clears it, and the zoom steps go through SetScale.
 */
#include "ZoomGeometry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr float kSteps[] = {0.25f, 1.0f / 3, 0.5f, 2.0f / 3, 1, 1.5f, 2, 3, 4, 6, 8};

}  // namespace

void ZoomGeometry::SetPictureSize(int32 width, int32 height)
{
    const bool same = width == fPictureWidth && height == fPictureHeight;
    fPictureWidth = std::max<int32>(0, width);
    fPictureHeight = std::max<int32>(0, height);
    if (fFit)
        Fit();
    else if (!same)
        SetScale(fScale);
}

void ZoomGeometry::SetViewSize(int32 width, int32 height)
{
    // Keep the picture point at the middle of the view in the middle.
    const BPoint middle = ToPicture(Centre());
    // At least 1, so that FitScale stays above zero and ToPicture can divide by the scale.
    fViewWidth = std::max<int32>(1, width);
    fViewHeight = std::max<int32>(1, height);
    if (fFit) {
        Fit();
        return;
    }
    fOriginX = fViewWidth / 2.0f - middle.x * fScale;
    fOriginY = fViewHeight / 2.0f - middle.y * fScale;
    Clamp();
}

float ZoomGeometry::FitScale() const
{
    if (fPictureWidth <= 0 || fPictureHeight <= 0)
        return 1;
    // The tighter side decides: 1600 x 1200 in a view of 800 x 400 gives 0.5 and 0.33, so 0.33.
    return std::min({kMaxScale, float(fViewWidth) / float(fPictureWidth), float(fViewHeight) / float(fPictureHeight)});
}

void ZoomGeometry::Fit()
{
    fFit = true;
    fScale = FitScale();
    Clamp();
}

void ZoomGeometry::SetScale(float scale, BPoint anchor)
{
    const BPoint under = ToPicture(anchor);
    // A picture 8000 wide in a view 800 wide fits at 0.1, so there the lower limit is 0.1 instead
    // of 0.25.
    fScale = std::clamp(scale, std::min(kMinScale, FitScale()), kMaxScale);
    fFit = false;
    // Solves the view equation for the origin that puts the same picture point back under the
    // anchor, as far as Clamp allows.
    fOriginX = anchor.x - under.x * fScale;
    fOriginY = anchor.y - under.y * fScale;
    Clamp();
}

void ZoomGeometry::ZoomIn(BPoint anchor)
{
    // The 0.1 % margin keeps a scale already at a step, give or take float error, from finding
    // that step again.
    for (float step : kSteps)
        if (step > fScale * 1.001f) {
            SetScale(step, anchor);
            return;
        }
    SetScale(kMaxScale, anchor);
}

void ZoomGeometry::ZoomOut(BPoint anchor)
{
    // The fit scale is a stop on the way down, and the end below 25 %.
    const float fit = FitScale();
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < fScale * 0.999f) {
            // From 0.5 with a fit of 0.4, the next step down is 1/3, but the fit lies between and
            // is taken first.
            SetScale(fit < fScale * 0.999f && fit > *it ? fit : *it, anchor);
            return;
        }
    // No step lies below: from 0.25 a fit of 0.1 is taken, while a fit of 0.6 leaves the scale
    // alone.
    SetScale(std::min(fit, fScale), anchor);
}

void ZoomGeometry::PanBy(float dx, float dy)
{
    fOriginX += dx;
    fOriginY += dy;
    Clamp();
}

float ZoomGeometry::Slack(float content, int32 view)
{
    return content > float(view) ? std::floor(float(view) / 2) : 0.0f;
}

float ZoomGeometry::MinScrollX() const
{
    return -Slack(std::round(fPictureWidth * fScale), fViewWidth);
}

float ZoomGeometry::MinScrollY() const
{
    return -Slack(std::round(fPictureHeight * fScale), fViewHeight);
}

float ZoomGeometry::MaxScrollX() const
{
    const float content = std::round(fPictureWidth * fScale);
    // Content 1000 in a view of 400 scrolls to 600 + 200 = 800, and MinScrollX gives -200.
    return std::max(0.0f, content - float(fViewWidth) + Slack(content, fViewWidth));
}

float ZoomGeometry::MaxScrollY() const
{
    const float content = std::round(fPictureHeight * fScale);
    return std::max(0.0f, content - float(fViewHeight) + Slack(content, fViewHeight));
}

void ZoomGeometry::ScrollTo(float x, float y)
{
    fOriginX = -x;
    fOriginY = -y;
    Clamp();
}

BPoint ZoomGeometry::ToView(BPoint picture) const
{
    return BPoint(fOriginX + picture.x * fScale, fOriginY + picture.y * fScale);
}

BPoint ZoomGeometry::ToPicture(BPoint view) const
{
    return BPoint((view.x - fOriginX) / fScale, (view.y - fOriginY) / fScale);
}

void ZoomGeometry::Clamp()
{
    // Whole view pixels, so that 100 % maps pixels one to one.
    const float contentW = std::round(fPictureWidth * fScale), contentH = std::round(fPictureHeight * fScale);
    // The origin is the negated scroll, so content 1000 in a view of 400 allows -800 to 200,
    // matching the scroll limits above.
    const float slackW = Slack(contentW, fViewWidth), slackH = Slack(contentH, fViewHeight);
    if (contentW <= fViewWidth)
        fOriginX = std::floor((fViewWidth - contentW) / 2);
    else
        fOriginX = std::round(std::clamp(fOriginX, float(fViewWidth) - contentW - slackW, slackW));
    if (contentH <= fViewHeight)
        fOriginY = std::floor((fViewHeight - contentH) / 2);
    else
        fOriginY = std::round(std::clamp(fOriginY, float(fViewHeight) - contentH - slackH, slackH));
}
