#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace korvel {

// Where a run of patches stands, as a front end shows it.
struct TRunProgress {
    // The target's bytes read and written so far.
    std::uint64_t bytes = 0;
    // The part of the run's work that is done, from 0 to 1; it never goes back.
    double done = 0;
    // The patch the run is checking or writing: its place among the run's patches.
    std::size_t patch = 0;
};

// What a front end gives a run to follow it, and to stop it.
class IRunControl {
public:
    virtual ~IRunControl() = default;
    // A few times a second at most while the run reads and writes the target, and once more
    // when its work is done (done == 1).
    virtual void Progress(const TRunProgress& progress) = 0;
    // Asked before each read and write of the target, and before the target is put on the
    // disk: true stops the run there (ERunStoppedError), and what it wrote is put back. Never
    // asked while bytes are being put back.
    virtual bool StopAsked() = 0;
};

// A run's side of its front end: the figure handed on at most every 200 ms and once more at the
// end, and the front end's stop turned into ERunStoppedError. Without a front end it does
// nothing.
class TRunReport {
public:
    TRunReport(IRunControl* control, std::string targetFullPath)
        : control_(control), targetFullPath_(std::move(targetFullPath))
    {
    }

    bool Followed() const noexcept { return control_ != nullptr; }
    // Throws ERunStoppedError for the target where the front end asked to stop.
    void StopPoint() const;
    // bytes more of the target read or written; done, the part of the whole now.
    void Moved(std::uint64_t bytes, double done, std::size_t patch);
    // The work is done: the figure ends at the whole.
    void Finish();

private:
    IRunControl* control_;
    std::string targetFullPath_;
    TRunProgress progress_;
    std::chrono::steady_clock::time_point reported_ = std::chrono::steady_clock::now();
};

} // namespace korvel
