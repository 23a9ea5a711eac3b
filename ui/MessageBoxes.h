#pragma once

#include "Messages.h"

#include <QString>

#include <exception>
#include <new>
#include <string>

namespace korvel::ui {

// The program's modal message: the text, one OK button that Enter and Esc both press, no
// icon, the application title as caption, centred on the screen.
void ShowMessage(const QString& text);

// The application's error box: stop icon, OK, the application title as caption. A text that
// ends in a character after "." gets a closing ".".
void ShowErrorBox(const QString& text);

// Shows the engine's messages and waits until the user closes each.
class TWindowMessages final : public IPatchMessages {
public:
    void ShowMessage(const std::string& text) override;
};

// Every click handler runs through here: an error ends the handler and is shown in the error
// box, and Qt never sees an exception leave a slot.
template <typename Handler>
void RunGuarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::bad_alloc&) {
        ShowErrorBox(QStringLiteral("Out of memory"));
    } catch (const std::exception& error) {
        // EPatchError's text is written for the user; any other error is shown as a last resort.
        ShowErrorBox(QString::fromStdString(error.what()));
    }
}

} // namespace korvel::ui
