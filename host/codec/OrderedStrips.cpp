/*
 * Workers claim strip numbers from a shared counter, run make outside the lock and park the bytes
 * in that strip's slot; the calling thread empties the slots in order into take. One mutex guards
 * the shared state and one condition variable wakes both sides. The queue lives on the caller's
 * stack, so each return after the workers start joins them first.
 */
#include "OrderedStrips.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace {

struct StripQueue {
    size_t count = 0;
    size_t window = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<std::vector<uint8_t>>> done;
    size_t next = 0;
    // Strips the caller has moved out of done; next never passes taken + window.
    size_t taken = 0;
    bool stop = false;
};

void Work(StripQueue& queue, const OrderedStrips::Make& make)
{
    for (;;) {
        size_t strip;
        {
            std::unique_lock<std::mutex> guard(queue.lock);
            // With 4 threads the window is 8, so strip 8 is not begun until strip 0 has been moved
            // out.
            queue.changed.wait(guard, [&] {
                return queue.stop || queue.next >= queue.count || queue.next < queue.taken + queue.window;
            });
            if (queue.stop || queue.next >= queue.count)
                return;
            strip = queue.next++;
        }
        std::vector<uint8_t> bytes;
        make(strip, bytes);
        {
            std::lock_guard<std::mutex> guard(queue.lock);
            queue.done[strip] = std::move(bytes);
        }
        // Workers and caller wait on the same condition, so waking just one could miss the caller.
        queue.changed.notify_all();
    }
}

}  // namespace

Result<void> OrderedStrips::Run(size_t count, int threads, const Make& make, const Take& take,
                                const std::atomic<bool>* cancel)
{
    if (threads <= 1) {
        std::vector<uint8_t> bytes;
        for (size_t strip = 0; strip < count; ++strip) {
            if (cancel && cancel->load())
                return Failure::Cancelled();
            bytes.clear();
            make(strip, bytes);
            if (Result<void> taken = take(strip, bytes); !taken)
                return taken;
        }
        return Ok();
    }
    StripQueue queue;
    queue.count = count;
    queue.window = size_t(threads) * 2;
    queue.done.resize(count);
    std::vector<std::thread> pool;
    pool.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        pool.emplace_back([&] { Work(queue, make); });
    auto finish = [&](Result<void> result) {
        {
            // Set under the lock, so that a worker about to wait cannot miss it; one inside make
            // finishes its strip first.
            std::lock_guard<std::mutex> guard(queue.lock);
            queue.stop = true;
        }
        queue.changed.notify_all();
        for (std::thread& t : pool)
            t.join();
        return result;
    };
    for (size_t strip = 0; strip < count; ++strip) {
        std::vector<uint8_t> bytes;
        {
            std::unique_lock<std::mutex> guard(queue.lock);
            // Setting cancel signals nobody, hence the look every 50 ms.
            while (!(cancel && cancel->load()) && !queue.done[strip])
                queue.changed.wait_for(guard, std::chrono::milliseconds(50));
            // A strip already finished is still handed over after a cancel.
            if (!queue.done[strip])
                return finish(Failure::Cancelled());
            bytes = std::move(*queue.done[strip]);
            queue.done[strip].reset();
            queue.taken = strip + 1;
        }
        queue.changed.notify_all();
        if (Result<void> taken = take(strip, bytes); !taken)
            return finish(taken);
    }
    return finish(Ok());
}
