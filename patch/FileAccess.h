#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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
    // Writes bytes at the end of the temporary file, past the buffer.
    void Pass(std::string_view bytes);

    std::string finalPath_;
    std::string tempPath_;
    TReplaceMode mode_;
    TNativeFile file_ = kNoFile;
    std::uint64_t written_ = 0;
    std::string buffer_;
    bool committed_ = false;
};

// Memory for the buffers of a large patch: from 2 MB on, a mapping of its own, asked for pages
// of 2 MB before anything touches it; below that, the usual heap. The first touch of each page
// costs a fault, and faults are dear (in a virtual machine, some microseconds each), so a
// buffer of tens of megabytes fills several times quicker in large pages. Raises std::bad_alloc.
void* AllocateMemory(std::size_t bytes);
void FreeMemory(void* data, std::size_t bytes) noexcept;

// An allocator for the containers of a large patch's index.
template <class T>
struct TLargeAllocator {
    using value_type = T;
    TLargeAllocator() noexcept = default;
    template <class U>
    TLargeAllocator(const TLargeAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t count) { return static_cast<T*>(AllocateMemory(count * sizeof(T))); }
    void deallocate(T* data, std::size_t count) noexcept { FreeMemory(data, count * sizeof(T)); }
    template <class U>
    bool operator==(const TLargeAllocator<U>&) const noexcept
    {
        return true;
    }
};

template <class T>
using TLargeVector = std::vector<T, TLargeAllocator<T>>;
using TLargeString = std::basic_string<char, std::char_traits<char>, TLargeAllocator<char>>;

// An array of count elements, left uninitialised, in memory from AllocateMemory.
template <class T>
class TLargeArray {
public:
    static_assert(std::is_trivially_copyable_v<T>);
    TLargeArray() noexcept = default;
    explicit TLargeArray(std::size_t count) : data_(static_cast<T*>(AllocateMemory(count * sizeof(T)))), count_(count) {}
    ~TLargeArray() { FreeMemory(data_, count_ * sizeof(T)); }
    TLargeArray(TLargeArray&& other) noexcept : data_(std::exchange(other.data_, nullptr)), count_(std::exchange(other.count_, 0)) {}
    TLargeArray& operator=(TLargeArray&& other) noexcept
    {
        std::swap(data_, other.data_);
        std::swap(count_, other.count_);
        return *this;
    }
    T* get() const noexcept { return data_; }

private:
    T* data_ = nullptr;
    std::size_t count_ = 0;
};

// The whole content of a file, read in one go under TOpenMode::ReadShared.
TLargeString ReadWholeFile(const std::string& path);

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
