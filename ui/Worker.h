#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace korvel::ui {

// One thread beside the window's, which runs one job at a time. The thread starts with the
// first job; jobs must not throw.
class TWorker {
public:
    TWorker() = default;
    // Waits for the job under way, then ends the thread.
    ~TWorker();
    TWorker(const TWorker&) = delete;
    TWorker& operator=(const TWorker&) = delete;

    // Hands the worker a job; the previous one must have ended, which the caller learns from
    // the job itself.
    void Run(std::function<void()> job);
    // Waits for the job under way, then ends the thread; Run starts it again.
    void Stop();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace korvel::ui
