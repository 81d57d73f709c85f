/*
 * Passes jobs to threads through one queue under one mutex, with two signals: submit wakes a
 * worker, and a worker announces each finished job to wait and withdraw. The queue holds plain
 * pointers, so a job must stay alive until it is done or withdrawn. With a count of zero nothing
 * is queued or locked, and submit returns with the job already done.
 */
#include "Workers.h"

#include <algorithm>
#include <new>

namespace Orvane::Data::Container {

void runJob(FrameJob& job)
{
    try {
        job.work(job);
    } catch (const std::bad_alloc&) {
        job.fail(ORVANE_ERROR_OUT_OF_MEMORY, "out of memory");
    }
}

Workers::~Workers()
{
    {
        std::lock_guard lock(mutex);
        // Jobs still queued are dropped without being marked done; one that is running is finished
        // before join returns.
        stopping = true;
        queue.clear();
    }
    wake.notify_all();
    for (std::thread& worker : workers)
        worker.join();
}

void Workers::submit(FrameJob& job)
{
    job.done = false;
    job.code = ORVANE_OK;
    job.error.clear();
    if (count == 0) {
        runJob(job);
        job.done = true;
        return;
    }
    if (workers.size() < count) {
        workers.reserve(count);
        while (workers.size() < count)
            workers.emplace_back([this] { run(); });
    }
    {
        std::lock_guard lock(mutex);
        queue.push_back(&job);
    }
    wake.notify_one();
}

bool Workers::finished(FrameJob& job)
{
    if (count == 0)
        return job.done;
    std::lock_guard lock(mutex);
    return job.done;
}

void Workers::wait(FrameJob& job)
{
    if (count == 0)
        return;
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return job.done; });
}

void Workers::withdraw(FrameJob& job)
{
    if (count == 0)
        return;
    std::unique_lock lock(mutex);
    const auto queued = std::find(queue.begin(), queue.end(), &job);
    if (queued != queue.end()) {
        queue.erase(queued);
        job.done = true;
        return;
    }
    // Not in the queue means that a worker has taken the job, so only its done flag can tell when
    // it ends.
    done.wait(lock, [&] { return job.done; });
}

void Workers::run()
{
    for (;;) {
        FrameJob* job = nullptr;
        {
            std::unique_lock lock(mutex);
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (stopping)
                return;
            job = queue.front();
            queue.pop_front();
        }
        runJob(*job);
        {
            std::lock_guard lock(mutex);
            job->done = true;
        }
        // Wakes every waiter, since each may be waiting for a different job.
        done.notify_all();
    }
}

} // namespace Orvane::Data::Container
