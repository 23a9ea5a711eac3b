#include "FileAccess.h"

#include "Errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel {

namespace {

// A function-local static, so a seam installed from another file's static initializer holds.
TWriteInterceptor& WriteInterceptor()
{
    static TWriteInterceptor interceptor;
    return interceptor;
}

// The most one read() or write() call moves; Linux stops a little below 2 GiB anyway.
constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// Writes from this size on start their way to the disk at once.
constexpr std::size_t kWriteBackFrom = std::size_t{64} << 10;

// Lines are indexed with 32-bit positions; nothing near this size is a patch.
constexpr std::size_t kMaxTextSize = std::numeric_limits<std::uint32_t>::max();

const char* kNotRegularReason = "It is not a regular file";
const char* kLockedReason = "The process cannot access the file because it is being used by another process";

std::string SystemReason(int error)
{
    return std::strerror(error);
}

int OpenFlags(TOpenMode mode)
{
    return mode == TOpenMode::ReadShared ? O_RDONLY | O_CLOEXEC : O_RDWR | O_CLOEXEC;
}

int LockKind(TOpenMode mode)
{
    return mode == TOpenMode::ReadWriteExclusive || mode == TOpenMode::UpdateExisting ? LOCK_EX
                                                                                        : LOCK_SH;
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

} // namespace

int InOutCode(int systemError) noexcept
{
    // The codes match what the same failure reports on Windows, so both builds show one text.
    switch (systemError) {
    case ENOENT: return io_code::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL: return io_code::InvalidFilename;
    case EMFILE:
    case ENFILE: return io_code::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return io_code::AccessDenied;
    case EWOULDBLOCK: return io_code::SharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return io_code::HandleDiskFull;
    // Its number would read as "File access denied"; this is the device error's own code.
    case EIO: return io_code::DeviceError;
    default: return systemError;
    }
}

std::string FullPath(const std::string& path)
{
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

TFile::TFile(const std::string& path, TOpenMode mode)
    : path_(path)
{
    // Not blocking on open: a named pipe given as a file would otherwise hang the program.
    fd_ = ::open(path.c_str(), OpenFlags(mode) | O_NONBLOCK);
    int error = fd_ < 0 ? errno : 0;
    bool regular = true;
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
    if (mode == TOpenMode::UpdateExisting)
        throw EInOutError(InOutCode(error));
    throw EFOpenError(FullPath(path), !regular             ? kNotRegularReason
                                      : error == EWOULDBLOCK ? kLockedReason
                                                             : SystemReason(error));
}

TFile::~TFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TFile::RaiseIoError(int systemError) const
{
    throw EInOutError(InOutCode(systemError));
}

std::uint64_t TFile::Size() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        RaiseIoError(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t TFile::ReadUpTo(std::uint64_t offset, void* buffer, std::size_t size) const
{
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
    const std::uint64_t start = offset;
    const std::size_t total = size;
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t chunk = std::min(size, kMaxChunk);
        int injectedError = 0;
        if (const TWriteInterceptor& intercept = WriteInterceptor()) {
            const TWriteVerdict verdict = intercept(path_, offset, chunk);
            if (verdict.error != 0) {
                chunk = std::min(chunk, verdict.allowed);
                injectedError = verdict.error;
            }
        }
        ssize_t put = chunk == 0 ? 0 : ::pwrite(fd_, in, chunk, static_cast<off_t>(offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            RaiseIoError(errno);
        }
        if (put == 0) {
            // A write that stores nothing and names no reason: the device is full.
            RaiseIoError(injectedError != 0 ? injectedError : ENOSPC);
        }
        in += put;
        offset += static_cast<std::uint64_t>(put);
        size -= static_cast<std::size_t>(put);
        if (injectedError != 0 && size > 0)
            RaiseIoError(injectedError);
    }
    StartWriteBack(fd_, start, total);
}

void TFile::Truncate(std::uint64_t size)
{
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
        RaiseIoError(errno);
}

void TFile::Sync()
{
    if (::fsync(fd_) != 0)
        RaiseIoError(errno);
}

void TFile::Close()
{
    const int fd = fd_;
    fd_ = -1;
    if (fd >= 0 && ::close(fd) != 0)
        RaiseIoError(errno);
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

void SetWriteInterceptor(TWriteInterceptor interceptor)
{
    WriteInterceptor() = std::move(interceptor);
}

} // namespace korvel
