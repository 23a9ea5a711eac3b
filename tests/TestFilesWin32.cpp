/*
 * Sets up file obstacles on Windows for tests and gives the system's error codes and words for
 * them. A lock is an open handle whose share mode turns other opens away, and a read-only file
 * gets the read-only attribute and is tried at once with a writing open. One message lookup serves
 * both the chosen failures and the refusal that this trial meets.
 */
#include "TestFiles.h"

#include "Utf16.h"

#include <windows.h>

#include <stdexcept>

namespace korvel::test {

namespace {

HANDLE Handle(std::intptr_t file)
{
    return reinterpret_cast<HANDLE>(file);
}

// The system's message for a code, without its closing full stop, as "Cannot open file" quotes it.
std::string Words(DWORD code)
{
    wchar_t* text = nullptr;
    // Inserts are ignored because no arguments are passed for placeholders such as %1. On failure
    // text stays null and length is 0, which gives an empty string.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring words(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    // "Access is denied." followed by a line break loses the line feed, the carriage return and
    // then the stop.
    while (!words.empty() && (words.back() <= L' ' || words.back() == L'.'))
        words.pop_back();
    return Utf8FromWide(words);
}

} // namespace

// A shared hold still lets others open the file for reading; the other kind shares nothing, so
// further opens to read or write fail.
THeldLock::THeldLock(const std::string& path, THold hold)
    : file_(reinterpret_cast<std::intptr_t>(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                                                          hold == THold::Shared ? FILE_SHARE_READ : 0, nullptr,
                                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)))
{
    if (Handle(file_) == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot hold " + path);
}

THeldLock::~THeldLock()
{
    Release();
}

void THeldLock::Release() noexcept
{
    ::CloseHandle(Handle(file_));
}

int SystemCode(TSystemFailure failure)
{
    switch (failure) {
    case TSystemFailure::NoSuchFile: return ERROR_FILE_NOT_FOUND;
    // A folder opened as a file is refused like any file the user may not open.
    case TSystemFailure::IsAFolder:
    case TSystemFailure::AccessDenied: return ERROR_ACCESS_DENIED;
    case TSystemFailure::InUse: return ERROR_SHARING_VIOLATION;
    case TSystemFailure::DiskFull: return ERROR_DISK_FULL;
    case TSystemFailure::DeviceError: break;
    }
    return ERROR_IO_DEVICE;
}

std::string SystemWords(int code)
{
    return Words(static_cast<DWORD>(code));
}

std::string SystemReason(TSystemFailure failure)
{
    return SystemWords(SystemCode(failure));
}

TReadOnlyFile::TReadOnlyFile(const std::string& path)
    : path_(path)
{
    const std::wstring wide = WideFromUtf8(path);
    ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY);
    const HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle);
        // A file that can still be written is recorded in holds_ instead of thrown, and reason_ is
        // not filled in.
        holds_ = false;
        return;
    }
    reason_ = Words(::GetLastError());
}

TReadOnlyFile::~TReadOnlyFile()
{
    ::SetFileAttributesW(WideFromUtf8(path_).c_str(), FILE_ATTRIBUTE_NORMAL);
}

} // namespace korvel::test
