#include "MessageBoxes.h"

#include "Steps.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

namespace korvel::ui {

namespace {

// Centred on the screen rather than over whichever window happens to be active.
class TCentredMessageBox : public QMessageBox {
protected:
    void showEvent(QShowEvent* event) override
    {
        QMessageBox::showEvent(event);
        move(pos() + screen()->availableGeometry().center() - frameGeometry().center());
    }
};

void ShowModalBox(QMessageBox::Icon icon, const QString& text)
{
    TCentredMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setIcon(icon);
    // File names in error texts could otherwise be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    // Owned by no window, the box hands the keyboard to none as it closes; the window that had
    // it gets it back, so the next key goes where it went before.
    QPointer<QWidget> active = QApplication::activeWindow();
    box.exec();
    if (active)
        active->activateWindow();
}

} // namespace

void ShowMessage(const QString& text)
{
    ShowModalBox(QMessageBox::NoIcon, text);
}

void ShowErrorBox(const QString& text)
{
    ShowModalBox(QMessageBox::Critical, QString::fromStdString(ErrorBoxText(text.toStdString())));
}

void TWindowMessages::ShowMessage(const std::string& text)
{
    ui::ShowMessage(QString::fromStdString(text));
}

} // namespace korvel::ui
