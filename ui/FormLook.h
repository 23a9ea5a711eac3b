#pragma once

#include "Placement.h"

#include <QObject>

#include <functional>
#include <vector>

class QPoint;
class QRect;
class QWidget;

namespace korvel::ui {

// The look both windows share: the button-face colour and Tahoma 8 pt where the font exists.
void ApplyFormLook(QWidget& form);

// The height of the window's caption with its top border, by which the windows of a further
// running copy of the program are cascaded.
int CaptionHeight(const QWidget& form);

// A place as designed, in the screen's pixels, in the window's own coordinates: the same spot
// on the screen at any scale, as the Windows window takes it.
QPoint DesignedPlace(const QWidget& form, TPoint designed);

// The free areas of all screens, as the placement takes them.
std::vector<TRect> AvailableAreas();
TRect ToRect(const QRect& rect);
QRect ToQRect(const TRect& rect);
QPoint ToQPoint(TPoint point);
// The window with its frame, as it would be with the frame's top left corner at topLeft.
// Before the window system has framed the window once, the frame may be known as none.
TRect FrameAt(const QWidget& form, const QPoint& topLeft);
// Moves the window's frame to the place that place() gives just before the window is first
// shown, and once more when the window system has told how large its frame is. Afterwards
// the window stays where the user puts it.
class TPlacer : public QObject {
public:
    TPlacer(QWidget& form, std::function<TPoint()> place);
    // Called from the window's setVisible(true): a move from its show event would be undone.
    void BeforeShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Place();

    QWidget& form_;
    std::function<TPoint()> place_;
    bool placed_ = false;
    bool placedWithFrame_ = false;
    bool watching_ = false;
};

} // namespace korvel::ui
