#pragma once

#include "Messages.h"

#include <QString>

#include <string>

namespace korvel::ui {

// The program's modal message: the text, one OK button that Enter and Esc both press, no
// icon, the application title as caption, centred on the screen.
void ShowMessage(const QString& text);

// The application's error box: stop icon, OK, the application title as caption. A text that
// ends in a character after "." gets a closing ".".
void ShowErrorBox(const QString& text);

// A question with Yes (Enter) and No (Esc), the application title as caption, centred on the
// screen; true for Yes.
bool AskYesNo(const QString& text);

// Shows the engine's messages and waits until the user closes each.
class TWindowMessages final : public IPatchMessages {
public:
    void ShowMessage(const std::string& text) override;
};

} // namespace korvel::ui
