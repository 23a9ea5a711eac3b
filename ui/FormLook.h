#pragma once

#include "Placement.h"

#include <vector>

class QPoint;
class QRect;
class QWidget;

namespace korvel::ui {

// The look both windows share: the button-face colour and Tahoma 8 pt where the font exists.
void ApplyFormLook(QWidget& form);

// The free areas of all screens, as the placement takes them.
std::vector<TRect> AvailableAreas();
TRect ToRect(const QRect& rect);
// The window with its frame, as it would be with the frame's top left corner at topLeft.
// Before the window system has framed the window once, the frame may be known as none.
TRect FrameAt(const QWidget& form, const QPoint& topLeft);
// Whether the window system has told the window's frame.
bool FrameKnown(const QWidget& form);

} // namespace korvel::ui
