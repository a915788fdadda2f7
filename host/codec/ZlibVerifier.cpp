/*
 * Checks a zlib stream whose output is thrown away. In Thread mode Push gathers batches, HandOver
 * queues them under fLock and Work inflates them on its own thread. In Whole mode the work is done
 * on the caller's thread, at Close or, once the data outgrows the cap, as it arrives. Either way
 * zlib runs through InflateHere on the one fZ state, and Fault keeps the first message for Close
 * to return.
 */
#include "ZlibVerifier.h"

#include <libdeflate.h>

#include <memory>
#include <new>

ZlibVerifier::ZlibVerifier(uint64_t expected, Mode mode) : fExpected(expected), fMode(mode)
{
    // Started in the body, when the members are initialised, because Work uses them at once.
    if (fMode == Mode::Thread)
        fThread = std::thread([this] { Work(); });
}

ZlibVerifier::~ZlibVerifier()
{
    // Harmless after an earlier Close: fClosed prevents a second verification and the thread is no
    // longer joinable. inflateEnd has to follow the join, since the worker uses fZ.
    Close();
    if (fZReady)
        inflateEnd(&fZ);
}

void ZlibVerifier::Push(const uint8_t* p, size_t n)
{
    if (fMode == Mode::Whole)
        return PushWhole(p, n);
    // Gathered into batches (libspng reads 8 KiB at a time), so that the
    // two threads meet once per batch rather than once per read.
    fPending.insert(fPending.end(), p, p + n);
    if (fPending.size() >= kBatchBytes)
        HandOver();
}

void ZlibVerifier::PushWhole(const uint8_t* p, size_t n)
{
    if (fFailed || fClosed)
        return;
    if (fInline) {
        InflateHere(p, n);
        return;
    }
    fWhole.insert(fWhole.end(), p, p + n);
    // For 1000000 expected bytes the cap is 1000000 + 3906 + 4096 = 1008002.
    if (fWhole.size() > WholeCap()) {
        // Longer than any valid stream for this header: zlib finds where it
        // goes wrong, and nothing more is kept.
        fInline = true;
        std::vector<uint8_t> kept;
        kept.swap(fWhole);
        InflateHere(kept.data(), kept.size());
    }
}

std::string ZlibVerifier::Close(bool* streamEnd)
{
    if (fMode == Mode::Whole) {
        if (!fClosed && !fInline && !fFailed)
            VerifyWhole();
        fClosed = true;
    } else {
        if (!fPending.empty())
            HandOver();
        {
            std::lock_guard<std::mutex> lock(fLock);
            fClosed = true;
            fReady.notify_one();
        }
        if (fThread.joinable())
            fThread.join();
    }
    if (streamEnd)
        *streamEnd = fStreamEnd;
    return fFault;
}

void ZlibVerifier::VerifyWhole()
{
    std::vector<uint8_t> kept;
    kept.swap(fWhole);
    if (fExpected > 0 && fExpected != UINT64_MAX) {
        std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[size_t(fExpected)]);
        libdeflate_decompressor* d = out ? libdeflate_alloc_decompressor() : nullptr;
        if (d) {
            size_t used = 0, produced = 0;
            const libdeflate_result rc = libdeflate_zlib_decompress_ex(d, kept.data(), kept.size(), out.get(),
                                                                       size_t(fExpected), &used, &produced);
            libdeflate_free_decompressor(d);
            // Success with input left over is not accepted, as the rest would be data after the
            // stream's end. Other outcomes, even no memory for out, fall through to zlib, which
            // settles the verdict.
            if (rc == LIBDEFLATE_SUCCESS && used == kept.size()) {
                fStreamEnd = true;
                return;
            }
        }
    }
    InflateHere(kept.data(), kept.size());
}

void ZlibVerifier::InflateHere(const uint8_t* p, size_t n)
{
    if (!fZReady) {
        if (inflateInit(&fZ) != Z_OK)
            return Fault("out of memory");
        fZReady = true;
    }
    Inflate(fZ, p, n);
}

void ZlibVerifier::HandOver()
{
    std::unique_lock<std::mutex> lock(fLock);
    // Bounded, so that a fast reader cannot queue the whole file.
    fRoom.wait(lock, [this] { return fQueued < (4u << 20) || fFailed; });
    // After a fault the batch is dropped; Fault also wakes the wait above, so the pushing thread
    // does not hang.
    if (!fFailed) {
        fQueued += fPending.size();
        fQueue.push_back(std::move(fPending));
        fReady.notify_one();
    }
    fPending = {};
    // The spare 8192 leaves room for the read that crosses the threshold without growing the
    // buffer again.
    fPending.reserve(kBatchBytes + 8192);
}

void ZlibVerifier::Work()
{
    for (;;) {
        std::vector<uint8_t> piece;
        {
            std::unique_lock<std::mutex> lock(fLock);
            fReady.wait(lock, [this] { return !fQueue.empty() || fClosed; });
            // An empty queue after the wait means closed, so pieces still queued at Close are
            // handled first.
            if (fQueue.empty())
                break;
            piece = std::move(fQueue.front());
            fQueue.pop_front();
            fQueued -= piece.size();
            fRoom.notify_one();
        }
        // Runs without fLock, because Fault takes it. After a fault the remaining pieces are only
        // removed.
        if (!fFailed)
            InflateHere(piece.data(), piece.size());
    }
}

void ZlibVerifier::Inflate(z_stream& z, const uint8_t* p, size_t n)
{
    if (fStreamEnd) {
        Fault("IDAT data after the end of the compressed image");
        return;
    }
    z.next_in = const_cast<Bytef*>(p);
    z.avail_in = uInt(n);
    for (;;) {
        z.next_out = fScratch;
        z.avail_out = sizeof fScratch;
        const int rc = inflate(&z, Z_NO_FLUSH);
        fInflated += sizeof fScratch - z.avail_out;
        if (fInflated > fExpected)
            return Fault("the image data holds more rows than the header says");
        if (rc == Z_STREAM_END) {
            fStreamEnd = true;
            if (z.avail_in > 0)
                Fault("IDAT data after the end of the compressed image");
            return;
        }
        // If the scratch buffer was filled exactly, more output may be pending, so the loop goes
        // round again; Z_BUF_ERROR then says there was none.
        if (rc == Z_BUF_ERROR || (rc == Z_OK && z.avail_in == 0 && z.avail_out > 0))
            return;  // wants more input
        if (rc != Z_OK)
            return Fault(std::string("damaged image data (") + (z.msg ? z.msg : "zlib error") + ")");
    }
}

void ZlibVerifier::Fault(const std::string& fault)
{
    std::lock_guard<std::mutex> lock(fLock);
    if (!fFailed) {
        fFault = fault;
        fFailed = true;
        fRoom.notify_all();
    }
}
