#pragma once

namespace korvel::ui {

// The title every message box shows, and the main window's caption.
inline constexpr char kApplicationTitle[] = "Korvel Patcher";

// Sets what the whole application shares: its title and its icon. Called before any window.
void InitApplication();

// Creates the program-wide windows in start order, the main window Form1 first and then the
// hidden Form2, and destroys them at the end (Form1 releasing its lists on the way).
class TProgramForms {
public:
    TProgramForms();
    ~TProgramForms();
    TProgramForms(const TProgramForms&) = delete;
    TProgramForms& operator=(const TProgramForms&) = delete;
};

// The whole program: start, the message loop that first shows the main window, and the end.
int RunProgram(int& argc, char** argv);

} // namespace korvel::ui
