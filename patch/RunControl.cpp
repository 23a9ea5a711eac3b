/*
 * Passes a run's progress to its front end and turns a stop request into an exception; with a null
 * control every call does nothing.
 */
#include "RunControl.h"

#include "Errors.h"

#include <algorithm>

namespace korvel {

void TRunReport::StopPoint() const
{
    if (control_ != nullptr && control_->StopAsked())
        throw ERunStoppedError(targetFullPath_);
}

void TRunReport::Moved(std::uint64_t bytes, double done, std::size_t patch)
{
    if (control_ == nullptr)
        return;
    progress_.bytes += bytes;
    // Capped at 1 and never lowered: after 0.6, a call with 0.5 leaves 0.6.
    progress_.done = std::max(progress_.done, std::min(1.0, done));
    progress_.patch = patch;
    const auto now = std::chrono::steady_clock::now();
    if (now - reported_ >= std::chrono::milliseconds(200)) {
        reported_ = now;
        control_->Progress(progress_);
    }
}

void TRunReport::Finish()
{
    if (control_ == nullptr)
        return;
    progress_.done = 1;
    control_->Progress(progress_);
}

} // namespace korvel
