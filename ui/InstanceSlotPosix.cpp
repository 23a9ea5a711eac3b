#include "InstanceSlot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::ui {

TInstanceSlot::TInstanceSlot(const std::string& folder)
{
    if (folder.empty())
        return;
    for (int number = 0; number < kSlots; ++number) {
        const std::string path = folder + "/korvel-patcher-" + std::to_string(number) + ".lock";
        // Not through a link someone put there; the lock is the open file's, and goes with the
        // process however it ends.
        const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0)
            return;
        struct stat status {};
        if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
            ::close(file);
            return;
        }
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
            number_ = number;
            heldFile_ = file;
            return;
        }
        ::close(file);
    }
}

TInstanceSlot::~TInstanceSlot()
{
    if (heldFile_ >= 0)
        ::close(heldFile_);
}

} // namespace korvel::ui
