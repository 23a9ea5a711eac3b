#include "FileAccess.h"

#include "Errors.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// A function-local static, so a seam installed from another file's static initializer holds.
TFileCallInterceptor& Interceptor()
{
    static TFileCallInterceptor interceptor;
    return interceptor;
}

TCallVerdict Intercept(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size)
{
    if (const TFileCallInterceptor& intercept = Interceptor())
        return intercept(call, path, offset, size);
    return {size, 0};
}

// The most one read() or write() call moves; Linux stops a little below 2 GiB anyway.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// Writes from this size on start their way to the disk at once.
constexpr std::size_t kWriteBackFrom = std::size_t{64} << 10;

// A replacement collects this much before it passes it on to its file.
constexpr std::size_t kReplacementBuffer = std::size_t{1} << 20;

// Lines are indexed with 32-bit positions; nothing near this size is a patch.
constexpr std::size_t kMaxTextSize = std::numeric_limits<std::uint32_t>::max();

const char* kNotRegularReason = "It is not a regular file";
const char* kLockedReason = "The process cannot access the file because it is being used by another process";

std::string SystemReason(int error)
{
    return std::strerror(error);
}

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

[[noreturn]] void RaiseIoError(int systemError)
{
    const int code = InOutCode(systemError);
    throw EInOutError(code, code < 0 ? SystemReason(systemError) : std::string());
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

// Large writes go to the disk while the next ones are prepared, so the closing Sync() finds
// little left to do. Only a hint: Sync() is what waits, and what reports a failure.
void StartWriteBack(int fd, std::uint64_t offset, std::size_t size) noexcept
{
#ifdef SYNC_FILE_RANGE_WRITE
    if (size >= kWriteBackFrom)
        ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd, (void)offset, (void)size;
#endif
}

void WriteAll(int fd, const std::string& path, std::uint64_t offset, const void* data, std::size_t size)
{
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t chunk = std::min(size, kMaxChunk);
        const TCallVerdict verdict = Intercept(TFileCall::Write, path, offset, chunk);
        if (verdict.error != 0)
            chunk = std::min(chunk, verdict.allowed);
        const ssize_t put = chunk == 0 ? 0 : ::pwrite(fd, in, chunk, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            RaiseIoError(errno);
        }
        if (put == 0) {
            // A write that stores nothing and names no reason: the device is full.
            RaiseIoError(verdict.error != 0 ? verdict.error : ENOSPC);
        }
        in += put;
        offset += static_cast<std::uint64_t>(put);
        size -= static_cast<std::size_t>(put);
        if (verdict.error != 0 && size > 0)
            RaiseIoError(verdict.error);
    }
}

void SyncFd(int fd, const std::string& path)
{
    if (const TCallVerdict verdict = Intercept(TFileCall::Sync, path, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
    if (::fsync(fd) != 0)
        RaiseIoError(errno);
}

// Closes fd whatever happens, and reports a failure.
void CloseFd(int fd, const std::string& path)
{
    const TCallVerdict verdict = Intercept(TFileCall::Close, path, 0, 0);
    const int closed = ::close(fd);
    const int error = errno;
    if (verdict.error != 0)
        RaiseIoError(verdict.error);
    if (closed != 0 && error != EINTR)
        RaiseIoError(error);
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

std::string FolderOf(const std::filesystem::path& file)
{
    const std::filesystem::path folder = file.parent_path();
    return folder.empty() ? std::string(".") : folder.string();
}

// The file a path ends up at: a symbolic link is followed, so the link stays a link.
std::string ResolvedPath(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return path;
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (error)
        RaiseIoError(error.value());
    return target.string();
}

std::string TemporaryName(const std::string& finalPath)
{
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937 random(std::random_device{}());
    const std::filesystem::path file(finalPath);
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, ".%ld-%u-%08x.tmp", static_cast<long>(::getpid()), counter++,
                  static_cast<unsigned>(random()));
    std::string name(1, '.');
    name += file.filename().string();
    name += suffix;
    return (file.parent_path() / name).string();
}

} // namespace

std::string FullPath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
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
        fd_ = ::open(path.c_str(), OpenFlags(mode) | O_NONBLOCK);
        error = fd_ < 0 ? errno : 0;
    }
    if (fd_ >= 0) {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            error = errno;
        else if (S_ISDIR(info.st_mode))
            error = EISDIR;
        else if (!S_ISREG(info.st_mode))
            error = EINVAL, regular = false;
        else if (::flock(fd_, LockKind(mode) | LOCK_NB) != 0)
            error = errno;
        if (error != 0) {
            ::close(fd_);
            fd_ = -1;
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
    if (fd_ >= 0)
        ::close(fd_);
}

std::uint64_t TFile::Size() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        RaiseIoError(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

TFileId TFile::Id() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        RaiseIoError(errno);
    return TFileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::size_t TFile::ReadUpTo(std::uint64_t offset, void* buffer, std::size_t size) const
{
    if (const TCallVerdict verdict = Intercept(TFileCall::Read, path_, offset, size); verdict.error != 0)
        RaiseIoError(verdict.error);
    auto* out = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd_, out + done, std::min(size - done, kMaxChunk), static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            RaiseIoError(errno);
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void TFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const
{
    if (ReadUpTo(offset, buffer, size) != size)
        throw EReadError();
}

void TFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    WriteAll(fd_, path_, offset, data, size);
    StartWriteBack(fd_, offset, size);
}

void TFile::Sync()
{
    SyncFd(fd_, path_);
}

void TFile::Close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0)
        CloseFd(fd, path_);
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
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        tempPath_ = TemporaryName(finalPath_);
        error = Intercept(TFileCall::Open, tempPath_, 0, 0).error;
        if (error != 0)
            break;
        // 0666 under the user's umask: what any new file of theirs gets.
        fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        error = fd_ < 0 ? errno : 0;
        if (error != EEXIST)
            break;
    }
    if (fd_ < 0) {
        tempPath_.clear();
        if (error == EACCES || error == EPERM || error == EROFS)
            throw EFolderNotWritableError(FullPath(FolderOf(finalPath_)), SystemReason(error));
        RaiseIoError(error);
    }
    if (exists) {
        // The owner only where the system lets us (root, or the same owner already).
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)!::fchown(fd_, old.st_uid, old.st_gid);
        if (::fchmod(fd_, old.st_mode & 07777) != 0)
            RaiseIoError(errno);
    }
    buffer_.reserve(kReplacementBuffer);
}

TReplacement::~TReplacement()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

void TReplacement::Write(std::string_view bytes)
{
    if (buffer_.size() + bytes.size() > kReplacementBuffer)
        Flush();
    if (bytes.size() >= kReplacementBuffer) {
        WriteAll(fd_, tempPath_, written_, bytes.data(), bytes.size());
        StartWriteBack(fd_, written_, bytes.size());
        written_ += bytes.size();
        return;
    }
    buffer_.append(bytes);
}

void TReplacement::Flush()
{
    WriteAll(fd_, tempPath_, written_, buffer_.data(), buffer_.size());
    StartWriteBack(fd_, written_, buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
}

void TReplacement::Commit()
{
    Flush();
    SyncFd(fd_, tempPath_);
    const int fd = fd_;
    fd_ = -1;
    CloseFd(fd, tempPath_);

    if (const TCallVerdict verdict = Intercept(TFileCall::Rename, finalPath_, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
    if (mode_ == TReplaceMode::CreateNew) {
        // A hard link fails where a file of that name turned up meanwhile; a rename would not.
        if (::link(tempPath_.c_str(), finalPath_.c_str()) != 0) {
            if (errno == EEXIST)
                throw EFileExistsError(FullPath(finalPath_));
            RaiseIoError(errno);
        }
        committed_ = true;
        ::unlink(tempPath_.c_str());
    } else {
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)
            RaiseIoError(errno);
        committed_ = true;
    }
    SyncFolder(FolderOf(finalPath_));
}

std::string ReadWholeFile(const std::string& path)
{
    TFile file(path, TOpenMode::ReadShared);
    const std::uint64_t size = file.Size();
    if (size >= kMaxTextSize)
        throw EFOpenError(FullPath(path), SystemReason(EFBIG));
    // One byte more than the size tells whether others appended since; the text then ends
    // where the file really ends.
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        have += file.ReadUpTo(have, text.data() + have, text.size() - have);
        if (have < text.size())
            break;
        if (text.size() >= kMaxTextSize)
            throw EFOpenError(FullPath(path), SystemReason(EFBIG));
        text.resize(std::min(kMaxTextSize, text.size() * 2));
    }
    text.resize(have);
    return text;
}

void SetFileCallInterceptor(TFileCallInterceptor interceptor)
{
    Interceptor() = std::move(interceptor);
}

} // namespace korvel
