#include "ParallelDeflate.h"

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
    size_t rawSize = 0;
    bool ok = true;
};

Piece CompressBand(const std::vector<uint8_t>& data, const std::vector<uint8_t>& dictionary,
                   bool last, int level, int strategy)
{
    Piece piece;
    piece.rawSize = data.size();
    piece.adler = adler32(1, data.data(), uInt(data.size()));
    z_stream zs{};
    if (deflateInit2(&zs, level, Z_DEFLATED, -15, 9, strategy) != Z_OK) {
        piece.ok = false;
        return piece;
    }
    if (!dictionary.empty())
        deflateSetDictionary(&zs, dictionary.data(), uInt(dictionary.size()));
    piece.bytes.resize(deflateBound(&zs, uLong(data.size())) + 64);
    zs.next_in = const_cast<Bytef*>(data.data());
    zs.avail_in = uInt(data.size());
    zs.next_out = piece.bytes.data();
    zs.avail_out = uInt(piece.bytes.size());
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        int rc = deflate(&zs, flush);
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

}  // namespace

Result<void> ParallelDeflate::Run(size_t bandCount, const Produce& produce, const Emit& emit,
                                  const std::atomic<bool>* cancel) const
{
    const int threads = std::max(1, fOptions.threads);
    const size_t window = size_t(threads) * 2;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<Piece>> done(bandCount);
    size_t next = 0;
    size_t emitted = 0;
    bool stop = false;

    auto worker = [&] {
        std::vector<uint8_t> data;
        std::vector<uint8_t> dictionary;
        for (;;) {
            size_t band;
            {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return stop || next >= bandCount || next < emitted + window; });
                if (stop || next >= bandCount)
                    return;
                band = next++;
            }
            data.clear();
            dictionary.clear();
            produce(band, data, dictionary);
            if (dictionary.size() > 32768)
                dictionary.erase(dictionary.begin(), dictionary.end() - 32768);
            Piece piece = CompressBand(data, dictionary, band + 1 == bandCount, fOptions.level,
                                       fOptions.strategy);
            {
                std::lock_guard<std::mutex> guard(lock);
                done[band] = std::move(piece);
            }
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(worker);

    auto finish = [&](Result<void> result) {
        {
            std::lock_guard<std::mutex> guard(lock);
            stop = true;
        }
        changed.notify_all();
        for (auto& t : pool)
            t.join();
        return result;
    };

    // zlib header: deflate, 32 KiB window; the level hint is informative only.
    const uint8_t header[2] = {0x78, uint8_t(fOptions.level >= 7 ? 0xDA : fOptions.level >= 6 ? 0x9C
                                               : fOptions.level >= 2 ? 0x5E : 0x01)};
    uLong adler = 1;
    std::vector<uint8_t> first;
    for (size_t band = 0; band < bandCount; ++band) {
        Piece piece;
        {
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                if (cancel && cancel->load())
                    break;
                if (done[band])
                    break;
                changed.wait_for(guard, std::chrono::milliseconds(50));
            }
            if (!done[band]) {
                guard.unlock();
                return finish(Fail(0, "cancelled"));
            }
            piece = std::move(*done[band]);
            done[band].reset();
            emitted = band + 1;
        }
        changed.notify_all();
        if (!piece.ok)
            return finish(Fail(EX_SOFTWARE, "zlib could not compress (out of memory?)"));
        adler = band == 0 ? piece.adler : adler32_combine(adler, piece.adler, z_off_t(piece.rawSize));
        const bool last = band + 1 == bandCount;
        if (band == 0)
            piece.bytes.insert(piece.bytes.begin(), header, header + 2);
        if (last) {
            const uint8_t trailer[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8),
                                        uint8_t(adler)};
            piece.bytes.insert(piece.bytes.end(), trailer, trailer + 4);
        }
        emit(piece.bytes.data(), piece.bytes.size(), last);
    }
    return finish(Ok());
}
