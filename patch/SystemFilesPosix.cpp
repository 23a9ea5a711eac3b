#include "SystemFiles.h"

#include "Errors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace korvel::sys {

namespace {

// Writes from this size on start their way to the disk at once.
constexpr std::size_t kWriteBackFrom = std::size_t{64} << 10;

const char* const kLockedReason =
    Marked("The process cannot access the file because it is being used by another process");
const char* const kAccessControlList = "system.posix_acl_access";

// The code an EInOutError carries for a system error number: the code of the table's text for
// the same failure where there is one, so both builds show one text; otherwise the number
// negated, shown as it is with the system's words ("I/O error 28 (No space left on device)").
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
    default: return io_code::FromUnmappedSystemError(systemError);
    }
}

int Fd(TNativeFile file) noexcept
{
    return static_cast<int>(file);
}

// Makes a system call whose failure is -1 and errno, again while a signal interrupts it; any
// other failure is raised. Its result otherwise.
template <class Call>
auto Checked(Call call)
{
    for (;;) {
        const auto result = call();
        if (result >= 0)
            return result;
        if (errno != EINTR)
            RaiseIoError(errno);
    }
}

struct stat StatOf(TNativeFile file)
{
    struct stat info {};
    Checked([&] { return ::fstat(Fd(file), &info); });
    return info;
}

TFileId IdFrom(const struct stat& info) noexcept
{
    return TFileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The names of a file's extended attributes that this user can see; none where the file
// system has none.
std::vector<std::string> AttributeNames(int fd)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP || errno == EOPNOTSUPP)
                return {};
            RaiseIoError(errno);
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            RaiseIoError(errno);
        std::vector<std::string> names;
        for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
            const std::size_t end = list.find('\0', at);
            names.emplace_back(list, at, end - at);
            at = end + 1;
        }
        return names;
    }
    RaiseIoError(ERANGE);
}

// An extended attribute's value; none when the file has no such attribute.
std::optional<std::string> AttributeValue(int fd, const std::string& name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0 && (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP))
            return std::nullopt;
        if (size < 0)
            RaiseIoError(errno);
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name.c_str(), value.data(), value.size());
        if (got < 0 && errno == ERANGE)
            continue;
        if (got < 0)
            RaiseIoError(errno);
        value.resize(static_cast<std::size_t>(got));
        return value;
    }
    RaiseIoError(ERANGE);
}

std::string AttributeWords(const std::string& name)
{
    return name == kAccessControlList ? std::string(Tr("its access control list"))
                                      : Fill(Tr("its extended attribute \"%s\""), {name});
}

// Makes the new file's extended attributes (access control lists among them) those of the
// old one: the old one's given, any other the new one got from its folder taken away.
void KeepAttributes(int old, int made, const std::string& oldPath, const std::string& madePath, IFileSeam* seam)
{
    const std::vector<std::string> kept = AttributeNames(old);
    for (const std::string& name : kept) {
        const std::optional<std::string> value = AttributeValue(old, name);
        if (!value || AttributeValue(made, name) == value)
            continue;
        AskSeam(seam, TFileCall::Protect, madePath);
        if (::fsetxattr(made, name.c_str(), value->data(), value->size(), 0) != 0)
            throw EProtectedFileError(oldPath,
                                      Fill(Tr("%s cannot be kept (%s)"), {AttributeWords(name), std::strerror(errno)}));
    }
    for (const std::string& name : AttributeNames(made)) {
        if (std::find(kept.begin(), kept.end(), name) != kept.end())
            continue;
        AskSeam(seam, TFileCall::Protect, madePath);
        if (::fremovexattr(made, name.c_str()) != 0 && errno != ENODATA)
            throw EProtectedFileError(oldPath,
                                      Fill(Tr("%s would be added (%s)"), {AttributeWords(name), std::strerror(errno)}));
    }
}

// The file attributes (chattr) a new content keeps: no access time (A), no dump (d),
// synchronous writes (S), compression (c, m) and no copy on write (C). Immutable and append
// only files are refused before this, as no one may replace them.
constexpr int kKeptFileFlags = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOMP_FL | FS_NOCOW_FL;

// Gives the new file the old one's file attributes, or refuses.
void KeepFileFlags(int old, int made, const std::string& oldPath, const std::string& madePath, IFileSeam* seam)
{
    int flags = 0;
    if (::ioctl(old, FS_IOC_GETFLAGS, &flags) != 0) {
        // A file system without such attributes.
        if (errno == ENOTTY || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EINVAL)
            return;
        RaiseIoError(errno);
    }
    const int wanted = flags & kKeptFileFlags;
    if (wanted == 0)
        return;
    int current = 0;
    if (::ioctl(made, FS_IOC_GETFLAGS, &current) == 0 && (current & wanted) == wanted)
        return;
    current |= wanted;
    AskSeam(seam, TFileCall::Protect, madePath);
    if (::ioctl(made, FS_IOC_SETFLAGS, &current) != 0)
        throw EProtectedFileError(oldPath, Fill(Tr("its file attributes (chattr) cannot be kept (%s)"),
                                                {std::strerror(errno)}));
}

} // namespace

const int kDiskFullError = ENOSPC;
const int kFileTooLargeError = EFBIG;
// A rename replaces an open file: the lock stays held until the new content is in place.
const bool kReplacedFileMustBeClosed = false;

[[noreturn]] void RaiseIoError(int systemError)
{
    const int code = InOutCode(systemError);
    throw EInOutError(code, code < 0 ? SystemReason(systemError) : std::string());
}

std::string SystemReason(int systemError)
{
    // A lock held elsewhere has no words of its own here; Windows' stand in.
    if (systemError == EWOULDBLOCK)
        return Tr(kLockedReason);
    return std::strerror(systemError);
}

TFolder::TFolder(const std::string& path)
    : path_(path)
{
    // O_PATH: a folder whose names may be looked up but not listed is reached all the same.
    handle_ = Checked([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

TFolder::~TFolder()
{
    if (handle_ >= 0)
        ::close(Fd(handle_));
}

TOpened OpenFile(const std::string& path, TOpenMode mode, const TPlace* place)
{
    // Not blocking on open: a named pipe given as a file would otherwise hang the program.
    const int flags = (mode == TOpenMode::ReadWriteExclusive ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK;
    TOpened opened;
    const int fd = place != nullptr ? ::openat(Fd(place->folder.Handle()), place->name.c_str(), flags | O_NOFOLLOW)
                                    : ::open(path.c_str(), flags);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        opened.error = errno;
    else if (S_ISDIR(info.st_mode))
        opened.error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        opened.error = EINVAL, opened.notRegular = true;
    else if (::flock(fd, (mode == TOpenMode::ReadShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
        opened.error = errno;
    if (opened.error != 0)
        ::close(fd);
    else
        opened.file = fd;
    return opened;
}

void CloseQuietly(TNativeFile file) noexcept
{
    if (file != kNoFile)
        ::close(Fd(file));
}

std::size_t ReadSome(TNativeFile file, void* buffer, std::size_t size, std::uint64_t offset)
{
    return static_cast<std::size_t>(Checked([&] { return ::pread(Fd(file), buffer, size, static_cast<off_t>(offset)); }));
}

std::size_t WriteSome(TNativeFile file, const void* data, std::size_t size, std::uint64_t offset)
{
    return static_cast<std::size_t>(Checked([&] { return ::pwrite(Fd(file), data, size, static_cast<off_t>(offset)); }));
}

// Large writes go to the disk while the next ones are prepared, so the closing sync finds
// little left to do. Only a hint: the sync is what waits, and what reports a failure.
void StartWriteBack(TNativeFile file, std::uint64_t offset, std::size_t size) noexcept
{
#ifdef SYNC_FILE_RANGE_WRITE
    if (size >= kWriteBackFrom)
        ::sync_file_range(Fd(file), static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
    (void)file, (void)offset, (void)size;
#endif
}

void SyncFile(TNativeFile file, const std::string& path, IFileSeam* seam)
{
    AskSeam(seam, TFileCall::Sync, path);
    Checked([&] { return ::fsync(Fd(file)); });
}

void CloseFile(TNativeFile file, const std::string& path, IFileSeam* seam)
{
    const TCallVerdict verdict = Intercept(seam, TFileCall::Close, path, 0, 0);
    const int closed = ::close(Fd(file));
    const int error = errno;
    if (verdict.error != 0)
        RaiseIoError(verdict.error);
    if (closed != 0 && error != EINTR)
        RaiseIoError(error);
}

std::uint64_t SizeOf(TNativeFile file)
{
    return static_cast<std::uint64_t>(StatOf(file).st_size);
}

TFileId IdOf(TNativeFile file)
{
    return IdFrom(StatOf(file));
}

TFileState StateOf(TNativeFile file)
{
    const struct stat info = StatOf(file);
    const auto nanoseconds = [](const timespec& at) { return std::int64_t{at.tv_sec} * 1'000'000'000 + at.tv_nsec; };
    return {static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim),
            static_cast<std::uint32_t>(info.st_mode)};
}

std::optional<TFileId> IdOfPath(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return IdFrom(info);
}

std::optional<TFileId> IdAt(const TFolder& folder, const std::string& name)
{
    struct stat info {};
    if (::fstatat(Fd(folder.Handle()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return IdFrom(info);
}

// A write past RLIMIT_FSIZE would kill the process with SIGXFSZ and leave a file cut short;
// ignored, the write fails with EFBIG like any full disk and the operation cleans up. Set
// anew before each writing step, since whoever runs the engine may have reset it.
void PrepareForWriting() noexcept
{
    std::signal(SIGXFSZ, SIG_IGN);
}

void CheckReplaceable(TNativeFile old, const TPlace& place, const std::string& oldPath)
{
    const struct stat info = StatOf(old);
    // Root may write any file, so for root a file that no one may write counts as read-only;
    // the access check still catches what stops root too (an immutable file).
    if (::geteuid() == 0 && (info.st_mode & 0222) == 0)
        RaiseIoError(EACCES);
    Checked([&] { return ::faccessat(Fd(place.folder.Handle()), place.name.c_str(), W_OK, AT_EACCESS); });
    if (info.st_nlink > 1)
        throw EProtectedFileError(
            oldPath, Fill(Tr("it has %s names (hard links), and the others would keep the old text"),
                          {std::to_string(info.st_nlink)}));
    if (info.st_uid != ::geteuid() && ::geteuid() != 0)
        throw EProtectedFileError(oldPath, Tr("it belongs to another user, and its new content would be yours"));
}

TOpened CreateFileIn(const TFolder& folder, const std::string& name, TNativeFile old)
{
    // No more permission than the file it will replace, even for a moment; a new file's
    // usual 0666 under the user's umask where there is none.
    const mode_t mode = old != kNoFile ? StatOf(old).st_mode & 0600 : 0666;
    TOpened made;
    const int fd = ::openat(Fd(folder.Handle()), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
        made.file = fd;
        return made;
    }
    made.error = errno;
    made.nameTaken = made.error == EEXIST;
    made.folderRefused = made.error == EACCES || made.error == EPERM || made.error == EROFS;
    return made;
}

void KeepProtections(TNativeFile old, TNativeFile made, const std::string& oldPath, const std::string& madePath,
                     IFileSeam* seam)
{
    // The new file has rights for its owner alone until it has the old one's: no step below
    // lets anyone in whom the old file keeps out, not for a moment.
    const struct stat info = StatOf(old);
    const struct stat mine = StatOf(made);
    if (info.st_uid != mine.st_uid || info.st_gid != mine.st_gid) {
        AskSeam(seam, TFileCall::Protect, madePath);
        if (::fchown(Fd(made), info.st_uid, info.st_gid) != 0)
            throw EProtectedFileError(oldPath, Fill(Tr("its group cannot be kept (%s)"), {std::strerror(errno)}));
    }
    // The access control list before the permissions: with one, the group's permission bits
    // are its mask, which set first would give the owning group the mask's rights until the
    // list came. One the folder gave the new file goes.
    KeepAttributes(Fd(old), Fd(made), oldPath, madePath, seam);
    // After the owner, as a change of owner clears the set-id bits; only where they differ, as
    // some file systems (FAT through FUSE) refuse any change of them.
    if ((StatOf(made).st_mode & 07777) != (info.st_mode & 07777)) {
        AskSeam(seam, TFileCall::Protect, madePath);
        Checked([&] { return ::fchmod(Fd(made), info.st_mode & 07777); });
    }
    KeepFileFlags(Fd(old), Fd(made), oldPath, madePath, seam);
}

void GivePermissions(TNativeFile from, TNativeFile made, const std::string& madePath, IFileSeam* seam)
{
    const mode_t wanted = StatOf(from).st_mode & 0777;
    if ((StatOf(made).st_mode & 07777) == wanted)
        return;
    AskSeam(seam, TFileCall::Protect, madePath);
    Checked([&] { return ::fchmod(Fd(made), wanted); });
}

namespace {

// Moves from to to unless a file of that name turned up meanwhile (EFileExistsError). A rename
// that refuses to replace does it in one step; a file system that takes no such rename takes
// a hard link, which fails on a taken name too. FAT and exFAT, the usual file systems of
// memory cards, have neither: the name is looked up just before a plain rename, which leaves
// a moment for a race but is all they allow.
void MoveUnlessTaken(const TFolder& folder, const std::string& from, const std::string& to)
{
    const int at = Fd(folder.Handle());
    const auto taken = [&] { throw EFileExistsError(FullPath(folder.PathOf(to))); };
#ifdef RENAME_NOREPLACE
    if (::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE) == 0)
        return;
    if (errno == EEXIST)
        taken();
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        RaiseIoError(errno);
#endif
    if (::linkat(at, from.c_str(), at, to.c_str(), 0) == 0) {
        ::unlinkat(at, from.c_str(), 0);
        return;
    }
    if (errno == EEXIST)
        taken();
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP)
        RaiseIoError(errno);
    if (IdAt(folder, to))
        taken();
    Checked([&] { return ::renameat(at, from.c_str(), at, to.c_str()); });
}

} // namespace

void MoveInFolder(const TFolder& folder, const std::string& from, const std::string& to, bool replacing)
{
    if (!replacing) {
        MoveUnlessTaken(folder, from, to);
        return;
    }
    const int at = Fd(folder.Handle());
    Checked([&] { return ::renameat(at, from.c_str(), at, to.c_str()); });
}

void RemoveQuietly(const TFolder& folder, const std::string& name) noexcept
{
    ::unlinkat(Fd(folder.Handle()), name.c_str(), 0);
}

void SyncFolder(const TFolder& folder, IFileSeam* seam)
{
    AskSeam(seam, TFileCall::Sync, folder.Path());
    const int fd = Checked([&] { return ::openat(Fd(folder.Handle()), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    // Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0 && error != EINVAL)
        RaiseIoError(error);
}

// A rename replaces a file whoever has it open.
bool HeldElsewhere(const std::string&, int)
{
    return false;
}

unsigned long ProcessId() noexcept
{
    return static_cast<unsigned long>(::getpid());
}

namespace {

// The temporary files to take away on an interruption. A handler may run at any moment, so a
// slot is filled before it is marked in use, and only unlinkat, which a handler may call, is
// called on it.
struct TInterruptSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 in use
    int folder = -1;
    char name[256] = {};
};
constexpr int kInterruptSlots = 16;
TInterruptSlot gInterruptSlots[kInterruptSlots];

// While a TStopOnInterruption lives: its notice; the first interruption's signal.
std::atomic<const char*> gStopNotice{nullptr};
std::atomic<int> gStopAsked{0};

void OnInterruption(int signal)
{
    if (const char* notice = gStopNotice.load()) {
        int none = 0;
        if (!gStopAsked.compare_exchange_strong(none, signal)) {
            const int saved = errno;
            [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, notice, std::strlen(notice));
            errno = saved;
        }
        return;
    }
    for (TInterruptSlot& slot : gInterruptSlots)
        if (slot.state.load() == 2)
            ::unlinkat(slot.folder, slot.name, 0);
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

} // namespace

TRemovedWhenInterrupted::TRemovedWhenInterrupted(const TFolder& folder, const std::string& name) noexcept
{
    if (name.size() >= sizeof gInterruptSlots[0].name)
        return;
    for (int i = 0; i < kInterruptSlots; ++i) {
        int free = 0;
        if (!gInterruptSlots[i].state.compare_exchange_strong(free, 1))
            continue;
        gInterruptSlots[i].folder = Fd(folder.Handle());
        std::memcpy(gInterruptSlots[i].name, name.c_str(), name.size() + 1);
        gInterruptSlots[i].state.store(2);
        slot_ = i;
        return;
    }
}

TRemovedWhenInterrupted::~TRemovedWhenInterrupted()
{
    if (slot_ >= 0)
        gInterruptSlots[slot_].state.store(0);
}

void RemoveTemporariesWhenInterrupted()
{
    struct sigaction action {};
    action.sa_handler = OnInterruption;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGHUP, SIGTERM}) {
        // A signal the program was started to ignore (nohup, a background job) stays ignored.
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
            ::sigaction(signal, &action, nullptr);
    }
}

TStopOnInterruption::TStopOnInterruption(const char* notice) noexcept
{
    gStopNotice.store(notice);
}

TStopOnInterruption::~TStopOnInterruption()
{
    gStopNotice.store(nullptr);
}

int TStopOnInterruption::Asked() noexcept
{
    return gStopAsked.load();
}

} // namespace korvel::sys
