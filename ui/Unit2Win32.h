#pragma once

#include "FormLinks.h"
#include "Win32Window.h"

#include <commctrl.h>

#include <utility>

namespace korvel::ui {

// The patch information window on Windows: the chosen patch's header, shown before anything
// is written. Closing it only hides it.
class TForm2 final : public TWin32Window, public IPatchInfoWindow {
public:
    // mainWindow: where the main window is, asked when this window is first shown.
    explicit TForm2(TAskMainWindowPlace mainWindow)
        : mainWindow_(std::move(mainWindow))
    {
    }

    // Creates the window hidden, owned by the main window; false when the system refused.
    bool Create(HWND owner);
    void ShowPatchInfo(const TPatchInfo& info) override;

    HWND ValueListEditor1 = nullptr;
    HWND Memo1 = nullptr;

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(UINT dpi) override;
    // Gives the controls the window's client area as it now is, at dpi.
    void PlaceControlsIn(UINT dpi);
    LRESULT DrawGridCell(NMLVCUSTOMDRAW& draw) const;
    // The tool tip of a row's value cell, which shows the value whole on hover.
    TTTOOLINFOW ValueTip(int row, wchar_t* text) const;

    TAskMainWindowPlace mainWindow_;
    TFontHandle font_;
    HWND toolTip_ = nullptr;
    bool placed_ = false;
};

} // namespace korvel::ui
