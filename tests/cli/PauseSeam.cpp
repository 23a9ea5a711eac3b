// Linked only into kvpatch-pausing, the test build of kvpatch: it stops the program at one of
// its file calls so a test can kill it there. kvpatch itself has no such hook.
//
// KORVEL_PAUSE_CALL    the kind of call: write, sync, close or rename
// KORVEL_PAUSE_PATH    the file whose calls are counted; the temporary file its new content
//                      is written to counts as the file
// KORVEL_PAUSE_AFTER   how many of those calls go through before the pause
// KORVEL_PAUSE_SIGNAL  a named pipe that gets one line when the program has paused

#include "FileAccess.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

const bool kInstalled = [] {
    const char* call = std::getenv("KORVEL_PAUSE_CALL");
    const char* path = std::getenv("KORVEL_PAUSE_PATH");
    const char* after = std::getenv("KORVEL_PAUSE_AFTER");
    const char* signal = std::getenv("KORVEL_PAUSE_SIGNAL");
    if (call == nullptr || path == nullptr || after == nullptr || signal == nullptr)
        return false;
    korvel::SetFileCallInterceptor([kind = CallNamed(call), file = std::string(path), left = std::atoi(after),
                                    signal = std::string(signal)](korvel::TFileCall made, const std::string& at,
                                                                  std::uint64_t, std::size_t size) mutable {
        if (made == kind && Names(at, file) && left-- == 0) {
            std::ofstream(signal) << "paused" << std::endl;
            for (;;)
                ::pause();
        }
        return korvel::TCallVerdict{size, 0};
    });
    return true;
}();

} // namespace
