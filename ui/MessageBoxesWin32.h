#pragma once

#include "Messages.h"

#include <string>

namespace korvel::ui {

// The program's modal message: the text, one OK button that Enter and Esc both press, no
// icon, the application title as caption, centred on the screen. The program's other
// windows take no input while it is open.
void ShowMessage(const std::string& text);

// The application's error box: as the message, with the stop icon and the "." rule.
void ShowErrorBox(const std::string& text);

// A question with Yes (Enter) and No, the question icon, task-modal as the message; true for
// Yes.
bool AskYesNo(const std::string& text);

// Shows the engine's messages and waits until the user closes each.
class TWindowMessages final : public IPatchMessages {
public:
    void ShowMessage(const std::string& text) override;
};

} // namespace korvel::ui
