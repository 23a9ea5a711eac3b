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

// Shows a box with OK, or with Yes and No where question; true when OK or Yes closed it.
bool ShowModalBox(QMessageBox::Icon icon, const QString& text, bool question = false)
{
    TCentredMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setIcon(icon);
    // File names in error texts could otherwise be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    QPushButton* yes = box.addButton(question ? QMessageBox::Yes : QMessageBox::Ok);
    box.setDefaultButton(yes);
    box.setEscapeButton(question ? box.addButton(QMessageBox::No) : yes);
    // Owned by no window, the box hands the keyboard to none as it closes; the window that had
    // it gets it back, so the next key goes where it went before.
    QPointer<QWidget> active = QApplication::activeWindow();
    box.exec();
    if (active)
        active->activateWindow();
    return box.clickedButton() == yes;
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

bool AskYesNo(const QString& text)
{
    return ShowModalBox(QMessageBox::Question, text, true);
}

void TWindowMessages::ShowMessage(const std::string& text)
{
    ui::ShowMessage(QString::fromStdString(text));
}

} // namespace korvel::ui
