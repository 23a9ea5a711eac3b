#pragma once

// What happens outside the window while it works, for the tests of both front ends: the
// engine's file calls watched (and one held, as a slow disk would hold it) on whatever thread
// they come, and another program's change to a file.

#include "FileAccess.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace korvel::test {

// Counts the engine's file calls that match, through its test seam; with hold, the first of
// them waits until LetGo (or a minute, so a failing test does not hang).
class TFileCallWatch {
public:
    using TMatch = std::function<bool(TFileCall call, const std::string& path)>;

    TFileCallWatch(TMatch match, bool hold) : match_(std::move(match)), hold_(hold)
    {
        SetFileCallInterceptor([this](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
            Called(call, path);
            return TCallVerdict{size, 0};
        });
    }
    // Lets a held call go and removes the seam; no engine call may be under way by then, so
    // the owner waits for the work to end first.
    ~TFileCallWatch()
    {
        LetGo();
        SetFileCallInterceptor(nullptr);
    }
    TFileCallWatch(const TFileCallWatch&) = delete;
    TFileCallWatch& operator=(const TFileCallWatch&) = delete;

    int Count() const
    {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    bool Holding() const
    {
        const std::lock_guard lock(mutex_);
        return holding_;
    }
    bool WaitHolding(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [this] { return holding_; });
    }
    void LetGo()
    {
        {
            const std::lock_guard lock(mutex_);
            letGo_ = true;
        }
        changed_.notify_all();
    }

private:
    void Called(TFileCall call, const std::string& path)
    {
        if (!match_(call, path))
            return;
        std::unique_lock lock(mutex_);
        if (++count_ > 1 || !hold_)
            return;
        holding_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::minutes(1), [this] { return letGo_; });
        holding_ = false;
    }

    TMatch match_;
    bool hold_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
    bool holding_ = false;
    bool letGo_ = false;
};

// Another program writes bytes into file at offset, or with no bytes cuts it there. Written
// again until the modification time moves, since a coarse clock may give it the time of the
// write before.
inline void ChangeBehindItsBack(const std::filesystem::path& file, std::uint64_t offset, const std::string& bytes)
{
    const auto before = std::filesystem::last_write_time(file);
    for (int tries = 0; tries < 300; ++tries) {
        if (bytes.empty()) {
            std::filesystem::resize_file(file, offset);
        } else {
            std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
            stream.seekp(std::streamoff(offset));
            stream.write(bytes.data(), std::streamsize(bytes.size()));
        }
        if (std::filesystem::last_write_time(file) != before)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace korvel::test
