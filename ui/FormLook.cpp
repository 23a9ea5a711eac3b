#include "FormLook.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace korvel::ui {

void ApplyFormLook(QWidget& form)
{
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    form.setPalette(palette);
    form.setAutoFillBackground(true);

    // Asking for a missing family would get a substitute of the system's choosing instead of
    // the desktop's own UI font.
    const QString family = QStringLiteral("Tahoma");
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive))
        form.setFont(QFont(family, 8));
    else
        form.setFont(QApplication::font());
}

std::vector<TRect> AvailableAreas()
{
    std::vector<TRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.push_back(ToRect(screen->availableGeometry()));
    return areas;
}

TRect ToRect(const QRect& rect)
{
    return {rect.left(), rect.top(), rect.width(), rect.height()};
}

QRect ToQRect(const TRect& rect)
{
    return QRect(rect.left, rect.top, rect.width, rect.height);
}

QPoint ToQPoint(TPoint point)
{
    return QPoint(point.x, point.y);
}

QPoint DesignedPlace(const QWidget& form, TPoint designed)
{
    const QScreen* screen = form.screen() != nullptr ? form.screen() : QGuiApplication::primaryScreen();
    const qreal scale = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    return QPoint(int(designed.x / scale), int(designed.y / scale));
}

TRect FrameAt(const QWidget& form, const QPoint& topLeft)
{
    const QMargins frame = form.windowHandle() ? form.windowHandle()->frameMargins() : QMargins();
    return {topLeft.x(), topLeft.y(), form.width() + frame.left() + frame.right(),
            form.height() + frame.top() + frame.bottom()};
}

namespace {

// While the window manager puts its frame around the window, Qt may pass on nonsense for a
// moment (negative margins); that is not a frame to place by.
bool FrameKnown(const QWidget& form)
{
    if (!form.windowHandle())
        return false;
    const QMargins frame = form.windowHandle()->frameMargins();
    return !frame.isNull() && frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 && frame.bottom() >= 0;
}

} // namespace

int CaptionHeight(const QWidget& form)
{
    // The style's idea of a title bar before the window system has framed the window, and
    // where it frames it with less (a frame without a caption is not one to cascade by).
    const int styled = form.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &form);
    return FrameKnown(form) ? std::max(styled, form.windowHandle()->frameMargins().top()) : styled;
}

TPlacer::TPlacer(QWidget& form, std::function<TPoint()> place)
    : QObject(&form), form_(form), place_(std::move(place))
{
    form.installEventFilter(this);
}

void TPlacer::BeforeShow()
{
    if (placed_)
        return;
    // Before the window is on the screen, so the place is where it first appears.
    Place();
}

bool TPlacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &form_ && event->type() == QEvent::Show && form_.windowHandle() && !watching_) {
        // The window's own events tell when the window system has framed it.
        form_.windowHandle()->installEventFilter(this);
        watching_ = true;
    } else if (watched == form_.windowHandle() && (event->type() == QEvent::Expose || event->type() == QEvent::Move) &&
               form_.windowHandle()->isExposed() && placed_ && !placedWithFrame_ && FrameKnown(form_)) {
        // Only once it is on the screen: until then the widget would put back its own idea.
        Place();
    }
    return false;
}

void TPlacer::Place()
{
    const bool shown = placed_;
    placed_ = true;
    placedWithFrame_ = FrameKnown(form_);
    const TPoint place = place_();
    const QPoint to(place.x, place.y);
    // Once on the screen, through the window itself: QWidget::move may still count a frame it
    // has not yet learnt of, and the window would land a title bar's height off.
    if (shown && form_.windowHandle()) {
        if (form_.windowHandle()->framePosition() != to)
            form_.windowHandle()->setFramePosition(to);
    } else if (form_.pos() != to) {
        form_.move(to);
    }
}

} // namespace korvel::ui
