// Linked only into kvpatch-pausing, the test build of kvpatch: it stops the program in the
// middle of its target writes so a test can kill it there. kvpatch itself has no such hook.
//
// KORVEL_PAUSE_TARGET       the target file whose writes are counted
// KORVEL_PAUSE_AFTER_WRITES how many writes to it go through before the pause
// KORVEL_PAUSE_SIGNAL       a named pipe that gets one line when the program has paused

#include "FileAccess.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

const bool kInstalled = [] {
    const char* target = std::getenv("KORVEL_PAUSE_TARGET");
    const char* after = std::getenv("KORVEL_PAUSE_AFTER_WRITES");
    const char* signal = std::getenv("KORVEL_PAUSE_SIGNAL");
    if (target == nullptr || after == nullptr || signal == nullptr)
        return false;
    korvel::SetWriteInterceptor([target = std::string(target), left = std::atoi(after),
                                 signal = std::string(signal)](const std::string& path, std::uint64_t,
                                                               std::size_t size) mutable {
        if (path == target && left-- == 0) {
            std::ofstream(signal) << "paused" << std::endl;
            for (;;)
                ::pause();
        }
        return korvel::TWriteVerdict{size, 0};
    });
    return true;
}();

} // namespace
