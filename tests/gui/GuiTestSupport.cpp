/*
 * Stands in for the user in window tests: it clicks buttons, answers file dialogs from a queue,
 * and records and closes message boxes. ClickRecording starts a TBoxRecorder, clicks, and keeps
 * events running until the main window is idle, while the recorder's timer looks for boxes. Dialog
 * answers must be queued in a TDialogScript before the click that opens the dialog. The file
 * helpers end the test program with qFatal when they fail.
 */
#include "GuiTestSupport.h"

#include "Program.h"
#include "Unit1.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace korvel::test {

namespace {

QtMessageHandler gPreviousHandler = nullptr;

void FilterPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

} // namespace

void QuietOffscreenPlatformNotes()
{
    // A static initialiser runs once. A second installation would store the filter as its own
    // previous handler, and each forwarded message would then recurse without end.
    static const bool installed = [] {
        gPreviousHandler = qInstallMessageHandler(FilterPlatformNotes);
        return true;
    }();
    Q_UNUSED(installed);
}

QByteArray ReadBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray Cp1251(const QString& text)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // The letters А to я lie in one run in both sets: П, U+041F, is 0x0F past А and gives
        // 0xCF; я gives 0xFF. Ё and ё lie outside the run and need their own cases.
        if (code < 0x80)
            bytes.append(char(code));
        else if (code >= u'А' && code <= u'я')
            bytes.append(char(0xC0 + (code - u'А')));
        else if (code == u'Ё')
            bytes.append(char(0xA8));
        else if (code == u'ё')
            bytes.append(char(0xB8));
        else
            qFatal("no Windows-1251 byte for U+%04X in this helper", unsigned(code));
    }
    return bytes;
}

TBoxRecorder::TBoxRecorder(std::function<QString()> describeProgram)
    : describeProgram_(std::move(describeProgram))
{
    // Ticks arrive only while events are processed, which includes the event loop a modal box runs
    // while it is open.
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &TBoxRecorder::Look);
}

void TBoxRecorder::Start(Qt::Key closingKey)
{
    boxes_.clear();
    // Forgets the last box, so the first one of this run is taken as new.
    lastBox_ = nullptr;
    closingKey_ = closingKey;
    timer_.start();
}

void TBoxRecorder::Stop()
{
    timer_.stop();
}

QStringList TBoxRecorder::Texts() const
{
    QStringList texts;
    for (const TShownBox& box : boxes_)
        texts.append(box.text);
    return texts;
}

void TBoxRecorder::Look()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Other modal windows fail the cast and are left alone.
    if (!box || !box->isVisible())
        return;
    if (box == lastBox_) {
        // The key did not close it: mark that and close it anyway so the test goes on.
        boxes_.back().closedByKey = false;
        // Without this the box would stay open and the click being recorded might never finish.
        box->done(QMessageBox::Ok);
        return;
    }

    TShownBox shown;
    shown.title = box->windowTitle();
    shown.text = box->text();
    shown.icon = box->icon();
    shown.textFormat = box->textFormat();
    // Drops the mnemonic marker, so "&OK" is recorded as "OK".
    for (QAbstractButton* button : box->buttons())
        shown.buttons.append(button->text().remove(u'&'));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    shown.okIsDefault = ok && box->defaultButton() == ok;
    shown.okIsEscape = ok && box->escapeButton() == ok;
    // Measured with the window frame and against the screen area free of taskbars; (0, 0) means
    // exactly centred.
    shown.offCentre = box->frameGeometry().center() - box->screen()->availableGeometry().center();
    // Assumed for now; if the next tick finds the same box still visible, it is set to false.
    shown.closedByKey = true;
    if (describeProgram_)
        shown.whileOpen = describeProgram_();
    // The record and lastBox_ are set before the key goes out, because the key may close the box.
    boxes_.push_back(shown);
    lastBox_ = box;
    QTest::keyClick(box, closingKey_);
}

TDialogScript::TDialogScript()
{
    // The hook is shared by all TOpenDialog objects and captures this, so one script should live
    // at a time.
    ui::TOpenDialog::SetExecuteHook([this](const ui::TOpenDialog& dialog) {
        opened_.push_back(
            {dialog.objectName(), dialog.Filter(), dialog.FileName(), dialog.FilterIndex(), dialog.StartFolder()});
        if (answers_.empty()) {
            // Returning no choice cancels the dialog; the count lets a test tell this from a
            // cancel it queued.
            ++unexpected_;
            return std::optional<ui::TOpenDialog::TChoice>();
        }
        const auto answer = answers_.front();
        answers_.pop_front();
        return answer;
    });
}

TDialogScript::~TDialogScript()
{
    // The installed hook points to this object and must not outlive it.
    ui::TOpenDialog::SetExecuteHook({});
}

void TDialogScript::Confirm(const QString& fileName, int filterIndex)
{
    answers_.push_back(ui::TOpenDialog::TChoice{fileName, filterIndex});
}

void TDialogScript::Cancel()
{
    answers_.push_back(std::nullopt);
}

void ClickRecording(QPushButton* button, TBoxRecorder& recorder, Qt::Key closingKey)
{
    // Recording starts before the click, since a box may open while the click is still being
    // handled.
    recorder.Start(closingKey);
    QTest::mouseClick(button, Qt::LeftButton);
    // The click's work goes on beside the window; its boxes come when it ends.
    QTRY_VERIFY_WITH_TIMEOUT(!ui::Form1->Working(), 60000);
    recorder.Stop();
}

} // namespace korvel::test
