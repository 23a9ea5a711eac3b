#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// The engine's only door to the operating system. Everything above it is portable C++.
namespace korvel {

// The locks below are advisory on Linux: they hold against programs that ask for a lock too
// (every operation of ours does), not against one that simply writes. On Windows they are the
// share modes of the open, which the system enforces against every program.
enum class TOpenMode {
    // Reading, under a shared lock: others may lock it for reading too, but not for writing.
    // Open failures raise EFOpenError.
    ReadShared,
    // Reading and writing, under an exclusive lock: nobody else gets a lock of either kind.
    // Open failures raise EFOpenError.
    ReadWriteExclusive,
    // Reading, under an exclusive lock, of a file that is about to be replaced by a new
    // content (TReplacement). Open failures raise EInOutError, as every other step of storing
    // the undo data does.
    ReadForReplace,
};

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

// An open file. It is open exactly as long as the object lives and holds its lock as long.
class TFile {
public:
    TFile(const std::string& path, TOpenMode mode);
    ~TFile();
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    const std::string& Path() const noexcept { return path_; }
    std::uint64_t Size() const;
    TFileId Id() const;

    // Reads up to size bytes; fewer only at the end of the file.
    std::size_t ReadUpTo(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Reads exactly size bytes; fewer left in the file raises EReadError.
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const;
    // Stores all size bytes or raises EInOutError.
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);
    // Asks the system to put what was written on the disk before returning.
    void Sync();
    // Closes now and reports a failure; the destructor closes silently otherwise. The file is
    // closed either way.
    void Close();

private:
    std::string path_;
    // Mutable: on Windows, the replacement of a file opened ReadForReplace closes it right
    // before its new content moves in, since Windows moves nothing onto an open file.
    mutable TNativeFile file_ = kNoFile;
};

// A new content for a file, written to a temporary file beside it and put in its place whole
// by Commit(), or not at all: whatever happens meanwhile (a full disk, a crash, a kill), the
// path names either the old content or the whole new one. For a symbolic link, the file it
// points to gets the new content and the link stays a link. The new file keeps the old one's
// permissions.
enum class TReplaceMode {
    Replace,    // the file must exist
    CreateNew,  // the file must not exist, also at the moment of Commit()
};

class TReplacement {
public:
    // Raises EFolderNotWritableError when the folder takes no new file, EInOutError otherwise.
    TReplacement(const std::string& path, TReplaceMode mode);
    // Removes the temporary file unless Commit() went through.
    ~TReplacement();
    TReplacement(const TReplacement&) = delete;
    TReplacement& operator=(const TReplacement&) = delete;

    // Adds bytes to the new content.
    void Write(std::string_view bytes);
    // Puts the new content on the disk, then in place of the old, then makes that durable.
    void Commit();

private:
    void Flush();

    std::string finalPath_;
    std::string tempPath_;
    TReplaceMode mode_;
    TNativeFile file_ = kNoFile;
    std::uint64_t written_ = 0;
    std::string buffer_;
    bool committed_ = false;
};

// Asks the system to back the memory [data, data + size) with large pages where it can. The
// first touch of each page costs a fault, and faults are dear (in a virtual machine, some
// microseconds each), so a buffer of tens of megabytes fills several times quicker in pages of
// 2 MB than in pages of 4 KB. Only a hint: nothing fails without it.
void PreferLargePages(void* data, std::size_t size) noexcept;

// The bytes to allocate for a buffer of at least bytes: from 2 MB on, a whole number of large
// pages less one small page, which holds the C library's note in front of the block. The
// system then places the block on a large-page boundary, so every large page of it can be had.
std::size_t LargeAllocationSize(std::size_t bytes) noexcept;

// Makes room for at least count elements in a string or vector, before any of them is
// touched, so the room can be had in large pages.
template <class Container>
void ReserveLarge(Container& container, std::size_t count)
{
    using TElement = std::remove_cvref_t<decltype(*container.data())>;
    container.reserve(LargeAllocationSize(count * sizeof(TElement)) / sizeof(TElement));
    PreferLargePages(container.data(), container.capacity() * sizeof(TElement));
}

// An array of count elements, left uninitialised, in large pages where the system has them.
template <class T>
std::unique_ptr<T[]> NewLargeArray(std::size_t count)
{
    const std::size_t elements = LargeAllocationSize(count * sizeof(T)) / sizeof(T);
    auto array = std::make_unique_for_overwrite<T[]>(elements);
    PreferLargePages(array.get(), elements * sizeof(T));
    return array;
}

// The whole content of a file, read in one go under TOpenMode::ReadShared.
std::string ReadWholeFile(const std::string& path);

// The identity of the file a path names, following links; none when it cannot be had.
std::optional<TFileId> FileIdOf(const std::string& path);

// The absolute form of a path, as error messages name files.
std::string FullPath(const std::string& path);

// Test seam: consulted before every file call. It may let the call fail with a system error
// number, errno or on Windows a GetLastError code (for a write, after letting `allowed` bytes
// reach the file), or pause it; returning {size, 0} lets it through. path is the file's path
// (for a rename, the path it replaces; for the folder's sync, the folder's).
enum class TFileCall { Open, Read, Write, Sync, Close, Rename };
struct TCallVerdict {
    std::size_t allowed;
    int error;
};
using TFileCallInterceptor =
    std::function<TCallVerdict(TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size)>;
void SetFileCallInterceptor(TFileCallInterceptor interceptor);

#ifdef _WIN32
// Paths and texts are UTF-8 inside the program and UTF-16 at the Windows API.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
#endif

} // namespace korvel
