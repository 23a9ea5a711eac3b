#pragma once

class QWidget;

namespace korvel::ui {

// The look both windows share: the button-face colour and Tahoma 8 pt where the font exists.
void ApplyFormLook(QWidget& form);

} // namespace korvel::ui
