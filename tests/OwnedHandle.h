#pragma once

#include <windows.h>

namespace korvel::test {

// A Windows handle that closes itself, so a failed test leaks none into the next.
class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE handle) : handle_(handle) {}
    ~THandle() { Close(); }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    HANDLE Get() const noexcept { return handle_; }
    HANDLE* Put() noexcept { return &handle_; }
    void Close() noexcept
    {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

} // namespace korvel::test
