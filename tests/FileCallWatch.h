#pragma once

// What happens outside the window while it works, for the tests of both front ends: the
// engine's file calls watched (and one held, as a slow disk would hold it) through the seam the
// test hands the steps, on whatever thread they come, and another program's change to a file.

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
#include <utility>

namespace korvel::test {

// The seam a test hands the steps (or the window) it builds: from Watch on, it counts the
// engine's file calls that match, on whatever thread they come; with hold, the first of them
// waits until LetGo (or a minute, so a failing test does not hang). Until then it only lets
// calls through.
class TFileCallWatch final : public IFileSeam {
public:
    using TMatch = std::function<bool(TFileCall call, const std::string& path)>;

    TFileCallWatch() = default;
    // Lets a held call go. The steps it was handed to go first, so no engine call comes later.
    ~TFileCallWatch() override { LetGo(); }
    TFileCallWatch(const TFileCallWatch&) = delete;
    TFileCallWatch& operator=(const TFileCallWatch&) = delete;

    // Counts from nought the calls that match from now on; a call held before is let go.
    TFileCallWatch& Watch(TMatch match, bool hold)
    {
        {
            const std::lock_guard lock(mutex_);
            ++round_;
            match_ = std::move(match);
            hold_ = hold;
            count_ = 0;
            letGo_ = false;
        }
        changed_.notify_all();
        return *this;
    }
    // Lets a held call go and watches nothing more.
    void Forget() { Watch(nullptr, false); }

    TCallVerdict Ask(TFileCall call, const std::string& path, std::uint64_t, std::size_t size) override
    {
        Called(call, path);
        return {size, 0};
    }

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
        std::unique_lock lock(mutex_);
        if (!match_ || !match_(call, path))
            return;
        if (++count_ > 1 || !hold_)
            return;
        const std::uint64_t round = round_;
        holding_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::minutes(1), [&] { return letGo_ || round_ != round; });
        holding_ = false;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    TMatch match_;
    bool hold_ = false;
    std::uint64_t round_ = 0;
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
