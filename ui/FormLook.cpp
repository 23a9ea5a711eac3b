#include "FormLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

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

} // namespace korvel::ui
