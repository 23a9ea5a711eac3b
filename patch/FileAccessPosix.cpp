#include "FileAccessSystem.h"

#include "Errors.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

using namespace file_access;

namespace {

// Writes from this size on start their way to the disk at once.
constexpr std::size_t kWriteBackFrom = std::size_t{64} << 10;

const char* kNotRegularReason = "It is not a regular file";
const char* kLockedReason = "The process cannot access the file because it is being used by another process";

// The code an EInOutError carries for a system error number: the Windows code of the same
// failure where there is one, so both builds show one text; otherwise the number negated.
int InOutCode(int systemError) noexcept
{
    switch (systemError) {
    case ENOENT: return io_code::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return io_code::InvalidFilename;
    case EMFILE:
    case ENFILE: return io_code::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return io_code::AccessDenied;
    case EWOULDBLOCK: return io_code::SharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return io_code::DiskFull;
    // Its number would read as "File access denied"; this is the device error's own code.
    case EIO: return io_code::DeviceError;
    default: return io_code::FromUnmappedSystemError(systemError);
    }
}

// A write past RLIMIT_FSIZE would kill the process with SIGXFSZ and leave a file cut short;
// ignored, the write fails with EFBIG like any full disk and the operation cleans up. Set
// anew before each writing step, since whoever runs the engine may have reset it.
void IgnoreFileSizeSignal() noexcept
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int OpenFlags(TOpenMode mode)
{
    return mode == TOpenMode::ReadWriteExclusive ? O_RDWR | O_CLOEXEC : O_RDONLY | O_CLOEXEC;
}

int LockKind(TOpenMode mode)
{
    return mode == TOpenMode::ReadShared ? LOCK_SH : LOCK_EX;
}

int Fd(TNativeFile file) noexcept
{
    return static_cast<int>(file);
}

// Makes a rename in folder survive a power cut.
void SyncFolder(const std::string& folder)
{
    if (const TCallVerdict verdict = Intercept(TFileCall::Sync, folder, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        RaiseIoError(errno);
    // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0 && error != EINVAL)
        RaiseIoError(error);
}

// Gives the file at from the name to, unless a file of that name turned up meanwhile
// (EFileExistsError). A rename that refuses to replace does it in one step; a file system
// that takes no such rename takes a hard link, which fails on a taken name too. FAT and exFAT,
// the usual file systems of memory cards, have neither: the name is looked up just before a
// plain rename, which leaves a moment for a race but is all they allow.
void MoveUnlessTaken(const std::string& from, const std::string& to)
{
    const auto taken = [&] { throw EFileExistsError(FullPath(to)); };
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST)
        taken();
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        RaiseIoError(errno);
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return;
    }
    if (errno == EEXIST)
        taken();
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        RaiseIoError(errno);
    struct stat existing {};
    if (::lstat(to.c_str(), &existing) == 0)
        taken();
    if (::rename(from.c_str(), to.c_str()) != 0)
        RaiseIoError(errno);
}

} // namespace

namespace file_access {

const int kDiskFullError = ENOSPC;
const int kFileTooLargeError = EFBIG;

[[noreturn]] void RaiseIoError(int systemError)
{
    const int code = InOutCode(systemError);
    throw EInOutError(code, code < 0 ? SystemReason(systemError) : std::string());
}

std::string SystemReason(int systemError)
{
    return std::strerror(systemError);
}

std::size_t ReadSome(TNativeFile file, void* buffer, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        const ssize_t got = ::pread(Fd(file), buffer, size, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            RaiseIoError(errno);
    }
}

std::size_t WriteSome(TNativeFile file, const void* data, std::size_t size, std::uint64_t offset)
{
    for (;;) {
        const ssize_t put = ::pwrite(Fd(file), data, size, static_cast<off_t>(offset));
        if (put >= 0)
            return static_cast<std::size_t>(put);
        if (errno != EINTR)
            RaiseIoError(errno);
    }
}

// Large writes go to the disk while the next ones are prepared, so the closing Sync() finds
// little left to do. Only a hint: Sync() is what waits, and what reports a failure.
void StartWriteBack(TNativeFile file, std::uint64_t offset, std::size_t size) noexcept
{
#ifdef SYNC_FILE_RANGE_WRITE
    if (size >= kWriteBackFrom)
        ::sync_file_range(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(size),
                          SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)offset, (void)size;
#endif
}

unsigned long ProcessId() noexcept
{
    return static_cast<unsigned long>(::getpid());
}

void SyncFile(TNativeFile fd, const std::string& path)
{
    if (const TCallVerdict verdict = Intercept(TFileCall::Sync, path, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
    if (::fsync(Fd(fd)) != 0)
        RaiseIoError(errno);
}

void CloseFile(TNativeFile fd, const std::string& path)
{
    const TCallVerdict verdict = Intercept(TFileCall::Close, path, 0, 0);
    const int closed = ::close(Fd(fd));
    const int error = errno;
    if (verdict.error != 0)
        RaiseIoError(verdict.error);
    if (closed != 0 && error != EINTR)
        RaiseIoError(error);
}

} // namespace file_access

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t WholeLargePages(std::size_t bytes) noexcept
{
    return (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

} // namespace

void* AllocateMemory(std::size_t bytes)
{
    if (bytes < kLargePage)
        return ::operator new(bytes);
    // A mapping of whole large pages is placed on a large-page boundary, and the advice comes
    // before the first touch, so no small page ever takes a large page's place.
    void* data = ::mmap(nullptr, WholeLargePages(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(data, WholeLargePages(bytes), MADV_HUGEPAGE);
#endif
    return data;
}

void FreeMemory(void* data, std::size_t bytes) noexcept
{
    if (data == nullptr)
        return;
    if (bytes < kLargePage)
        ::operator delete(data);
    else
        ::munmap(data, WholeLargePages(bytes));
}

std::optional<TFileId> FileIdOf(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return TFileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

TFile::TFile(const std::string& path, TOpenMode mode)
    : path_(path)
{
    if (mode != TOpenMode::ReadShared)
        IgnoreFileSizeSignal();
    int error = Intercept(TFileCall::Open, path, 0, 0).error;
    bool regular = true;
    if (error == 0) {
        // Not blocking on open: a named pipe given as a file would otherwise hang the program.
        file_ = ::open(path.c_str(), OpenFlags(mode) | O_NONBLOCK);
        error = file_ < 0 ? errno : 0;
    }
    if (file_ >= 0) {
        struct stat info {};
        if (::fstat(Fd(file_), &info) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = EISDIR;
        else if (!S_ISREG(info.st_mode))
            error = EINVAL, regular = false;
        else if (::flock(Fd(file_), LockKind(mode) | LOCK_NB) != 0)
            error = errno;
        if (error != 0) {
            ::close(Fd(file_));
            file_ = kNoFile;
        }
    }
    if (error == 0)
        return;
    if (mode == TOpenMode::ReadForReplace)
        RaiseIoError(error);
    throw EFOpenError(FullPath(path), !regular             ? kNotRegularReason
                                      : error == EWOULDBLOCK ? kLockedReason
                                                             : SystemReason(error));
}

TFile::~TFile()
{
    if (file_ >= 0)
        ::close(Fd(file_));
}

std::uint64_t TFile::Size() const
{
    struct stat info {};
    if (::fstat(Fd(file_), &info) != 0)
        RaiseIoError(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

TFileId TFile::Id() const
{
    struct stat info {};
    if (::fstat(Fd(file_), &info) != 0)
        RaiseIoError(errno);
    return TFileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void TFile::Close()
{
    const TNativeFile fd = file_;
    file_ = kNoFile;
    if (fd >= 0)
        CloseFile(fd, path_);
}

TReplacement::TReplacement(const std::string& path, TReplaceMode mode)
    : finalPath_(ResolvedPath(path)), mode_(mode)
{
    IgnoreFileSizeSignal();
    struct stat old {};
    const bool exists = ::stat(finalPath_.c_str(), &old) == 0;
    if (mode == TReplaceMode::CreateNew && exists)
        throw EFileExistsError(FullPath(path));

    int error = 0;
    for (int attempt = 0; attempt < 100 && file_ < 0; ++attempt) {
        tempPath_ = TemporaryName(finalPath_);
        error = Intercept(TFileCall::Open, tempPath_, 0, 0).error;
        if (error != 0)
            break;
        // 0666 under the user's umask: what any new file of theirs gets.
        file_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = file_ < 0 ? errno : 0;
        if (error != EEXIST)
            break;
    }
    if (file_ < 0) {
        tempPath_.clear();
        if (error == EACCES || error == EPERM || error == EROFS)
            throw EFolderNotWritableError(FullPath(FolderOf(finalPath_)), SystemReason(error));
        RaiseIoError(error);
    }
    if (exists) {
        // The owner only where the system lets us (root, or the same owner already).
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(Fd(file_), old.st_uid, old.st_gid);
        if (::fchmod(Fd(file_), old.st_mode & 07777) != 0)
            RaiseIoError(errno);
    }
}

TReplacement::~TReplacement()
{
    if (file_ >= 0)
        ::close(Fd(file_));
    if (!committed_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

void TReplacement::Commit()
{
    Flush();
    FinishNewContent(file_, tempPath_, finalPath_);
    if (mode_ == TReplaceMode::CreateNew) {
        MoveUnlessTaken(tempPath_, finalPath_);
        committed_ = true;
    } else {
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            RaiseIoError(errno);
        committed_ = true;
    }
    SyncFolder(FolderOf(finalPath_));
}

} // namespace korvel
