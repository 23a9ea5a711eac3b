#pragma once

#include "Steps.h"
#include "Win32Window.h"

#include <commctrl.h>

namespace korvel::ui {

// The patch information window on Windows: the chosen patch's header, shown before anything
// is written. Closing it only hides it.
class TForm2 final : public TWin32Window {
public:
    TForm2() = default;

    // Creates the window hidden, owned by the main window; false when the system refused.
    bool Create(HWND owner);
    // Fills the grid and the memo from a patch's header, then shows the window in front.
    void ShowPatchInfo(const TPatchInfo& info);

    HWND ValueListEditor1 = nullptr;
    HWND Memo1 = nullptr;

private:
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void Layout(UINT dpi) override;
    LRESULT DrawGridCell(NMLVCUSTOMDRAW& draw) const;

    TFontHandle font_;
    bool placed_ = false;
};

// Created hidden at start, after the main window; lives until the program ends.
extern TForm2* Form2;

} // namespace korvel::ui
