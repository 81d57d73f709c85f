// The worker threads of one stream: a fixed number taking frame jobs from one
// queue, started with the first job and kept for every container after it.
// With no threads, a job runs in the caller's thread as it is submitted. The
// stream waits for jobs in the order it submitted them, so that its output
// does not depend on the thread count.
#ifndef ORVANE_CONTAINER_WORKERS_H
#define ORVANE_CONTAINER_WORKERS_H

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "FrameJob.h"

namespace Orvane::Data::Container {

class Workers {
public:
    explicit Workers(unsigned threads) : count(threads) {}
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    unsigned threads() const { return count; }

    // Throws std::system_error when no thread can be started (and no job was queued).
    void submit(FrameJob& job);
    bool finished(FrameJob& job);
    void wait(FrameJob& job);
    // Takes a job back that no worker has begun, or waits for it to end:
    // afterwards no worker touches it.
    void withdraw(FrameJob& job);

private:
    void run();

    const unsigned count;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<FrameJob*> queue;
    bool stopping = false;
    std::vector<std::thread> workers;
};

// Runs the job's work, turning running out of memory into the job's failure.
void runJob(FrameJob& job);

} // namespace Orvane::Data::Container

#endif
