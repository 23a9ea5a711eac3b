/*
 * Draws a run's progress as a single line that overwrites itself, and erases it when the run is
 * done or the object goes. The constructor settles whether anything is shown. After that drawn_
 * links the calls: Progress stores the length of the text on the line, and Clear blanks that many
 * characters.
 */
#include "ProgressLine.h"

#include "FileAccess.h"

#include <cstdio>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korvel::cli {

namespace {

std::string Megabytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    return text;
}

} // namespace

TProgressLine::TProgressLine(std::ostream& err, TProgressShow show, std::vector<std::string> patchNames)
    : err_(err), shown_(show == TProgressShow::Always || (show == TProgressShow::WhenSlow && StandardErrorIsTerminal())),
      whenSlow_(show == TProgressShow::WhenSlow), patchNames_(std::move(patchNames))
{
}

TProgressLine::~TProgressLine()
{
    Clear();
}

void TProgressLine::Progress(const TRunProgress& progress)
{
    if (!shown_)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // A run that ends within a second shows nothing but its outcome.
    if (whenSlow_ && seconds < 1.0)
        return;
    if (progress.done >= 1.0) {
        Clear();
        return;
    }
    char percent[16];
    // The cast cuts rather than rounds, so 0.999 shows as 99 %, and the fixed width keeps the
    // columns still.
    std::snprintf(percent, sizeof percent, "%3d %%", static_cast<int>(progress.done * 100));
    std::string line = std::string(percent) + "  " + Megabytes(static_cast<double>(progress.bytes));
    // With Always the first figure may come before the clock has moved, and the rate would divide
    // by zero.
    if (seconds > 0)
        line += "  " + Megabytes(static_cast<double>(progress.bytes) / seconds) + "/s";
    if (patchNames_.size() > 1 && progress.patch < patchNames_.size())
        line += "  " + patchNames_[progress.patch];
    // Spaces take away what a longer line before left; no terminal codes, so a Windows console
    // shows it as well.
    const std::size_t length = line.size();
    // After 30 characters, a line of 24 gets 6 spaces; drawn_ then becomes 24, as the padding
    // leaves nothing visible to cover.
    if (length < drawn_)
        line.append(drawn_ - length, ' ');
    err_ << '\r' << line << std::flush;
    drawn_ = length;
}

bool TProgressLine::StopAsked()
{
    return sys::TStopOnInterruption::Asked() != 0;
}

void TProgressLine::Clear()
{
    if (drawn_ == 0)
        return;
    err_ << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
    drawn_ = 0;
}

bool StandardErrorIsTerminal()
{
#ifdef _WIN32
    DWORD mode = 0;
    // The call fails for a handle that is no console, such as a file or a pipe.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
#else
    return ::isatty(STDERR_FILENO) == 1;
#endif
}

} // namespace korvel::cli
