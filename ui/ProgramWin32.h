#pragma once

#include "Unit1Win32.h"
#include "Unit2Win32.h"

namespace korvel::ui {

// The program's two windows: the main window and the information window it shows patches in,
// which asks where the main window is when it is first shown.
struct TProgramForms {
    // seam: the main window's steps' (see TSteps), for tests.
    explicit TProgramForms(IFileSeam* seam = nullptr) : form1(form2, seam) {}

    TForm2 form2{[this] { return form1.PlaceOnScreen(); }};
    TForm1 form1;

    // Creates the main window, then the hidden information window it owns; false when the
    // system refused. instance: which running copy of the program this is (from 0).
    bool Create(int instance = 0) { return form1.Create(instance) && form2.Create(form1.Handle()); }
};

// The whole program on Windows: start, the message loop that first shows the main window,
// and the end.
int RunProgram();

} // namespace korvel::ui
