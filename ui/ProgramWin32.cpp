#include "ProgramWin32.h"

#include "Unit1Win32.h"
#include "Unit2Win32.h"

#include <commctrl.h>

namespace korvel::ui {

int RunProgram()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES;
    ::InitCommonControlsEx(&controls);

    // The main window first, then the hidden information window that it owns.
    TForm1 form1;
    TForm2 form2;
    Form1 = &form1;
    Form2 = &form2;
    if (!form1.Create() || !form2.Create(form1.Handle()))
        return 1;
    ::ShowWindow(form1.Handle(), SW_SHOWNORMAL);

    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the arrows move between the controls as in a dialog.
        if (form1.PressFocusedButton(message) || ::IsDialogMessageW(form1.Handle(), &message) ||
            (form2.Handle() && ::IsDialogMessageW(form2.Handle(), &message)))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    Form2 = nullptr;
    Form1 = nullptr;
    return int(message.wParam);
}

} // namespace korvel::ui
