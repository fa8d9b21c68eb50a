// Runs the per-line work of independent lines on several threads.
//
// The index range is cut into contiguous blocks, one per thread; every result is written into a
// slot of its own index, so the output never depends on the number of threads or on timing.
#ifndef LP_TOOL_PARALLEL_H
#define LP_TOOL_PARALLEL_H

#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lp_tool {

// All cores the machine reports (at least 1).
int hardwareThreads();

// The threads a live run measures the rows of a buffer on unless told otherwise: the rows of a
// 64-row buffer of 2048-point profiles leave within about a millisecond on four; more add
// little but the cost of waking them.
int defaultLiveThreads();

// Calls body(begin, end) on disjoint blocks covering [0, count), on up to `threads` threads.
// The first exception thrown by a block is rethrown after all threads have finished.
void parallelFor(int count, int threads, const std::function<void(int, int)>& body);

// While alive, SIGINT and SIGTERM are blocked on the calling thread and on every thread it
// starts meanwhile, so that the signals reach only the thread that reads the input (a read they
// cut short is how the input ends).
class SignalsBlocked {
  public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

// Threads kept for many small rounds of work (the rows of one camera buffer), where starting
// threads for each round would cost more than the round. The calling thread works too. The
// workers block SIGINT and SIGTERM, so that a signal reaches the thread that reads the input.
class WorkerPool {
  public:
    explicit WorkerPool(int threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    // Calls body(i, worker) once for every i in [0, count), worker in [0, threads()) naming the
    // thread (for its scratch space); indices are taken one at a time, as threads come free.
    // Returns when all calls have returned; the first exception thrown is rethrown then.
    void run(int count, const std::function<void(int, int)>& body);

  private:
    std::vector<std::thread> workers_;
    // A round starts and closes under the lock; its indices are claimed and its calls counted
    // without it, so that threads never queue on the lock between one line and the next.
    std::mutex mutex_;
    std::condition_variable wake_;
    const std::function<void(int, int)>* body_ = nullptr;
    int count_ = 0;  // 0 once the round is closed: a worker that wakes late stays out
    bool quit_ = false;
    std::exception_ptr error_;
    std::atomic<long long> round_{0};
    std::atomic<int> next_{0}, finished_{0}, inside_{0};
    void work(int worker);
    void claim(const std::function<void(int, int)>& body, int count, int worker);
};

}  // namespace lp_tool

#endif  // LP_TOOL_PARALLEL_H
