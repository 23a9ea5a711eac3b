#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace korvel
