#include "ProgramWin32.h"

#include "FileAccess.h"
#include "InstanceSlot.h"
#include "MessageBoxesWin32.h"
#include "ProgramArguments.h"
#include "Utf16.h"

#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace korvel::ui {

namespace {

// The command line's arguments after the program's name, as UTF-8.
std::vector<std::string> Arguments()
{
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            args.push_back(Utf8FromWide(wide[i]));
        ::LocalFree(wide);
    }
    return args;
}

} // namespace

int RunProgram()
{
    const TProgramArguments arguments = ParseProgramArguments(Arguments());
    switch (arguments.action) {
    case TProgramArguments::TAction::Help:
        ShowMessage(BoxText(ProgramHelpText()));
        return 0;
    case TProgramArguments::TAction::Version:
        ShowMessage(BoxText(ProgramVersionText()));
        return 0;
    case TProgramArguments::TAction::Misuse:
        ShowErrorBox(BoxText(arguments.misuse));
        return kMisuseExitCode;
    case TProgramArguments::TAction::Run:
        break;
    }
    RemoveTemporaryFilesWhenInterrupted();

    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES;
    ::InitCommonControlsEx(&controls);

    // The main window first, then the hidden information window that it owns.
    // Held to the end, so that a copy started meanwhile opens where both are seen.
    const TInstanceSlot slot({});
    TProgramForms forms;
    if (!forms.Create(slot.Number()))
        return 1;
    TForm1& form1 = forms.form1;
    TForm2& form2 = forms.form2;
    ::ShowWindow(form1.Handle(), SW_SHOWNORMAL);
    ::UpdateWindow(form1.Handle());
    form1.OpenStartFiles(NamesAsDropped(arguments.files));

    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the arrows move between the controls as in a dialog.
        if (form1.PressFocusedButton(message) || ::IsDialogMessageW(form1.Handle(), &message) ||
            (form2.Handle() && ::IsDialogMessageW(form2.Handle(), &message)))
            continue;
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return int(message.wParam);
}

} // namespace korvel::ui
