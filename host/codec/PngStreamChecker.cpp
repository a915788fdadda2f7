/*
 * Follows the PNG byte stream as a small state machine while libspng reads it. Read hands each
 * block to Feed, which gathers the signature, chunk headers and checksums in fBuf and streams
 * chunk data through FeedData, so no chunk is held whole. Image data goes on to a ZlibVerifier
 * made when the first of it arrives. The first fault lands in fFault and ends the feeding; Finish,
 * called after libspng is done, takes the rest.
 */
#include "PngStreamChecker.h"

#include "PngBytes.h"

#include <libdeflate.h>
#include <sched.h>

#include <algorithm>
#include <cstring>

namespace {

// The cores this process may run on.
int UsableCpus()
{
    cpu_set_t set;
    // The affinity mask counts, not the machine's processors; if it cannot be had, one is assumed.
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return 1;
}

}  // namespace

int PngStreamChecker::Read(spng_ctx*, void* user, void* dest, size_t length)
{
    PngStreamChecker* self = static_cast<PngStreamChecker*>(user);
    const size_t got = std::fread(dest, 1, length, self->fFile);
    // Fed before the short read is judged, so that the last bytes of a cut file are checked too.
    self->Feed(static_cast<const uint8_t*>(dest), got);
    if (self->fVerifier && self->fVerifier->Failed())
        self->CloseVerifier();
    if (!self->fFault.empty())
        return SPNG_IO_ERROR;
    if (got < length)
        return std::ferror(self->fFile) ? SPNG_IO_ERROR : SPNG_IO_EOF;
    return 0;
}

void PngStreamChecker::Finish()
{
    uint8_t buffer[65536];
    while (fFault.empty() && fPart != Part::Done) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, fFile);
        Feed(buffer, got);
        // Only an empty read ends the loop; a short one is fed first and the next read decides.
        if (got == 0)
            SetFault(std::ferror(fFile) ? "cannot read the file" : "the file ends before IEND");
    }
    const bool streamEnd = CloseVerifier();
    if (fFault.empty() && !streamEnd)
        SetFault("the compressed image data has no end");
}

void PngStreamChecker::Settle()
{
    if (fVerifier && fFault.empty())
        CloseVerifier();
}

void PngStreamChecker::SetFault(const std::string& fault)
{
    // Every byte the verifier was given comes before this fault in the
    // file, so its verdict on them, once it has one, comes first; it is
    // waited for, or which fault is named would depend on how far its
    // thread happened to get.
    if (fFault.empty())
        CloseVerifier();
    // Tested again because CloseVerifier may just have set an earlier fault.
    if (fFault.empty())
        fFault = fault;
}

void PngStreamChecker::Feed(const uint8_t* p, size_t n)
{
    while (n > 0 && fFault.empty() && fPart != Part::Done) {
        if (fPart == Part::Data) {
            const size_t took = FeedData(p, n);
            p += took;
            n -= took;
            continue;
        }
        // A chunk header is length and type, 8 bytes; a checksum is 4. A piece may be split
        // between calls, say 3 bytes and then 5, with fHave keeping the place.
        const size_t want = fPart == Part::Signature || fPart == Part::Header ? 8 : 4;
        const size_t take = std::min(n, want - fHave);
        std::memcpy(fBuf + fHave, p, take);
        fHave += take;
        p += take;
        n -= take;
        if (fHave == want)
            Completed();
    }
}

size_t PngStreamChecker::FeedData(const uint8_t* p, size_t n)
{
    const size_t take = size_t(std::min<uint64_t>(n, fRemaining));
    fCrc = libdeflate_crc32(uint32_t(fCrc), p, take);
    if (std::memcmp(fType, "IDAT", 4) == 0)
        Inflate(p, take);
    else if (std::memcmp(fType, "IHDR", 4) == 0)
        for (size_t i = 0; i < take; ++i)
            if (fDataAt + i < sizeof fIhdr)
                fIhdr[fDataAt + i] = p[i];
    fDataAt += take;
    fRemaining -= take;
    if (fRemaining == 0)
        Start(Part::Crc);
    return take;
}

void PngStreamChecker::Start(Part part)
{
    fPart = part;
    fHave = 0;
}

void PngStreamChecker::Completed()
{
    switch (fPart) {
    case Part::Signature: Start(Part::Header); break;
    case Part::Header: HeaderCompleted(); break;
    case Part::Crc: CrcCompleted(); break;
    default: break;
    }
}

void PngStreamChecker::HeaderCompleted()
{
    fRemaining = BigEndian32(fBuf);
    std::memcpy(fType, fBuf + 4, 4);
    if (fRemaining > 0x7FFFFFFFu) {
        fPart = Part::Done;  // libspng refuses it in its own words
        return;
    }
    // The checksum covers the type and the data but not the length, so it starts from the type.
    fCrc = libdeflate_crc32(0, fBuf + 4, 4);
    fDataAt = 0;
    Start(fRemaining > 0 ? Part::Data : Part::Crc);
}

void PngStreamChecker::CrcCompleted()
{
    if (BigEndian32(fBuf) != uint32_t(fCrc)) {
        SetFault("invalid chunk checksum in " + std::string(fType, 4));
        return;
    }
    // The header's sizes are used only once its checksum has matched and it had exactly 13 bytes.
    if (std::memcmp(fType, "IHDR", 4) == 0 && fDataAt == sizeof fIhdr)
        fExpected = ExpectedImageBytes(fIhdr);
    Start(std::memcmp(fType, "IEND", 4) == 0 ? Part::Done : Part::Header);
}

void PngStreamChecker::Inflate(const uint8_t* p, size_t n)
{
    // Made late so that fExpected is already known from IHDR. With a single usable processor a
    // second thread gains little, so Whole is taken when the size suits it.
    if (!fVerifier)
        fVerifier = std::make_unique<ZlibVerifier>(
            fExpected, UsableCpus() == 1 && ZlibVerifier::WholeSuits(fExpected) ? ZlibVerifier::Mode::Whole
                                                                                  : ZlibVerifier::Mode::Thread);
    fVerifier->Push(p, n);
}

bool PngStreamChecker::CloseVerifier()
{
    // Also the answer once the verifier is gone: only the call that closes it can return true.
    if (!fVerifier)
        return false;
    bool streamEnd = false;
    const std::string fault = fVerifier->Close(&streamEnd);
    if (!fault.empty() && fFault.empty())
        fFault = fault;
    fVerifier.reset();
    return streamEnd;
}
