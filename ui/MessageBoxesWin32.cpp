#include "MessageBoxesWin32.h"

#include "Utf16.h"
#include "Steps.h"

#include <windows.h>

namespace korvel::ui {

namespace {

void ShowModalBox(const std::string& text, UINT icon)
{
    // Owned by no window, task-modal: centred on the screen, every window of the program
    // disabled until it closes, not only the one that happens to be active. Closed, it hands the
    // keyboard to no window of ours; the one that had it gets it back, so the next key goes
    // where it went before.
    const HWND active = ::GetActiveWindow();
    ::MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(kApplicationTitle).c_str(),
                  MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND);
    if (active != nullptr && ::IsWindow(active))
        ::SetActiveWindow(active);
}

} // namespace

void ShowMessage(const std::string& text)
{
    ShowModalBox(text, 0);
}

void ShowErrorBox(const std::string& text)
{
    ShowModalBox(ErrorBoxText(text), MB_ICONSTOP);
}

void TWindowMessages::ShowMessage(const std::string& text)
{
    ui::ShowMessage(text);
}

} // namespace korvel::ui
