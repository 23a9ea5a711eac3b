#pragma once

#include "FormLinks.h"
#include "MessageBoxesWin32.h"
#include "OpenDialogWin32.h"
#include "Steps.h"
#include "Win32Window.h"

#include <shellapi.h>
#include <shobjidl.h>

#include <string>
#include <vector>

namespace korvel::ui {

// The main window on Windows: four buttons that lead through choosing the target, choosing
// the patch, applying it and rolling it back, each enabled only when its step makes sense; a
// file dropped on it is taken as if chosen in its dialog, and Label1 tells the patch's state.
class TForm1 final : public TWin32Window, private IStepsView {
public:
    // infoWindow: where a chosen patch's header is shown; it outlives this window. seam: the
    // steps' (see TSteps), for tests.
    explicit TForm1(IPatchInfoWindow& infoWindow, IFileSeam* seam = nullptr)
        : infoWindow_(infoWindow), Steps(*this, Messages, seam)
    {
    }

    // Creates the window hidden, at its usual place; false when the system refused.
    // instance: which running copy of the program this is (from 0); its windows open
    // cascaded from the first copy's.
    bool Create(int instance = 0);
    // Presses the focused button for Enter, as Space does; true when the message was taken.
    bool PressFocusedButton(const MSG& message);

    void btnOpenCGClick();
    void btnChoosePatchClick();
    void btnApplyClick();
    void btnRollBackClick();
    void FormDestroy();

    // Where this window and its buttons are on the screen, for placing the information window.
    TMainWindowPlace PlaceOnScreen() const;
    // The files named on the command line, taken as a drop of them.
    void OpenStartFiles(const std::vector<std::string>& fileNames) { Steps.OpenAtStart(fileNames); }
    // Whether a step, a read of the state or a close waiting for them is under way.
    bool Working() const noexcept { return Steps.Working(); }

    HWND btnOpenCG = nullptr;
    HWND btnChoosePatch = nullptr;
    HWND btnApply = nullptr;
    HWND btnRollBack = nullptr;
    HWND Label1 = nullptr;
    HWND Label2 = nullptr;
    TOpenDialog OpenDialog1{kTargetFilter};
    TOpenDialog OpenDialog2{kPatchFilter};

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(UINT dpi) override;
    void Dropped(HDROP drop);

    bool RunTargetDialog() override;
    bool RunPatchDialog() override;
    void SetTargetChoice(const std::string& fileName, int filterEntry) override;
    void SetPatchChoice(const std::string& fileName, int filterEntry) override;
    std::string TargetFileName() const override;
    std::string PatchFileName() const override;
    void ShowPatchInfo(const TPatchInfo& info) override;
    void ShowErrorBox(const std::string& text) override;
    void ShowButtons(const TButtonStates& buttons) override;
    void ShowState(const TStateText& state) override;
    void FocusButton(TButton button) override;
    void Wake() override;
    void CloseWindow() override;
    bool AskToStop() override;
    void ShowProgress(std::optional<int> percent) override;

    IPatchInfoWindow& infoWindow_;
    TWindowMessages Messages;
    TSteps Steps;
    std::vector<TFontHandle> fonts_;
    HWND toolTip_ = nullptr;
    TPoint cascade_;
    // The control that had the focus when the window was last left.
    HWND focused_ = nullptr;
    // The taskbar button's figure, where the shell has one; taken when first needed.
    struct TTaskbar {
        ~TTaskbar();
        ITaskbarList3* list = nullptr;
        bool tried = false;
        bool comStarted = false;
    } taskbar_;
};

} // namespace korvel::ui
