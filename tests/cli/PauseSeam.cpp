// The main of kvpatch-pausing, the test build of kvpatch: it hands kvpatch's entry a seam that
// stops the program at one of its file calls so a test can kill it there, or slows its file
// calls down. kvpatch itself has no such hook.
//
// KORVEL_PAUSE_CALL    the kind of call: write, sync, close or rename
// KORVEL_PAUSE_PATH    the file whose calls are counted; the temporary file its new content
//                      is written to counts as the file
// KORVEL_PAUSE_AFTER   how many of those calls go through before the pause; a list
//                      ("2,5") pauses at each
// KORVEL_PAUSE_SIGNAL  a named pipe that gets one line when the program has paused
// KORVEL_SLOW_MS       alone or with the above: every read and write of a file first waits
//                      this long, as on a slow medium

#include "Entry.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

bool Names(const std::string& path, const std::string& file)
{
    if (path == file)
        return true;
    const std::filesystem::path candidate(path), of(file);
    const std::string name = candidate.filename().string();
    return candidate.parent_path() == of.parent_path() && name.rfind("." + of.filename().string() + ".", 0) == 0;
}

korvel::TFileCall CallNamed(const std::string& name)
{
    if (name == "sync")
        return korvel::TFileCall::Sync;
    if (name == "close")
        return korvel::TFileCall::Close;
    if (name == "rename")
        return korvel::TFileCall::Rename;
    return korvel::TFileCall::Write;
}

std::vector<int> Counts(const std::string& list)
{
    std::vector<int> counts;
    std::istringstream in(list);
    for (std::string count; std::getline(in, count, ',');)
        counts.push_back(std::atoi(count.c_str()));
    return counts;
}

// Tells the test the program has paused, then waits for a signal: with the interruptions
// blocked until sigsuspend, one the test sends as soon as it reads the line cannot slip in
// before the wait. A signal whose handler returns (one that asks a run to stop) lets the
// call go on.
void PauseUntilSignalled(const std::string& signal)
{
    sigset_t interruptions, before;
    sigemptyset(&interruptions);
    for (const int number : {SIGINT, SIGHUP, SIGTERM})
        sigaddset(&interruptions, number);
    ::sigprocmask(SIG_BLOCK, &interruptions, &before);
    std::ofstream(signal) << "paused" << std::endl;
    sigset_t waiting = before;
    for (const int number : {SIGINT, SIGHUP, SIGTERM})
        sigdelset(&waiting, number);
    ::sigsuspend(&waiting);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

// Sleeps before every read and write for the wait, and pauses at the chosen calls of a file.
class TPauseSeam final : public korvel::IFileSeam {
public:
    struct TPause {
        korvel::TFileCall call;
        std::string file;
        std::vector<int> counts;
        std::string signal;
    };

    TPauseSeam(std::chrono::milliseconds wait, std::optional<TPause> pause) : wait_(wait), pause_(std::move(pause)) {}

    korvel::TCallVerdict Ask(korvel::TFileCall call, const std::string& path, std::uint64_t, std::size_t size) override
    {
        if (call == korvel::TFileCall::Read || call == korvel::TFileCall::Write)
            std::this_thread::sleep_for(wait_);
        if (pause_ && call == pause_->call && Names(path, pause_->file)) {
            for (const int count : pause_->counts)
                if (count == made_)
                    PauseUntilSignalled(pause_->signal);
            ++made_;
        }
        return {size, 0};
    }

private:
    std::chrono::milliseconds wait_;
    std::optional<TPause> pause_;
    int made_ = 0;
};

// The seam the environment asks for; none when it asks for nothing.
std::unique_ptr<TPauseSeam> SeamFromEnvironment()
{
    const char* slow = std::getenv("KORVEL_SLOW_MS");
    const std::chrono::milliseconds wait(slow != nullptr ? std::atoi(slow) : 0);
    const char* call = std::getenv("KORVEL_PAUSE_CALL");
    const char* path = std::getenv("KORVEL_PAUSE_PATH");
    const char* after = std::getenv("KORVEL_PAUSE_AFTER");
    const char* signal = std::getenv("KORVEL_PAUSE_SIGNAL");
    std::optional<TPauseSeam::TPause> pause;
    if (call != nullptr && path != nullptr && after != nullptr && signal != nullptr)
        pause = TPauseSeam::TPause{CallNamed(call), path, Counts(after), signal};
    if (!pause && wait.count() == 0)
        return nullptr;
    return std::make_unique<TPauseSeam>(wait, std::move(pause));
}

} // namespace

int main(int argc, char* argv[])
{
    const std::unique_ptr<TPauseSeam> seam = SeamFromEnvironment();
    return korvel::cli::RunKvpatch(std::vector<std::string>(argv + 1, argv + argc), seam.get());
}
