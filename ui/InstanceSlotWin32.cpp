#include "InstanceSlot.h"

#include <windows.h>

namespace korvel::ui {

TInstanceSlot::TInstanceSlot(const std::string&)
{
    for (int number = 0; number < kSlots; ++number) {
        // In the session's own namespace; the system closes it with the process.
        const std::wstring name = L"Local\\KorvelPatcher.Instance." + std::to_wstring(number);
        const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
        if (!mutex)
            return;
        if (::GetLastError() != ERROR_ALREADY_EXISTS) {
            number_ = number;
            held_ = mutex;
            return;
        }
        ::CloseHandle(mutex);
    }
}

TInstanceSlot::~TInstanceSlot()
{
    if (held_)
        ::CloseHandle(static_cast<HANDLE>(held_));
}

} // namespace korvel::ui
