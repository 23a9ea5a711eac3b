#include "SystemFiles.h"

#include "Errors.h"
#include "Utf16.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

namespace korvel::sys {

namespace {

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
    return mode == TOpenMode::ReadWriteExclusive ? 0 : FILE_SHARE_READ;
}

HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    return ::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// A system call that tells its failure by a false result and the thread's last error: that
// error is raised, unless it is one of the answers the caller expects, which is then returned.
// 0 when the call succeeded.
template <class Call>
DWORD Checked(Call call, std::initializer_list<DWORD> expected = {})
{
    if (call())
        return 0;
    const DWORD error = ::GetLastError();
    for (const DWORD answer : expected)
        if (error == answer)
            return error;
    RaiseIoError(static_cast<int>(error));
}

BY_HANDLE_FILE_INFORMATION InformationOf(TNativeFile file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    Checked([&] { return ::GetFileInformationByHandle(Handle(file), &info); });
    return info;
}

std::optional<TFileId> IdOfHandle(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    return TFileId{info.dwVolumeSerialNumber,
                   (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
}

OVERLAPPED At(std::uint64_t offset) noexcept
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

} // namespace

std::wstring SystemPath(const std::string& path)
{
    const std::wstring wide = WideFromUtf8(path);
    if (wide.starts_with(LR"(\\?\)") || wide.starts_with(LR"(\\.\)"))
        return wide;
    // Slashes, ".", "..", a relative path, a drive's own current folder: all as the system
    // reads a path without the prefix.
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0)
            return wide;
        const bool fits = length < full.size();
        full.resize(length);
        if (fits)
            break;
    }
    if (full.starts_with(LR"(\\?\)") || full.starts_with(LR"(\\.\)"))
        return full;
    if (full.starts_with(LR"(\\)"))
        return LR"(\\?\UNC\)" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return LR"(\\?\)" + full;
    return full;
}

const int kDiskFullError = ERROR_DISK_FULL;
const int kFileTooLargeError = ERROR_FILE_TOO_LARGE;
// Windows moves nothing onto an open file.
const bool kReplacedFileMustBeClosed = true;

// The system's codes are the codes of the error texts as they stand; one without a text of its
// own comes with the system's words.
[[noreturn]] void RaiseIoError(int systemError)
{
    const bool ownText = InOutErrorText(systemError).rfind("I/O error ", 0) != 0;
    throw EInOutError(systemError, ownText ? std::string() : SystemReason(systemError));
}

std::string SystemReason(int systemError)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(systemError), 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring reason(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    // The message ends the sentence itself, so the system's full stop and line break go.
    while (!reason.empty() && (reason.back() <= L' ' || reason.back() == L'.'))
        reason.pop_back();
    return reason.empty() ? Fill(Tr("System error %s"), {std::to_string(systemError)}) : Utf8FromWide(reason);
}

TFolder::TFolder(const std::string& path)
    : path_(path)
{
}

TFolder::~TFolder() = default;

TOpened OpenFile(const std::string& path, TOpenMode mode, const TPlace* place)
{
    TOpened opened;
    const HANDLE handle = Open(place != nullptr ? place->folder.PathOf(place->name) : path, AccessOf(mode),
                               ShareOf(mode), OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (handle == INVALID_HANDLE_VALUE) {
        opened.error = static_cast<int>(::GetLastError());
    } else if (::GetFileType(handle) != FILE_TYPE_DISK) {
        // A device or a pipe: reading it might wait forever.
        ::CloseHandle(handle);
        opened.error = ERROR_INVALID_FUNCTION;
        opened.notRegular = true;
    } else {
        opened.file = reinterpret_cast<TNativeFile>(handle);
    }
    return opened;
}

void CloseQuietly(TNativeFile file) noexcept
{
    if (file != kNoFile)
        ::CloseHandle(Handle(file));
}

std::size_t ReadSome(TNativeFile file, void* buffer, std::size_t size, std::uint64_t offset)
{
    OVERLAPPED at = At(offset);
    DWORD got = 0;
    if (Checked([&] { return ::ReadFile(Handle(file), buffer, static_cast<DWORD>(size), &got, &at); },
                {ERROR_HANDLE_EOF}) != 0)
        return 0;
    return got;
}

std::size_t WriteSome(TNativeFile file, const void* data, std::size_t size, std::uint64_t offset)
{
    OVERLAPPED at = At(offset);
    DWORD put = 0;
    Checked([&] { return ::WriteFile(Handle(file), data, static_cast<DWORD>(size), &put, &at); });
    return put;
}

void StartWriteBack(TNativeFile, std::uint64_t, std::size_t) noexcept
{
}

void SyncFile(TNativeFile file, const std::string& path, IFileSeam* seam)
{
    AskSeam(seam, TFileCall::Sync, path);
    Checked([&] { return ::FlushFileBuffers(Handle(file)); });
}

void CloseFile(TNativeFile file, const std::string& path, IFileSeam* seam)
{
    // Closed even where a test makes the close fail: a handle is never left behind.
    const TCallVerdict verdict = Intercept(seam, TFileCall::Close, path, 0, 0);
    if (verdict.error != 0) {
        ::CloseHandle(Handle(file));
        RaiseIoError(verdict.error);
    }
    Checked([&] { return ::CloseHandle(Handle(file)); });
}

std::uint64_t SizeOf(TNativeFile file)
{
    LARGE_INTEGER size{};
    Checked([&] { return ::GetFileSizeEx(Handle(file), &size); });
    return static_cast<std::uint64_t>(size.QuadPart);
}

TFileState StateOf(TNativeFile file)
{
    FILE_BASIC_INFO basic{};
    Checked([&] { return ::GetFileInformationByHandleEx(Handle(file), FileBasicInfo, &basic, sizeof basic); });
    return {SizeOf(file), basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart,
            static_cast<std::uint32_t>(basic.FileAttributes)};
}

TFileId IdOf(TNativeFile file)
{
    std::optional<TFileId> id;
    Checked([&] { return (id = IdOfHandle(Handle(file))).has_value(); });
    return *id;
}

std::optional<TFileId> IdOfPath(const std::string& path)
{
    // Attributes only: an open that reads no data is never refused for sharing.
    const HANDLE handle = Open(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<TFileId> id = IdOfHandle(handle);
    ::CloseHandle(handle);
    return id;
}

std::optional<TFileId> IdAt(const TFolder& folder, const std::string& name)
{
    return IdOfPath(folder.PathOf(name));
}

void PrepareForWriting() noexcept
{
}

void CheckReplaceable(TNativeFile old, const TPlace&, const std::string& oldPath)
{
    const BY_HANDLE_FILE_INFORMATION info = InformationOf(old);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
        RaiseIoError(ERROR_ACCESS_DENIED);
    if (info.nNumberOfLinks > 1)
        throw EProtectedFileError(
            oldPath, Fill(Tr("it has %s names (hard links), and the others would keep the old text"),
                          {std::to_string(info.nNumberOfLinks)}));
}

TOpened CreateFileIn(const TFolder& folder, const std::string& name, TNativeFile old)
{
    // The new file looks like the old one in Explorer: hidden stays hidden.
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD oldAttributes = old != kNoFile ? InformationOf(old).dwFileAttributes & kept : 0;
    TOpened made;
    // Delete sharing lets an interruption's handler take the file away while it is written.
    const HANDLE handle = Open(folder.PathOf(name), GENERIC_WRITE, FILE_SHARE_DELETE, CREATE_NEW,
                               oldAttributes != 0 ? oldAttributes : FILE_ATTRIBUTE_NORMAL);
    if (handle != INVALID_HANDLE_VALUE) {
        made.file = reinterpret_cast<TNativeFile>(handle);
        return made;
    }
    made.error = static_cast<int>(::GetLastError());
    made.nameTaken = made.error == ERROR_FILE_EXISTS || made.error == ERROR_ALREADY_EXISTS;
    made.folderRefused = made.error == ERROR_ACCESS_DENIED || made.error == ERROR_WRITE_PROTECT;
    return made;
}

// What Windows keeps of a file is set when its new content is created.
void KeepProtections(TNativeFile, TNativeFile, const std::string&, const std::string&, IFileSeam*)
{
}

void GivePermissions(TNativeFile, TNativeFile, const std::string&, IFileSeam*)
{
}

void MoveInFolder(const TFolder& folder, const std::string& from, const std::string& to, bool replacing)
{
    // Without the replace flag the move fails where a file of that name turned up meanwhile.
    // Write-through: the move is on the disk when it returns, so no folder needs a sync.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replacing ? MOVEFILE_REPLACE_EXISTING : DWORD{0});
    const auto move = [&] {
        return ::MoveFileExW(SystemPath(folder.PathOf(from)).c_str(), SystemPath(folder.PathOf(to)).c_str(), flags);
    };
    if (replacing)
        Checked(move);
    else if (Checked(move, {ERROR_ALREADY_EXISTS, ERROR_FILE_EXISTS}) != 0)
        throw EFileExistsError(FullPath(folder.PathOf(to)));
}

void RemoveQuietly(const TFolder& folder, const std::string& name) noexcept
{
    ::DeleteFileW(SystemPath(folder.PathOf(name)).c_str());
}

bool HeldElsewhere(const std::string& path, int errorCode)
{
    if (errorCode == ERROR_SHARING_VIOLATION || errorCode == ERROR_LOCK_VIOLATION)
        return true;
    if (errorCode != ERROR_ACCESS_DENIED)
        return false;
    // A move onto a file that someone opened without delete sharing is denied just like one
    // onto a file the user may not change; an open that asks to delete alone tells them apart.
    const HANDLE probe = Open(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL);
    if (probe == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    ::CloseHandle(probe);
    return false;
}

// The move itself was written through.
void SyncFolder(const TFolder&, IFileSeam*)
{
}

unsigned long ProcessId() noexcept
{
    return ::GetCurrentProcessId();
}

namespace {

// The console's handler runs on a thread of its own, so the list is guarded; the file is
// removed once the process, ended by the default handler next, lets go of it.
std::mutex gInterruptMutex;
std::map<int, std::wstring> gInterruptFiles;
int gNextInterruptSlot = 0;

// While a TStopOnInterruption lives: its notice, the first interruption as a signal number,
// and an event set once the work has stopped, which a console's close waits for.
std::atomic<const char*> gStopNotice{nullptr};
std::atomic<int> gStopAsked{0};
HANDLE gStopped = nullptr;

BOOL WINAPI OnInterruption(DWORD event)
{
    if (const char* notice = gStopNotice.load()) {
        const bool closing = event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT;
        int none = 0;
        if (!gStopAsked.compare_exchange_strong(none, closing ? 1 : 2)) {
            DWORD written = 0;
            ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), notice, static_cast<DWORD>(std::strlen(notice)), &written,
                        nullptr);
        }
        // The process ends when this returns for a closing console: the work gets the few
        // seconds Windows gives to stop and put back what it wrote.
        if (closing && gStopped != nullptr)
            ::WaitForSingleObject(gStopped, 4500);
        return TRUE;
    }
    const std::lock_guard<std::mutex> lock(gInterruptMutex);
    for (const auto& file : gInterruptFiles)
        ::DeleteFileW(file.second.c_str());
    return FALSE;
}

} // namespace

TRemovedWhenInterrupted::TRemovedWhenInterrupted(const TFolder& folder, const std::string& name) noexcept
{
    try {
        std::wstring path = SystemPath(folder.PathOf(name));
        const std::lock_guard<std::mutex> lock(gInterruptMutex);
        slot_ = gNextInterruptSlot++;
        gInterruptFiles.emplace(slot_, std::move(path));
    } catch (...) {
        slot_ = -1;  // left to the interruption's fate, as a kill would leave it
    }
}

TRemovedWhenInterrupted::~TRemovedWhenInterrupted()
{
    if (slot_ < 0)
        return;
    const std::lock_guard<std::mutex> lock(gInterruptMutex);
    gInterruptFiles.erase(slot_);
}

void RemoveTemporariesWhenInterrupted()
{
    ::SetConsoleCtrlHandler(OnInterruption, TRUE);
}

TStopOnInterruption::TStopOnInterruption(const char* notice) noexcept
{
    if (gStopped == nullptr)
        gStopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    else
        ::ResetEvent(gStopped);
    gStopNotice.store(notice);
}

TStopOnInterruption::~TStopOnInterruption()
{
    gStopNotice.store(nullptr);
    if (gStopped != nullptr)
        ::SetEvent(gStopped);
}

int TStopOnInterruption::Asked() noexcept
{
    return gStopAsked.load();
}

} // namespace korvel::sys
