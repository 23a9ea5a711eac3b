#pragma once

#include "Steps.h"

class QLocale;
class QString;
class QTranslator;

namespace korvel::ui {

// Sets what the whole application shares: its title, its icon and Qt's own texts in the
// desktop's language. Called before any window.
void InitApplication();

// Loads Qt's translation of its own texts (file dialogs, standard buttons) for locale from
// folder and installs it in the application, which owns it; null when there is none. The
// program's own texts are not translated.
QTranslator* InstallQtTranslation(const QLocale& locale, const QString& folder);

// Creates the program-wide windows in start order, the main window Form1 first and then the
// hidden Form2, and destroys them at the end (Form1 releasing its lists on the way).
class TProgramForms {
public:
    // instance: which running copy of the program this is (see TInstanceSlot).
    explicit TProgramForms(int instance = 0);
    ~TProgramForms();
    TProgramForms(const TProgramForms&) = delete;
    TProgramForms& operator=(const TProgramForms&) = delete;
};

// The whole program: start, the message loop that first shows the main window, and the end.
int RunProgram(int& argc, char** argv);

} // namespace korvel::ui
