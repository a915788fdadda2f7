#pragma once
// ZlibVerifier: inflates a zlib stream, given in pieces, into nothing: it
// checks the stream's end and checksum and that it holds exactly the bytes
// expected. The PNG reader runs one over the image data beside libspng's
// own inflate, which stops at the last row and never looks at the rest.
//
// With cores to spare it inflates on a thread of its own (Mode::Thread). On
// one core that second inflate would only add to the time, so it keeps the
// pieces (Mode::Whole) and, at Close, decompresses them whole with
// libdeflate (several times faster); only a stream that libdeflate does not
// accept whole and exact is inflated again with zlib, as the thread would
// have, so that every verdict and message is the thread's. A stream that
// grows past what the header can account for is inflated with zlib as it
// comes, without keeping it.
//
// Threads: Push is called on one thread; Failed may be polled from it;
// Close ends the work and gives the verdict. The object owns its thread
// and joins it at Close (or destruction).

#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ZlibVerifier {
public:
    enum class Mode { Thread, Whole };

    ZlibVerifier(uint64_t expected, Mode mode);
    ~ZlibVerifier();
    ZlibVerifier(const ZlibVerifier&) = delete;
    ZlibVerifier& operator=(const ZlibVerifier&) = delete;

    void Push(const uint8_t* p, size_t n);
    bool Failed() const { return fFailed.load(); }

    // Waits for the work to end; the first fault, or empty. streamEnd says
    // whether the stream reached its end.
    std::string Close(bool* streamEnd = nullptr);

    // Whole decompression holds the compressed stream and its output until
    // Close (about twice the picture's bytes more at the peak), so only up
    // to 128 MiB of rows (40 megapixels of RGB); larger ones stream.
    static bool WholeSuits(uint64_t expected) { return expected <= (uint64_t(128) << 20); }

private:
    static constexpr size_t kBatchBytes = 256 * 1024;

    // Deflate grows incompressible data by a few bytes per 16 KiB block at
    // most, and the zlib frame adds six.
    size_t WholeCap() const { return size_t(fExpected + fExpected / 256 + 4096); }

    void PushWhole(const uint8_t* p, size_t n);
    void VerifyWhole();
    void InflateHere(const uint8_t* p, size_t n);
    void HandOver();
    void Work();
    void Inflate(z_stream& z, const uint8_t* p, size_t n);
    void Fault(const std::string& fault);

    const uint64_t fExpected;
    const Mode fMode;
    std::mutex fLock;
    std::condition_variable fReady, fRoom;
    std::deque<std::vector<uint8_t>> fQueue;
    size_t fQueued = 0;
    bool fClosed = false;
    std::vector<uint8_t> fPending;  // the pushing thread's own
    std::vector<uint8_t> fWhole;    // Mode::Whole: the stream so far
    bool fInline = false;           // Mode::Whole: inflating as it comes
    std::atomic<bool> fFailed{false};
    std::string fFault;  // written under fLock, read after the join
    // The inflating thread's own (the worker's, or the caller's in Whole).
    z_stream fZ{};
    bool fZReady = false;
    bool fStreamEnd = false;
    uint64_t fInflated = 0;
    uint8_t fScratch[65536];
    std::thread fThread;
};
