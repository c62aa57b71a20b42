#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Runs one job per index on a fixed set of worker threads and hands the
// results to a single consumer in index order. Workers take the next index as
// they become free, so a long file holds up one worker, not the others; only
// results that finished ahead of an earlier one wait, and only until the
// consumer reaches them.
namespace varnolt::cli
{
template <typename Result>
class OrderedPool
{
public:
    // Any thread. job(index, worker) runs on worker thread `worker`
    // (0 .. getNumWorkers() - 1), once per index, and must not throw.
    using Job = std::function<Result (int index, int worker)>;

    OrderedPool (int count, int threads, Job j) : total (count), job (std::move (j))
    {
        const int n = std::max (1, std::min (threads, count));
        for (int w = 0; w < n && count > 0; ++w)
            workers.emplace_back ([this, w] { work (w); });
    }

    // Lets the running jobs finish, starts no more, and joins the workers.
    ~OrderedPool()
    {
        next.store (total);
        for (auto& t : workers)
            t.join();
    }

    int getNumWorkers() const noexcept { return (int) workers.size(); }
    int getNumDone() const noexcept { return done.load(); }

    // Consumer thread: the result of `index` once it is ready, waiting at most
    // `timeout`; nothing if it is not ready by then. Each index is taken once.
    std::optional<Result> take (int index, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (! ready.wait_for (lock, timeout, [&] { return results.count (index) > 0; }))
            return std::nullopt;
        auto it = results.find (index);
        std::optional<Result> r (std::move (it->second));
        results.erase (it);
        return r;
    }

private:
    void work (int worker)
    {
        for (int index = next.fetch_add (1); index < total; index = next.fetch_add (1))
        {
            Result r = job (index, worker);
            {
                std::lock_guard<std::mutex> lock (mutex);
                results.emplace (index, std::move (r));
            }
            done.fetch_add (1);
            ready.notify_all();
        }
    }

    const int total;
    Job job;
    std::atomic<int> next { 0 }, done { 0 };
    std::mutex mutex;
    std::condition_variable ready;
    std::map<int, Result> results;
    std::vector<std::thread> workers;
};
} // namespace varnolt::cli
