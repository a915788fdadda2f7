// The vector PNG row filters and their cost against the byte-at-a-time
// forms: any difference would change which filter a row gets, and so the
// bytes of every file written, while still decoding to the same pixels.
// Undoing each filter gives the row back, on both forms.

#include "PngFilters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Widths around the 8- and 16-byte vector steps, for each pixel size; rows
// of random bytes and rows of the extremes (0, 255, 128 meet every tie of
// the Paeth predictor and every saturating edge). Undoing runs twice: with
// the newest instructions the processor has, and with SSE2 alone.
TEST(PngFilters, VectorFormsMatchThePlainOnes)
{
    for (bool baseline : {false, true}) {
        SCOPED_TRACE(baseline ? "SSE2 alone" : "the processor's newest instructions");
        UseBaselineVectorsOnly(baseline);
        std::mt19937 random(5);
        for (int bpp : {1, 2, 3, 4, 6, 8}) {
            for (size_t n : {size_t(1), size_t(2), size_t(7), size_t(8), size_t(9), size_t(15), size_t(16),
                             size_t(17), size_t(33), size_t(1001)}) {
                for (int pattern = 0; pattern < 3; ++pattern) {
                    std::vector<uint8_t> cur(n), prev(n);
                    for (size_t i = 0; i < n; ++i) {
                        if (pattern == 0) {
                            cur[i] = uint8_t(random());
                            prev[i] = uint8_t(random());
                        } else {
                            static const uint8_t kEdges[] = {0, 1, 127, 128, 129, 254, 255};
                            cur[i] = kEdges[random() % 7];
                            prev[i] = pattern == 1 ? kEdges[random() % 7] : cur[i];
                        }
                    }
                    for (int type = 0; type < 5; ++type) {
                        std::vector<uint8_t> fast(n), plain(n);
                        ApplyFilter(type, cur.data(), prev.data(), n, bpp, fast.data());
                        ApplyFilterPlain(type, cur.data(), prev.data(), n, bpp, plain.data());
                        ASSERT_EQ(fast, plain) << "filter " << type << ", bpp " << bpp << ", " << n << " bytes";
                        ASSERT_EQ(SignedCost(fast.data(), n), SignedCostPlain(plain.data(), n))
                            << "filter " << type << ", bpp " << bpp << ", " << n << " bytes";
                        ASSERT_TRUE(RemoveFilter(type, fast.data(), prev.data(), n, bpp));
                        ASSERT_TRUE(RemoveFilterPlain(type, plain.data(), prev.data(), n, bpp));
                        ASSERT_EQ(fast, cur) << "undoing filter " << type << ", bpp " << bpp << ", " << n << " bytes";
                        ASSERT_EQ(plain, cur) << "undoing filter " << type << " plainly, bpp " << bpp;
                    }
                }
            }
        }
    }
    UseBaselineVectorsOnly(false);
}

TEST(PngFilters, UnknownFilterTypesAreRefused)
{
    std::vector<uint8_t> row(12, 3), prev(12, 0);
    for (int type : {5, 6, 255}) {
        EXPECT_FALSE(RemoveFilter(type, row.data(), prev.data(), row.size(), 3)) << type;
        EXPECT_FALSE(RemoveFilterPlain(type, row.data(), prev.data(), row.size(), 3)) << type;
    }
}

}  // namespace
