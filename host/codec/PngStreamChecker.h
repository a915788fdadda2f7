#pragma once
// PngStreamChecker: sits between the file and libspng and sees every byte
// libspng reads, in order, so that what libspng leaves unchecked is checked
// here: the CRC of every chunk (libspng stops inside the last IDAT and never
// reads IEND unless asked), the zlib stream to its end with its checksum
// (through a ZlibVerifier), and the stream's length against the rows the
// header promises. After the image, Finish reads on to IEND. The first
// fault in file order stops the reading: before a fault of its own is
// taken, the verifier's verdict on the data before it is waited for.
//
// One per sequential reading, used on the reading's thread; it reads from
// the caller's FILE, which it does not own.

#include "ZlibVerifier.h"

#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class PngStreamChecker {
public:
    explicit PngStreamChecker(FILE* file) : fFile(file) {}
    PngStreamChecker(const PngStreamChecker&) = delete;
    PngStreamChecker& operator=(const PngStreamChecker&) = delete;

    // libspng's read callback; user is the checker.
    static int Read(spng_ctx*, void* user, void* dest, size_t length);

    // Reads what libspng left, up to and including IEND.
    void Finish();

    const std::string& Fault() const { return fFault; }
    // Lets the verifier finish what it was given, so that a fault in the
    // data read so far is known before libspng's own failure is reported.
    void Settle();
    // The limit libspng was given, for its message.
    void SetChunkLimit(uint64_t bytes) { fChunkLimit = bytes; }
    uint64_t ChunkLimit() const { return fChunkLimit; }

private:
    enum class Part { Signature, Header, Data, Crc, Done };

    void SetFault(const std::string& fault);
    void Feed(const uint8_t* p, size_t n);
    // Takes up to n bytes of chunk data; what it took.
    size_t FeedData(const uint8_t* p, size_t n);
    void Start(Part part);
    void Completed();
    void HeaderCompleted();
    void CrcCompleted();
    void Inflate(const uint8_t* p, size_t n);
    // Ends the verifier's work and takes its fault; true when the stream
    // reached its end.
    bool CloseVerifier();

    FILE* fFile;
    Part fPart = Part::Signature;
    uint8_t fBuf[8] = {};
    size_t fHave = 0;
    char fType[4] = {};
    uint64_t fRemaining = 0;
    uint64_t fDataAt = 0;
    unsigned long fCrc = 0;
    uint8_t fIhdr[13] = {};
    uint64_t fExpected = UINT64_MAX;  // until IHDR is read
    std::unique_ptr<ZlibVerifier> fVerifier;
    uint64_t fChunkLimit = 0;
    std::string fFault;
};
