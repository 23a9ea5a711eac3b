#include "FormLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <QWindow>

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

TRect FrameAt(const QWidget& form, const QPoint& topLeft)
{
    const QMargins frame = form.windowHandle() ? form.windowHandle()->frameMargins() : QMargins();
    return {topLeft.x(), topLeft.y(), form.width() + frame.left() + frame.right(),
            form.height() + frame.top() + frame.bottom()};
}

bool FrameKnown(const QWidget& form)
{
    return form.windowHandle() && !form.windowHandle()->frameMargins().isNull();
}

} // namespace korvel::ui
