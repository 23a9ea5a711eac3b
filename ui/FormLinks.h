#pragma once

// How the two windows reach each other, the same for the Qt and the Windows twins: the main
// window is given the information window to show a patch's header in, and the information
// window a way to ask where the main window is, so that it opens beside it.

#include "Placement.h"
#include "Steps.h"

#include <functional>

namespace korvel::ui {

class IPatchInfoWindow {
public:
    // Fills the window from a patch's header, then shows it in front.
    virtual void ShowPatchInfo(const TPatchInfo& info) = 0;

protected:
    ~IPatchInfoWindow() = default;
};

// The main window on the screen: its frame, its four buttons, and how far this running copy
// of the program opens from where the first copy's windows would.
struct TMainWindowPlace {
    TRect frame;
    TRect buttons;
    TPoint cascade;
};
using TAskMainWindowPlace = std::function<TMainWindowPlace()>;

} // namespace korvel::ui
