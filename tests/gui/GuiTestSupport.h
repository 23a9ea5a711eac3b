#pragma once

#include "OpenDialog.h"

#include <QByteArray>
#include <QMessageBox>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QPushButton;

namespace korvel::test {

// Drops the offscreen platform's notes about window features it lacks (raise, size hints),
// which every window test would otherwise print many times over.
void QuietOffscreenPlatformNotes();

QByteArray ReadBytes(const QString& path);
void WriteBytes(const QString& path, const QByteArray& bytes);

// Windows-1251 bytes of text, made without the engine's codec so the two check each other.
// Covers ASCII and the Russian alphabet, which is all the tests write.
QByteArray Cp1251(const QString& text);

// A modal message box as the user met it.
struct TShownBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat textFormat = Qt::AutoText;
    QStringList buttons;
    bool okIsDefault = false;
    bool okIsEscape = false;
    // Distance of the box's centre from the centre of its screen.
    QPoint offCentre;
    // Whether a key press closed it: Esc unless the recorder is told otherwise.
    bool closedByKey = false;
    // What the test wanted to know about the rest of the program while the box was open.
    QString whileOpen;
};

// Watches for modal message boxes while a click runs, records each one and closes it with a
// key, as a user at the keyboard would.
class TBoxRecorder : public QObject {
public:
    explicit TBoxRecorder(std::function<QString()> describeProgram = {});

    void Start(Qt::Key closingKey = Qt::Key_Escape);
    void Stop();
    const std::vector<TShownBox>& Boxes() const noexcept { return boxes_; }
    // Texts of the boxes shown since the last Start, in order.
    QStringList Texts() const;

private:
    void Look();

    std::function<QString()> describeProgram_;
    QTimer timer_;
    Qt::Key closingKey_ = Qt::Key_Escape;
    QPointer<QMessageBox> lastBox_;
    std::vector<TShownBox> boxes_;
};

// Answers the program's file dialogs in the user's place, one queued answer per dialog run,
// and remembers what each dialog held when it opened.
class TDialogScript {
public:
    struct TOpened {
        QString dialog;
        QString filter;
        QString fileName;
        int filterIndex = 0;
        QString startFolder;
    };

    TDialogScript();
    ~TDialogScript();
    TDialogScript(const TDialogScript&) = delete;
    TDialogScript& operator=(const TDialogScript&) = delete;

    void Confirm(const QString& fileName, int filterIndex = 1);
    void Cancel();

    const std::vector<TOpened>& Opened() const noexcept { return opened_; }
    // Answers queued but not used; a dialog that opened with none left counts as cancelled.
    std::size_t Unused() const noexcept { return answers_.size(); }
    int Unexpected() const noexcept { return unexpected_; }

private:
    std::deque<std::optional<ui::TOpenDialog::TChoice>> answers_;
    std::vector<TOpened> opened_;
    int unexpected_ = 0;
};

// Clicks a button of the main window with the mouse, recording the boxes its step shows and
// closing each with closingKey, until the step and the state read after it have ended.
void ClickRecording(QPushButton* button, TBoxRecorder& recorder, Qt::Key closingKey = Qt::Key_Escape);

} // namespace korvel::test
