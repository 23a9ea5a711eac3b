/*
 * Produces real file failures on Linux for tests to meet, with the error numbers and words that go
 * with them. A held lock belongs to a forked child, which answers through one pipe and then waits
 * for the other to close. Read-only files and folders are set up and probed in constructors and
 * restored in destructors, with the immutable flag added for root. Work that must run without
 * root's rights goes to another child, which sends its result back as text.
 */
#include "TestFiles.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace korvel::test {

THeldLock::THeldLock(const std::string& path, THold hold)
{
    int ready[2], release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        throw std::runtime_error("pipe");
    }
    const pid_t child = ::fork();
    // The child must drop its copy of release[1], or its own read of release[0] would never reach
    // end of file.
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        const char answer =
            fd >= 0 && ::flock(fd, (hold == THold::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0 ? 'L' : 'E';
        (void)!::write(ready[1], &answer, 1);
        char ignored;
        // Holds the lock until this process closes its end of the pipe.
        while (::read(release[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    file_ = release[1];
    holder_ = child;
    char answer = 0;
    // With the parent's copy of ready[1] closed, a child that dies unanswered ends this read at 0
    // bytes. A failed fork gives -1 and skips the loop. Either way answer stays 0, which counts as
    // a refusal.
    while (child > 0 && ::read(ready[0], &answer, 1) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
    if (answer != 'L') {
        // The destructor does not run when a constructor throws, so the pipe end and the child are
        // cleaned up here.
        Release();
        throw std::runtime_error("cannot lock " + path);
    }
}

THeldLock::~THeldLock()
{
    Release();
}

void THeldLock::Release() noexcept
{
    // The pipe closes before the wait: the child leaves its read only at end of file, so waiting
    // first would hang. The -1 values make a second call do nothing.
    if (file_ >= 0)
        ::close(static_cast<int>(file_));
    file_ = -1;
    if (holder_ > 0)
        ::waitpid(static_cast<pid_t>(holder_), nullptr, 0);
    holder_ = -1;
}

int SystemCode(TSystemFailure failure)
{
    switch (failure) {
    case TSystemFailure::NoSuchFile: return ENOENT;
    case TSystemFailure::IsAFolder: return EISDIR;
    case TSystemFailure::InUse: return EWOULDBLOCK;
    case TSystemFailure::AccessDenied: return EACCES;
    case TSystemFailure::DiskFull: return ENOSPC;
    case TSystemFailure::DeviceError: break;
    }
    return EIO;
}

std::string SystemWords(int code)
{
    // A lock held elsewhere has no words of its own here; the Windows ones stand in.
    if (code == EWOULDBLOCK)
        return "The process cannot access the file because it is being used by another process";
    return std::strerror(code);
}

std::string SystemReason(TSystemFailure failure)
{
    return SystemWords(SystemCode(failure));
}

namespace {

bool SetImmutable(const std::string& path, bool on)
{
    // Read-only access is enough for the flag calls, and an immutable file could not be opened for
    // writing to clear the flag.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

TReadOnlyFile::TReadOnlyFile(const std::string& path)
    : path_(path)
{
    ::chmod(path.c_str(), 0444);
    // Root writes through the mode bits; only the immutable flag stops it.
    if (::geteuid() == 0) {
        immutable_ = SetImmutable(path, true);
        if (!immutable_)
            throw std::runtime_error("cannot make " + path + " read-only for root");
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        throw std::runtime_error(path + " is still writable");
    }
    // errno still belongs to the refused open, so reason_ holds the words for that refusal.
    reason_ = std::strerror(errno);
}

TReadOnlyFile::~TReadOnlyFile()
{
    // The flag goes first, as chmod is refused on an immutable file.
    if (immutable_)
        SetImmutable(path_, false);
    ::chmod(path_.c_str(), 0644);
}

TReadOnlyFolder::TReadOnlyFolder(const std::string& path)
    : path_(path)
{
    ::chmod(path.c_str(), 0555);
    if (::geteuid() == 0) {
        immutable_ = SetImmutable(path, true);
        if (!immutable_)
            throw std::runtime_error("cannot make " + path + " read-only for root");
    }
    const std::string probe = path + "/probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        ::unlink(probe.c_str());
        throw std::runtime_error(path + " still takes new files");
    }
}

TReadOnlyFolder::~TReadOnlyFolder()
{
    if (immutable_)
        SetImmutable(path_, false);
    ::chmod(path_.c_str(), 0755);
}

std::optional<std::string> AsOrdinaryUser(const std::function<std::string()>& work)
{
    if (::geteuid() != 0)
        return std::nullopt;
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const gid_t groups[] = {kUserGroup, kUserOtherGroup};
        std::string result;
        // Groups are changed before the user id, since giving up root also gives up the right to
        // change them. A failure becomes the result text and work is not run.
        if (::setgroups(2, groups) != 0 || ::setresgid(kUserGroup, kUserGroup, kUserGroup) != 0 ||
            ::setresuid(kUserId, kUserId, kUserId) != 0 || ::geteuid() != kUserId)
            result = "cannot become the ordinary user";
        else
            result = work();
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t put = ::write(channel[1], result.data() + done, result.size() - done);
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[4096];
    // Reading to end of file comes before waitpid: a result larger than the pipe holds would block
    // the child in write while the parent waited for it.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended with status " + std::to_string(status);
    return result;
}

} // namespace korvel::test
