#include "MessageBoxesWin32.h"

#include "Utf16.h"
#include "Steps.h"

#include <windows.h>

namespace korvel::ui {

namespace {

// The box's answer: IDOK, or IDYES or IDNO with MB_YESNO among the flags.
int ShowModalBox(const std::string& text, UINT flags)
{
    // Owned by no window, task-modal: centred on the screen, every window of the program
    // disabled until it closes, not only the one that happens to be active. Closed, it hands the
    // keyboard to no window of ours; the one that had it gets it back, so the next key goes
    // where it went before.
    const HWND active = ::GetActiveWindow();
    const int answer = ::MessageBoxW(nullptr, WideFromUtf8(text).c_str(), WideFromUtf8(kApplicationTitle).c_str(),
                                     flags | MB_TASKMODAL | MB_SETFOREGROUND);
    if (active != nullptr && ::IsWindow(active))
        ::SetActiveWindow(active);
    return answer;
}

} // namespace

void ShowMessage(const std::string& text)
{
    ShowModalBox(text, MB_OK);
}

void ShowErrorBox(const std::string& text)
{
    ShowModalBox(ErrorBoxText(text), MB_OK | MB_ICONSTOP);
}

bool AskYesNo(const std::string& text)
{
    return ShowModalBox(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void TWindowMessages::ShowMessage(const std::string& text)
{
    ui::ShowMessage(text);
}

} // namespace korvel::ui
