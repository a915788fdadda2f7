#pragma once
// Pictures the codec benchmarks encode and decode.

#include "Picture.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

// A photo-like RGB picture: slow waves of a different period in each
// channel, under Gaussian grain of the given deviation (fixed seed). wave
// stretches the waves (2 makes them twice as long).
inline std::unique_ptr<Picture> GrainyPhoto(int32 width, int32 height, double grainDeviation, double wave = 1)
{
    auto p = std::make_unique<Picture>(width, height, PixelKind::RGB);
    std::mt19937 random(1);
    std::normal_distribution<double> grain(0, grainDeviation);
    for (int32 y = 0; y < p->Height(); ++y)
        for (int32 x = 0; x < p->Width(); ++x)
            for (int c = 0; c < 3; ++c) {
                double v = 128 + 90 * std::sin(x / (120.0 * wave + 40 * wave * c)) * std::cos(y / (150.0 * wave)) +
                           grain(random);
                p->Row(y)[x * 3 + c] = uint8_t(std::clamp(v, 0.0, 255.0));
            }
    return p;
}
