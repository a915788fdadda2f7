/*
 * Splits the compression of one zlib stream over a pool of workers while the calling thread emits
 * the result in order. Workers claim band numbers from a shared BandQueue, have each band
 * produced, deflate it on its own and park the piece in its slot. The calling thread takes the
 * slots in band order, folds each checksum into a running one, adds the zlib framing and emits.
 * One mutex guards the queue's changing state and one condition variable signals every change. All
 * ways out of Run's loop stop and join the pool.
 */
#include "ParallelDeflate.h"

#include "FastDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

struct Piece {
    std::vector<uint8_t> bytes;
    uLong adler = 1;
    // adler32_combine needs the uncompressed length of the piece being appended.
    size_t rawSize = 0;
    bool ok = true;
};

Piece CompressBand(const std::vector<uint8_t>& data, const std::vector<uint8_t>& dictionary,
                   bool last, const ParallelDeflate::Options& options)
{
    Piece piece;
    piece.rawSize = data.size();
    piece.adler = adler32_z(1, data.data(), data.size());
    if (options.fast) {
        FastDeflate(data.data(), data.size(), last, piece.bytes);
        return piece;
    }
    // Window bits of -15 give raw deflate without header or trailer, so that pieces can be joined;
    // FrameStream adds both once for the whole stream.
    const int level = options.level, strategy = options.strategy;
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) {
        piece.ok = false;
        return piece;
    }
    if (!dictionary.empty())
        deflateSetDictionary(&zs, dictionary.data(), uInt(dictionary.size()));
    // deflateBound is meant for a single Z_FINISH call; the extra 64 bytes leave room for the sync
    // flush's empty block.
    piece.bytes.resize(deflateBound(&zs, uLong(data.size())) + 64);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = piece.bytes.data();
    zs.avail_out = uInt(piece.bytes.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        int rc = deflate(&zs, flush);
        // A sync flush is complete only if output space is left over: with avail_out at 0, zlib
        // may still hold bytes, so deflate must be called again with the same flush. The last band
        // ends at Z_STREAM_END alone.
        if (rc == Z_STREAM_END || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out > 0 && !last))
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            piece.ok = false;
            break;
        }
        // Out of room (deflateBound should prevent it): grow and go on.
        size_t used = piece.bytes.size() - zs.avail_out;
        piece.bytes.resize(piece.bytes.size() * 2);
        zs.next_out = piece.bytes.data() + used;
        zs.avail_out = uInt(piece.bytes.size() - used);
    }
    piece.bytes.resize(piece.bytes.size() - zs.avail_out);
    deflateEnd(&zs);
    return piece;
}

// The bands between the workers and the emitting thread: workers take the
// next band while it lies within window of the last one emitted, and leave
// each compressed piece in done; the emitting thread takes them in order.
struct BandQueue {
    size_t bandCount = 0;
    size_t window = 0;
    std::mutex lock;
    std::condition_variable changed;
    // One slot per band, empty until its piece is compressed and again once it is taken.
    std::vector<std::optional<Piece>> done;
    // The lowest band no worker has claimed; emitted is one past the last band taken for emission.
    size_t next = 0;
    size_t emitted = 0;
    bool stop = false;
};

void CompressBands(BandQueue& queue, const ParallelDeflate::Produce& produce, const ParallelDeflate::Options& options)
{
    std::vector<uint8_t> data;
    std::vector<uint8_t> dictionary;
    for (;;) {
        size_t band;
        {
            std::unique_lock<std::mutex> guard(queue.lock);
            // The window bounds the pieces held in memory: with 4 threads it is 8, so once bands 0
            // to 2 are taken (emitted is 3), bands up to 10 may start.
            queue.changed.wait(guard, [&] {
                return queue.stop || queue.next >= queue.bandCount || queue.next < queue.emitted + queue.window;
            });
            if (queue.stop || queue.next >= queue.bandCount)
                return;
            band = queue.next++;
        }
        data.clear();
        dictionary.clear();
        produce(band, data, dictionary);
        // Deflate can reach back 32 KiB at most, so the tail nearest the band is kept: of 40000
        // bytes the first 7232 go.
        if (dictionary.size() > 32768)
            dictionary.erase(dictionary.begin(), dictionary.end() - 32768);
        Piece piece = CompressBand(data, dictionary, band + 1 == queue.bandCount, options);
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            queue.done[band] = std::move(piece);
        }
        queue.changed.notify_all();
    }
}

// Waits for band's piece; none when cancel became true first.
std::optional<Piece> TakeBand(BandQueue& queue, size_t band, const std::atomic<bool>* cancel)
{
    std::optional<Piece> piece;
    {
        std::unique_lock<std::mutex> guard(queue.lock);
        // Setting cancel does not notify the condition variable, hence the 50 ms timeout to look
        // at it again. A piece already done is handed over even when cancel is set.
        while (!(cancel && cancel->load()) && !queue.done[band])
            queue.changed.wait_for(guard, std::chrono::milliseconds(50));
        if (!queue.done[band])
            return std::nullopt;
        piece = std::move(queue.done[band]);
        queue.done[band].reset();
        queue.emitted = band + 1;
    }
    queue.changed.notify_all();
    return piece;
}

// Puts the zlib header before the first piece and the Adler-32 trailer
// after the last.
void FrameStream(Piece& piece, size_t band, bool last, uLong adler, int level)
{
    // Deflate, 32 KiB window; the level hint is informative only.
    const uint8_t header[2] = {0x78, uint8_t(level >= 7 ? 0xDA : level >= 6 ? 0x9C : level >= 2 ? 0x5E : 0x01)};
    // The two header bytes, read as one big-endian number, must be a multiple of 31: 0x789C is
    // 30876, or 31 times 996.
    if (band == 0)
        piece.bytes.insert(piece.bytes.begin(), header, header + 2);
    if (last) {
        const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                                    uint8_t(adler)};
        piece.bytes.insert(piece.bytes.end(), trailer, trailer + 4);
    }
}

}  // namespace

Result<void> ParallelDeflate::Run(size_t bandCount, const Produce& produce, const Emit& emit,
                                  const std::atomic<bool>* cancel) const
{
    const int threads = std::max(1, fOptions.threads);
    BandQueue queue;
    queue.bandCount = bandCount;
    queue.window = size_t(threads) * 2;
    queue.done.resize(bandCount);

    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] { CompressBands(queue, produce, fOptions); });

    // Workers may be asleep waiting for the window to move, so stop is set and notified before the
    // joins, which would otherwise never return.
    auto finish = [&](Result<void> result) {
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            queue.stop = true;
        }
        queue.changed.notify_all();
        for (auto& t : pool)
            t.join();
        return result;
    };

    uLong adler = 1;
    for (size_t band = 0; band < bandCount; ++band) {
        std::optional<Piece> piece = TakeBand(queue, band, cancel);
        if (!piece)
            return finish(Failure::Cancelled());
        if (!piece->ok)
            return finish(Fail(EX_SOFTWARE, "zlib could not compress (out of memory?)"));
        // Must come before FrameStream, which writes this value as the trailer of the last piece.
        adler = band == 0 ? piece->adler : adler32_combine(adler, piece->adler, z_off_t(piece->rawSize));
        const bool last = band + 1 == bandCount;
        FrameStream(*piece, band, last, adler, fOptions.fast ? 1 : fOptions.level);
        emit(piece->bytes.data(), piece->bytes.size(), last);
    }
    return finish(Ok());
}
