/*
 * Opens, reads, writes, flushes and closes files through Win32 handles, converts between UTF-8 and
 * UTF-16, and moves finished new contents over old files. A replacement creates its temporary file
 * first; Commit() then flushes it, closes it and moves it to the final name, in that order. The
 * two classes meet in one mutex-guarded list: a file opened ReadForReplace enters it, and Commit()
 * uses it to close that file's handle just before the move. System failures mostly become
 * exceptions through RaiseIoError, while opening a file or creating a temporary one picks more
 * specific types.
 */
#include "FileAccessSystem.h"

#include "Errors.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace korvel {

using namespace file_access;

namespace {

const char* kNotRegularReason = "It is not a regular file";

HANDLE Handle(TNativeFile file) noexcept
{
    return reinterpret_cast<HANDLE>(file);
}

DWORD AccessOf(TOpenMode mode) noexcept
{
    switch (mode) {
    case TOpenMode::ReadShared: break;
    case TOpenMode::ReadWriteExclusive: return GENERIC_READ | GENERIC_WRITE;
    // Append access, though only read is used: it is what keeps a second writer of the patch
    // file out while its new content is prepared.
    case TOpenMode::ReadForReplace: return GENERIC_READ | FILE_APPEND_DATA;
    }
    return GENERIC_READ;
}

// The target is ours alone while it is written; the patch file may be read by others, never
// written.
DWORD ShareOf(TOpenMode mode) noexcept
{
    // Zero refuses every further open that reads or writes. FILE_SHARE_READ still refuses a second
    // ReadForReplace open, because that one asks for append access.
    return mode == TOpenMode::ReadWriteExclusive ? 0 : FILE_SHARE_READ;
}

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return ::CreateFileW(WideFromUtf8(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// Volume serial number and 64-bit file index together, so two hard links to one file compare
// equal. An index with high part 1 and low part 2 becomes 0x100000002.
std::optional<TFileId> IdOf(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return TFileId{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
}

// Carries the position with each call, so reads and writes don't depend on the handle's file
// pointer. An offset of 4 GiB + 5 splits into Offset 5 and OffsetHigh 1.
OVERLAPPED At(std::uint64_t offset) noexcept
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// The files opened ReadForReplace, by the file they hold. Windows moves nothing onto an open
// file, so the replacement lets go of the file's own handle right before its new content
// moves in: the share mode keeps others out until that moment.
struct THeldForReplace {
    // Points at the TFile's own handle member, so LetGo can clear it there. The entry must be gone
    // before that object is.
    TNativeFile* file;
    TFileId id;
};

std::mutex heldMutex;
std::vector<THeldForReplace> held;

void Hold(TNativeFile* file, const TFileId& id)
{
    const std::lock_guard lock(heldMutex);
    held.push_back({file, id});
}

// Forgets file, which its TFile is about to close.
void Forget(TNativeFile* file)
{
    const std::lock_guard lock(heldMutex);
    // Matches by address, so a file that was never listed, or that LetGo has already dropped, is
    // simply not found.
    std::erase_if(held, [&](const THeldForReplace& entry) { return entry.file == file; });
}

// Closes the handle of each listed file with this identity. Clearing the owner's member keeps its
// destructor and Close() from closing the same handle value twice; the owner can't read through it
// afterwards. No identity, as when nothing has the final name, closes nothing.
void LetGo(const std::optional<TFileId>& id)
{
    const std::lock_guard lock(heldMutex);
    std::erase_if(held, [&](const THeldForReplace& entry) {
        if (!id || entry.id != *id)
            return false;
        ::CloseHandle(Handle(*entry.file));
        *entry.file = kNoFile;
        return true;
    });
}

} // namespace

namespace file_access {

const int kDiskFullError = ERROR_DISK_FULL;
const int kFileTooLargeError = ERROR_FILE_TOO_LARGE;

// The system's codes are the codes of the error texts as they stand.
[[noreturn]] void RaiseIoError(int systemError)
{
    throw EInOutError(systemError);
}

std::string SystemReason(int systemError)
{
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast
    // of its address. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are
    // passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(systemError), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring reason(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    // The message ends the sentence itself, so the system's full stop and line break go.
    while (!reason.empty() && (reason.back() <= L' ' || reason.back() == L'.'))
        reason.pop_back();
    // A code without a system text leaves length 0 and shows as, say, "System error 99999".
    return reason.empty() ? "System error " + std::to_string(systemError) : Utf8FromWide(reason);
}

std::size_t ReadSome(TNativeFile file, void* buffer, std::size_t size, std::uint64_t offset)
{
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    if (!::ReadFile(Handle(file), buffer, static_cast<DWORD>(size), &got, &at)) {
        const DWORD error = ::GetLastError();
        // A read that starts at the end of the file fails with this code when an offset is passed;
        // giving 0 lets callers tell the end from a real failure.
        if (error == ERROR_HANDLE_EOF)
            return 0;
        RaiseIoError(static_cast<int>(error));
    }
    return got;
}

std::size_t WriteSome(TNativeFile file, const void* data, std::size_t size, std::uint64_t offset)
{
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    if (!::WriteFile(Handle(file), data, static_cast<DWORD>(size), &put, &at))
        RaiseIoError(static_cast<int>(::GetLastError()));
    return put;
}

// Does nothing here; the waiting is left to FlushFileBuffers in SyncFile.
void StartWriteBack(TNativeFile, std::uint64_t, std::size_t) noexcept
{
}

unsigned long ProcessId() noexcept
{
    return ::GetCurrentProcessId();
}

void SyncFile(TNativeFile file, const std::string& path)
{
    if (const TCallVerdict verdict = Intercept(TFileCall::Sync, path, 0, 0); verdict.error != 0)
        RaiseIoError(verdict.error);
    // Needs a handle opened with write access.
    if (!::FlushFileBuffers(Handle(file)))
        RaiseIoError(static_cast<int>(::GetLastError()));
}

void CloseFile(TNativeFile file, const std::string& path)
{
    // The seam is asked first, but its error is raised only after the handle is closed, so a
    // simulated failure leaks nothing. Its error wins over the system's.
    const TCallVerdict verdict = Intercept(TFileCall::Close, path, 0, 0);
    const BOOL closed = ::CloseHandle(Handle(file));
    const DWORD error = ::GetLastError();
    if (verdict.error != 0)
        RaiseIoError(verdict.error);
    if (!closed)
        RaiseIoError(static_cast<int>(error));
}

} // namespace file_access

std::wstring WideFromUtf8(std::string_view utf8)
{
    // The conversion call treats a length of zero as an error, so empty text is answered here.
    if (utf8.empty())
        return {};
    // The first call only measures, the second fills. With an explicit length no terminator is
    // counted: the two bytes of "é" give length 1.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    // Measured, then filled, as above; a surrogate pair of two units becomes four bytes.
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                          nullptr);
    return utf8;
}

void* AllocateMemory(std::size_t bytes)
{
    return ::operator new(bytes);
}

void FreeMemory(void* data, std::size_t) noexcept
{
    ::operator delete(data);
}

// Follows links, since the open doesn't ask for the link itself. The backup flag is what lets a
// folder be opened too.
std::optional<TFileId> FileIdOf(const std::string& path)
{
    // Attributes only: an open that reads no data is never refused for sharing.
    const HANDLE handle = Open(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<TFileId> id = IdOf(handle);
    ::CloseHandle(handle);
    return id;
}

// Each failure is gathered in error and raised at the end. The destructor doesn't run when a
// constructor throws, so a handle that is turned down must be closed on the spot.
TFile::TFile(const std::string& path, TOpenMode mode)
    : path_(path)
{
    int error = Intercept(TFileCall::Open, path, 0, 0).error;
    bool regular = true;
    if (error == 0) {
        // Without the backup flag a folder fails to open here, so it needs no check of its own.
        const HANDLE handle = Open(path, AccessOf(mode), ShareOf(mode), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (handle == INVALID_HANDLE_VALUE) {
            error = static_cast<int>(::GetLastError());
        } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
            // A device or a pipe: reading it might wait forever.
            ::CloseHandle(handle);
            error = ERROR_INVALID_FUNCTION, regular = false;
        } else {
            file_ = reinterpret_cast<TNativeFile>(handle);
            if (const std::optional<TFileId> id = IdOf(handle); id && mode == TOpenMode::ReadForReplace)
                Hold(&file_, *id);
        }
    }
    if (error == 0)
        return;
    if (mode == TOpenMode::ReadForReplace)
        RaiseIoError(error);
    throw EFOpenError(FullPath(path), regular ? SystemReason(error) : kNotRegularReason);
}

TFile::~TFile()
{
    // Comes before the close, so LetGo can't reach a member that is going away. The handle is
    // tested afterwards because LetGo may already have closed it.
    Forget(&file_);
    if (file_ != kNoFile)
        ::CloseHandle(Handle(file_));
}

std::uint64_t TFile::Size() const
{
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(Handle(file_), &size))
        RaiseIoError(static_cast<int>(::GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

TFileId TFile::Id() const
{
    const std::optional<TFileId> id = IdOf(Handle(file_));
    if (!id)
        RaiseIoError(static_cast<int>(::GetLastError()));
    return *id;
}

void TFile::Close()
{
    Forget(&file_);
    const TNativeFile file = file_;
    // Cleared before CloseFile, which may raise; the destructor then finds nothing left to close.
    file_ = kNoFile;
    if (file != kNoFile)
        CloseFile(file, path_);
}

TReplacement::TReplacement(const std::string& path, TReplaceMode mode)
    : finalPath_(ResolvedPath(path)), mode_(mode)
{
    const DWORD old = ::GetFileAttributesW(WideFromUtf8(finalPath_).c_str());
    const bool exists = old != INVALID_FILE_ATTRIBUTES;
    if (mode == TReplaceMode::CreateNew && exists)
        throw EFileExistsError(FullPath(path));
    // The new file looks like the old one in Explorer: hidden stays hidden.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it stands in when no kept bit is set. An
    // old value of 0x3 (read-only and hidden) gives 0x2, hidden alone.
    const DWORD attributes = exists && (old & kept) != 0 ? old & kept : FILE_ATTRIBUTE_NORMAL;

    int error = 0;
    // Only a name already in use leads to another try. After 100 such clashes the last error is
    // raised below.
    for (int attempt = 0; attempt < 100 && file_ == kNoFile; ++attempt) {
        tempPath_ = TemporaryName(finalPath_);
        error = Intercept(TFileCall::Open, tempPath_, 0, 0).error;
        if (error != 0)
            break;
        // CREATE_NEW never opens or empties an existing file, and share mode 0 keeps others out
        // while the content is written.
        const HANDLE handle = Open(tempPath_, GENERIC_WRITE, 0, CREATE_NEW, attributes);
        if (handle != INVALID_HANDLE_VALUE) {
            file_ = reinterpret_cast<TNativeFile>(handle);
            break;
        }
        error = static_cast<int>(::GetLastError());
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file_ == kNoFile) {
        tempPath_.clear();
        if (error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT)
            throw EFolderNotWritableError(FullPath(FolderOf(finalPath_)), SystemReason(error));
        RaiseIoError(error);
    }
}

TReplacement::~TReplacement()
{
    // The close must come first: this handle shares no delete access, so the file couldn't be
    // deleted while it is open.
    if (file_ != kNoFile)
        ::CloseHandle(Handle(file_));
    if (!committed_ && !tempPath_.empty())
        ::DeleteFileW(WideFromUtf8(tempPath_).c_str());
}

void TReplacement::Commit()
{
    Flush();
    FinishNewContent(file_, tempPath_, finalPath_);
    // Without the replace flag the move fails where a file of that name turned up meanwhile.
    // Write-through: the move is on the disk when it returns, so no folder needs a sync.
    const DWORD flags =
        MOVEFILE_WRITE_THROUGH | (mode_ == TReplaceMode::Replace ? MOVEFILE_REPLACE_EXISTING : DWORD{0});
    // Done only once the new content is on the disk, so an earlier failure leaves the old file
    // held. Looking up the identity finds the held file even if it was opened under another path.
    if (mode_ == TReplaceMode::Replace)
        LetGo(FileIdOf(finalPath_));
    if (!::MoveFileExW(WideFromUtf8(tempPath_).c_str(), WideFromUtf8(finalPath_).c_str(), flags)) {
        const DWORD error = ::GetLastError();
        if (mode_ == TReplaceMode::CreateNew && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
            throw EFileExistsError(FullPath(finalPath_));
        RaiseIoError(static_cast<int>(error));
    }
    // Set only after the move; until then the destructor deletes the temporary file.
    committed_ = true;
}

} // namespace korvel
