#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

// The engine's only door to the operating system: thin calls, one system's in
// SystemFilesPosix.cpp and the other's in SystemFilesWin32.cpp. A failed call raises
// EInOutError with the system's own number; the calls a test may want to fail ask the seam
// below first.
namespace korvel {

// A file descriptor, or on Windows a HANDLE; -1 is none on both.
using TNativeFile = std::intptr_t;
inline constexpr TNativeFile kNoFile = -1;

// Which file a path names, whatever way it is reached (another path, a hard or symbolic link).
// On Windows: the volume's serial number and the file's index on it.
struct TFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const TFileId&) const = default;
};

// The locks below are advisory on Linux: they hold against programs that ask for a lock too
// (every operation of ours does), not against one that simply writes. On Windows they are the
// share modes of the open, which the system enforces against every program.
enum class TOpenMode {
    // Reading, under a shared lock: others may lock it for reading too, but not for writing.
    ReadShared,
    // Reading and writing, under an exclusive lock: nobody else gets a lock of either kind.
    ReadWriteExclusive,
    // Reading, under an exclusive lock, of a file that is about to be replaced by a new
    // content (TReplacement). A symbolic link is followed once, here: the file is then reached
    // through its folder, held open, so the file that is checked is the file that is replaced.
    ReadForReplace,
};

// Test seam: handed to the file calls of a run, and asked before each of them. It may let the
// call fail with a system error number, errno or on Windows a GetLastError code (for a write,
// after letting `allowed` bytes reach the file), or pause it; returning {size, 0} lets it
// through. path is the file's path (for a rename, the path it replaces; for the folder's sync,
// the folder's). Protect comes before each change of a new content's owner, permissions or
// attributes. A run without one (nullptr) makes its calls as they are, and asks nothing.
enum class TFileCall { Open, Read, Write, Sync, Close, Rename, Protect };
struct TCallVerdict {
    std::size_t allowed;
    int error;
};
class IFileSeam {
public:
    virtual ~IFileSeam() = default;
    // Called on whatever thread makes the file call.
    virtual TCallVerdict Ask(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size) = 0;
};

using TFileCallInterceptor =
    std::function<TCallVerdict(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size)>;

// A seam that hands each question to a function.
class TFileSeam final : public IFileSeam {
public:
    explicit TFileSeam(TFileCallInterceptor ask) : ask_(std::move(ask)) {}
    TCallVerdict Ask(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size) override
    {
        return ask_(call, path, offset, size);
    }

private:
    TFileCallInterceptor ask_;
};

// The absolute form of a path, as error messages name files.
std::string FullPath(const std::string& path);

namespace sys {

// The most one read or write call moves: below what either system takes in one call.
inline constexpr std::size_t kMaxChunk = std::size_t{1} << 30;

// A UTF-8 path as the standard library's path, and back; a plain string would be taken in
// the ANSI code page on Windows.
std::filesystem::path NativePath(const std::string& utf8);
std::string Utf8Path(const std::filesystem::path& path);

// The seam's verdict on a call (none: let through), and the same for a call that moves no
// bytes, raised.
TCallVerdict Intercept(IFileSeam* seam, TFileCall call, const std::string& path, std::uint64_t offset,
                       std::size_t size);
void AskSeam(IFileSeam* seam, TFileCall call, const std::string& path);

[[noreturn]] void RaiseIoError(int systemError);
// The system's own words for an error number, as "Cannot open file" shows them.
std::string SystemReason(int systemError);
// The system's numbers for the failures the common code names itself.
extern const int kDiskFullError;
extern const int kFileTooLargeError;
// A file the system will not move onto while it is open (Windows): the replaced file's own
// handle is closed the moment before its new content moves in.
extern const bool kReplacedFileMustBeClosed;

// A folder that names are looked up in. On Linux it is held open, so every look-up is in
// this very folder whatever happens to its path meanwhile; on Windows it is its path.
class TFolder {
public:
    TFolder() = default;
    // Raises EInOutError when the folder cannot be had.
    explicit TFolder(const std::string& path);
    ~TFolder();
    TFolder(TFolder&& other) noexcept;
    TFolder& operator=(TFolder&& other) noexcept;

    const std::string& Path() const noexcept { return path_; }
    TNativeFile Handle() const noexcept { return handle_; }
    // The path of a name in the folder.
    std::string PathOf(const std::string& name) const;

private:
    std::string path_;
    TNativeFile handle_ = kNoFile;
};

// A file's folder and its name there. For a symbolic link, the file it ends at: the link is
// followed once, when the place is made.
struct TPlace {
    TFolder folder;
    std::string name;
};
TPlace PlaceOf(const std::string& path);

// An open, or why it failed: the system's number, and whether the path names something
// that is no regular file (a folder, a pipe, a device), a name already taken by another file,
// or a folder that takes no new file.
struct TOpened {
    TNativeFile file = kNoFile;
    int error = 0;
    bool notRegular = false;
    bool nameTaken = false;
    bool folderRefused = false;
};
// Opens a file for mode and takes its lock. ReadForReplace opens the name in place, and
// follows no symbolic link there.
TOpened OpenFile(const std::string& path, TOpenMode mode, const TPlace* place = nullptr);
void CloseQuietly(TNativeFile file) noexcept;

// A file handle that is closed when it goes.
class TOwnedFile {
public:
    TOwnedFile() = default;
    explicit TOwnedFile(TNativeFile file) noexcept : file_(file) {}
    ~TOwnedFile() { CloseQuietly(file_); }
    TOwnedFile(TOwnedFile&& other) noexcept : file_(other.Release()) {}
    TOwnedFile& operator=(TOwnedFile&& other) noexcept
    {
        CloseQuietly(file_);
        file_ = other.Release();
        return *this;
    }
    TNativeFile Get() const noexcept { return file_; }
    TNativeFile Release() noexcept
    {
        const TNativeFile file = file_;
        file_ = kNoFile;
        return file;
    }

private:
    TNativeFile file_ = kNoFile;
};

// One read or write of at most kMaxChunk bytes at offset; a read gives 0 at the end of the
// file, a write 0 when it stores nothing.
std::size_t ReadSome(TNativeFile file, void* buffer, std::size_t size, std::uint64_t offset);
std::size_t WriteSome(TNativeFile file, const void* data, std::size_t size, std::uint64_t offset);
// Lets large writes head for the disk while the next ones are prepared; only a hint.
void StartWriteBack(TNativeFile file, std::uint64_t offset, std::size_t size) noexcept;
// Puts what was written on the disk.
void SyncFile(TNativeFile file, const std::string& path, IFileSeam* seam);
// Closes whatever happens, and reports a failure.
void CloseFile(TNativeFile file, const std::string& path, IFileSeam* seam);
std::uint64_t SizeOf(TNativeFile file);
TFileId IdOf(TNativeFile file);
// What changes when a file is written to or has its protections changed: its size, the times
// of its last write and its last change, and its permissions (Windows: its attributes).
struct TFileState {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    std::uint32_t mode = 0;
    bool operator==(const TFileState&) const = default;
};
TFileState StateOf(TNativeFile file);
// The identity of the file a path names, following links; none when it cannot be had.
std::optional<TFileId> IdOfPath(const std::string& path);
// The same for a name in a folder, following no link there.
std::optional<TFileId> IdAt(const TFolder& folder, const std::string& name);

// A write past a file-size limit must fail like a full disk rather than end the process.
void PrepareForWriting() noexcept;

// Raises, before anything is written, for a file that cannot be replaced by a new content
// that keeps what its owner set on it: a file the user may not write ("File access denied"),
// and EProtectedFileError, naming oldPath, for one with several names (hard links) or
// another owner.
void CheckReplaceable(TNativeFile old, const TPlace& place, const std::string& oldPath);
// Creates name in folder, new, for writing, with no more permission than the file it will
// replace (old), or what any new file of the user's gets where there is none.
TOpened CreateFileIn(const TFolder& folder, const std::string& name, TNativeFile old);
// Gives the new file what the old one has: its owner, group, permissions, access control
// list and extended attributes (Linux), the attributes Explorer shows (Windows). Raises
// EProtectedFileError, naming oldPath, where the system refuses one of them.
void KeepProtections(TNativeFile old, TNativeFile made, const std::string& oldPath, const std::string& madePath,
                     IFileSeam* seam);
// Gives made the permission bits of from (read, write, execute for owner, group and others;
// no set-id bits). Nothing on Windows, where a new file takes its folder's access list.
void GivePermissions(TNativeFile from, TNativeFile made, const std::string& madePath, IFileSeam* seam);
// Gives the file from the name to in folder. Replacing: over the file there; otherwise only
// if no file has that name, at the moment of the move (EFileExistsError).
void MoveInFolder(const TFolder& folder, const std::string& from, const std::string& to, bool replacing);
void RemoveQuietly(const TFolder& folder, const std::string& name) noexcept;
// Whether an open for replacing, or a move onto, the file at path failed (errorCode, the code
// of the EInOutError it raised) because another program has the file open: Windows replaces
// no file that is open without delete sharing. Never on Linux.
bool HeldElsewhere(const std::string& path, int errorCode);
// Makes the moves in folder survive a power cut.
void SyncFolder(const TFolder& folder, IFileSeam* seam);

unsigned long ProcessId() noexcept;

// Keeps a temporary file from outliving a process that is ended by an interruption while the
// file lives: Ctrl-C, a terminal that goes or a request to end (SIGINT, SIGHUP, SIGTERM; on
// Windows a console's Ctrl-C, Ctrl-Break or close), once the program has asked for that with
// RemoveTemporariesWhenInterrupted. The process then ends as the interruption would have ended
// it. At most a few files at a time are kept so; the rest are left to a kill's fate.
class TRemovedWhenInterrupted {
public:
    TRemovedWhenInterrupted(const TFolder& folder, const std::string& name) noexcept;
    ~TRemovedWhenInterrupted();
    TRemovedWhenInterrupted(const TRemovedWhenInterrupted&) = delete;
    TRemovedWhenInterrupted& operator=(const TRemovedWhenInterrupted&) = delete;

private:
    int slot_ = -1;
};
void RemoveTemporariesWhenInterrupted();

// While an object lives, an interruption (as above) asks the work under way to stop instead
// of ending the process: Asked() then tells which came. One that comes after it, while the
// work is stopping, only writes notice to standard error. The process must have asked for
// RemoveTemporariesWhenInterrupted first.
class TStopOnInterruption {
public:
    explicit TStopOnInterruption(const char* notice) noexcept;
    ~TStopOnInterruption();
    TStopOnInterruption(const TStopOnInterruption&) = delete;
    TStopOnInterruption& operator=(const TStopOnInterruption&) = delete;

    // 0 while none came; else the first one's signal number as Linux numbers them: SIGINT (2)
    // for Ctrl-C (and Windows' Ctrl-Break), SIGHUP (1) for a terminal that went (a console
    // window closed), SIGTERM (15) for a request to end. It stays once the object is gone.
    static int Asked() noexcept;
};

#ifdef _WIN32
// A path as every file call here takes it: absolute and in the \\?\ form (\\?\UNC\ for a
// share), which lifts the limit of 260 characters; as the system takes that form as it
// stands, the path is made whole first, as the system reads one without it (slashes, "." and
// "..", relative to the current folder). A path already in that form, or a device's (\\.\),
// is taken as given.
std::wstring SystemPath(const std::string& path);
#endif

} // namespace sys
} // namespace korvel
