#pragma once
// TiffLzw: compresses one TIFF strip with LZW, giving the very bytes
// libtiff's own LZW codec writes for the same strip: a clear code first,
// codes of 9 to 12 bits most significant bit first, the code width grown
// one code early, the table cleared (and a clear code sent) when it is full
// or when the compression ratio, checked every 10000 input bytes, stops
// improving, and an end-of-information code last. A strip's codes never
// depend on another strip's, so strips can be compressed on several threads
// and written in order with TIFFWriteRawStrip.
//
// The table is an open-addressed hash of (prefix code, byte) kept at most an
// eighth full (libtiff's is nine tenths full by the time it is cleared),
// which is what makes it about twice as fast as libtiff's for the same codes.
//
// One object per thread; Compress may be called any number of times, each
// call independent of the ones before.

#include <cstddef>
#include <cstdint>
#include <vector>

class TiffLzw {
public:
    TiffLzw();

    // Appends the strip's compressed bytes to out.
    void Compress(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

private:
    void ClearTable();

    // Slot: (prefix << 8 | byte) + 1 in the low 20 bits (0: empty), the
    // code in the high 12.
    std::vector<uint32_t> fSlots;
    std::vector<uint8_t> fScratch;  // the codes as they are made
};
