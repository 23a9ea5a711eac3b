/*
 * Runs jobs on a background thread: Run stores a job under the mutex and wakes Loop, which takes
 * it out and runs it unlocked.
 */
#include "Worker.h"

#include <utility>

namespace korvel::ui {

TWorker::~TWorker()
{
    Stop();
}

void TWorker::Run(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        job_ = std::move(job);
    }
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
}

void TWorker::Stop()
{
    if (!thread_.joinable())
        return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TWorker::Loop()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return job_ || stopping_; });
        // The job is checked before stopping_, so one handed over just before Stop still runs; the
        // thread ends only when none is waiting.
        if (!job_)
            return;
        std::function<void()> job = std::exchange(job_, nullptr);
        lock.unlock();
        job();
        // Whatever the job holds (a list, a promise) goes with it, before the next one.
        job = nullptr;
        lock.lock();
    }
}

} // namespace korvel::ui
