#pragma once

#include "Steps.h"

class QLocale;
class QString;
class QTranslator;

namespace korvel::ui {

class TForm1;
class TForm2;

// Sets what the whole application shares: its title, its icon and Qt's own texts in the
// desktop's language. Called before any window.
void InitApplication();

// Loads Qt's translation of its own texts (file dialogs, standard buttons) for locale from
// folder and installs it in the application, which owns it; null when there is none. The
// program's own texts are not translated.
QTranslator* InstallQtTranslation(const QLocale& locale, const QString& folder);

// Creates the program's two windows, the main window Form1 and the hidden information window
// Form2 it shows patches in, and destroys them at the end (Form1 first, releasing its lists on
// the way).
class TProgramForms {
public:
    // instance: which running copy of the program this is (see TInstanceSlot). seam: the main
    // window's steps' (see TSteps), for tests.
    explicit TProgramForms(int instance = 0, IFileSeam* seam = nullptr);
    ~TProgramForms();
    TProgramForms(const TProgramForms&) = delete;
    TProgramForms& operator=(const TProgramForms&) = delete;
};

// The program's windows while a TProgramForms stands; the program ends when Form1 is closed.
extern TForm1* Form1;
extern TForm2* Form2;

// The whole program: start, the message loop that first shows the main window, and the end.
int RunProgram(int& argc, char** argv);

} // namespace korvel::ui
