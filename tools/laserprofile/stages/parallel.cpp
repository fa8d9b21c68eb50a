#include "stages/parallel.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <vector>

namespace lp_tool {

int hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(n);
}

int defaultLiveThreads() {
    constexpr int kMostLiveThreads = 4;
    return std::min(kMostLiveThreads, hardwareThreads());
}

void parallelFor(int count, int threads, const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    const int n = std::clamp(threads, 1, count);
    if (n == 1) {
        body(0, count);
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(n));
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t) {
        const int begin = static_cast<int>(static_cast<long long>(count) * t / n);
        const int end = static_cast<int>(static_cast<long long>(count) * (t + 1) / n);
        pool.emplace_back([&, t, begin, end] {
            try {
                body(begin, end);
            } catch (...) {
                errors[static_cast<size_t>(t)] = std::current_exception();
            }
        });
    }
    for (std::thread& th : pool) th.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
}

SignalsBlocked::SignalsBlocked() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &block, &old_);
}

SignalsBlocked::~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

WorkerPool::WorkerPool(int threads) {
    const SignalsBlocked blocked;  // the workers inherit the mask
    for (int w = 1; w < threads; ++w) workers_.emplace_back([this, w] { work(w); });
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void WorkerPool::claim(const std::function<void(int, int)>& body, int count, int worker) {
    for (int i = next_.fetch_add(1); i < count; i = next_.fetch_add(1)) {
        try {
            body(i, worker);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!error_) error_ = std::current_exception();
        }
        finished_.fetch_add(1, std::memory_order_release);
    }
}

namespace {

// How long an idle thread watches for the next round before it sleeps: the rounds of one
// batch follow each other within microseconds, sooner than a sleeping thread wakes.
constexpr auto kSpin = std::chrono::microseconds(40);
// The caller's wait for the round's last calls, which are under way.
constexpr auto kWaitSlice = std::chrono::microseconds(1000);

template <class Ready>
bool spinUntil(const Ready& ready, std::chrono::microseconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

void WorkerPool::work(int worker) {
    long long seen = 0;
    while (true) {
        spinUntil([&] { return round_.load() != seen; }, kSpin);
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_ || round_.load() != seen; });
        if (quit_) return;
        seen = round_.load();
        if (count_ == 0) continue;  // closed before this thread came
        const std::function<void(int, int)>& body = *body_;
        const int count = count_;
        inside_.fetch_add(1);
        lock.unlock();
        claim(body, count, worker);
        inside_.fetch_sub(1, std::memory_order_release);
    }
}

void WorkerPool::run(int count, const std::function<void(int, int)>& body) {
    if (count <= 0) return;
    if (workers_.empty() || count == 1) {
        for (int i = 0; i < count; ++i) body(i, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = &body;
        count_ = count;
        next_.store(0);
        finished_.store(0);
        error_ = nullptr;
        round_.fetch_add(1);
    }
    wake_.notify_all();
    claim(body, count, 0);
    while (!spinUntil([&] { return finished_.load(std::memory_order_acquire) == count; },
                      kWaitSlice)) {
    }
    std::exception_ptr error;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        count_ = 0;
        body_ = nullptr;
        error = error_;
    }
    // A worker that joined may still be between its last claim and leaving: body stays alive
    // until it has left.
    while (!spinUntil([&] { return inside_.load(std::memory_order_acquire) == 0; }, kWaitSlice)) {
    }
    if (error) std::rethrow_exception(error);
}
}  // namespace lp_tool
