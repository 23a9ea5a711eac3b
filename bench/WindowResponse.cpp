// Times how the window program answers while it works on a large patch, driving its real
// windows and real file dialogs in the program's own process, as a user would:
//   1. chooses TARGET and then PATCH in the file dialogs, and times from the patch dialog's
//      confirm until the main window is next drawn, and the longest wait between two turns of
//      the event loop until the patch is loaded, its header shown and its state read;
//   2. from the information window, brings the main window back to the front and clicks
//      "Открыть CG", and times until the file dialog is shown;
//   3. applies the patch (closing each message box as it comes), and times the longest wait
//      between two turns of the event loop until the state after it has been read.
// Prints each figure on a line of its own: "what: N ms".
//
//   korvel-window-bench TARGET PATCH
//
// Run it on a display (bench/window-response.sh runs it on a virtual one); it changes TARGET
// and PATCH as an application does.

#include "Program.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using korvel::ui::Form1;
using korvel::ui::Form2;

namespace {

constexpr int kPatience = 600000;

// The longest time between two turns of the event loop, and when the main window was first
// drawn, from the moment Start is called.
class TLoopWatch : public QObject {
public:
    TLoopWatch()
    {
        ticker_.setInterval(5);
        connect(&ticker_, &QTimer::timeout, this, [this] { Turned(); });
        qApp->installEventFilter(this);
    }
    void Start()
    {
        clock_.start();
        last_ = 0;
        longest_ = 0;
        drawn_ = -1;
        ticker_.start();
    }
    void Stop()
    {
        Turned();
        ticker_.stop();
    }
    qint64 Longest() const { return longest_; }
    qint64 Drawn() const { return drawn_; }
    qint64 Elapsed() const { return clock_.elapsed(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == Form1 && drawn_ < 0 && clock_.isValid())
            drawn_ = clock_.elapsed();
        return false;
    }

private:
    void Turned()
    {
        const qint64 now = clock_.elapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 drawn_ = -1;
};

// Plays the user in the next file dialog: types the file's full name and confirms it, or with
// no name cancels it. atShown and atConfirm are called as the dialog shows and as it is left.
void AnswerNextDialog(const QString& fileName, std::function<void()> atShown, std::function<void()> atConfirm)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        if (atShown)
            atShown();
        if (fileName.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(fileName);
        if (atConfirm)
            atConfirm();
        static_cast<QDialog*>(dialog)->accept();
    });
    poll->start(1);
}

// Closes each message box as it shows.
void CloseBoxes(QTimer& timer)
{
    QObject::connect(&timer, &QTimer::timeout, qApp, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible())
            box->done(QMessageBox::Ok);
    });
    timer.start(20);
}

void Print(const char* what, qint64 milliseconds)
{
    std::printf("%s: %lld ms\n", what, static_cast<long long>(milliseconds));
}

bool StateShown()
{
    static const QStringList states = {QStringLiteral("применён"), QStringLiteral("не применён"),
                                       QStringLiteral("частично"), QStringLiteral("не совпадает"),
                                       QStringLiteral("?")};
    return states.contains(Form1->Label1->text());
}

bool Fail(const char* what)
{
    std::fprintf(stderr, "korvel-window-bench: %s\n", what);
    return false;
}

bool Run(const QString& target, const QString& patch)
{
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1))
        return Fail("the main window did not show");
    TLoopWatch loop;

    AnswerNextDialog(target, {}, {});
    QTest::mouseClick(Form1->btnOpenCG, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return Form1->btnChoosePatch->isEnabled(); }, kPatience))
        return Fail("the target was not taken");

    AnswerNextDialog(patch, {}, [&] { loop.Start(); });
    QTest::mouseClick(Form1->btnChoosePatch, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return Form2->isVisible() && StateShown(); }, kPatience))
        return Fail("the patch was not loaded");
    loop.Stop();
    const qint64 loaded = loop.Elapsed();
    if (!QTest::qWaitFor([&] { return loop.Drawn() >= 0; }, kPatience))
        return Fail("the main window was not drawn");
    Print("main window drawn after the patch is confirmed", loop.Drawn());
    Print("longest wait of the event loop while the patch loads and its state is read", loop.Longest());
    Print("patch loaded, its header shown and its state read", loaded);

    // Back from the information window: the main window comes to the front and the click
    // follows; the time runs from the moment the window is asked to come back.
    if (!QTest::qWaitForWindowActive(Form2))
        return Fail("the information window did not become active");
    QElapsedTimer back;
    qint64 dialogShown = -1;
    AnswerNextDialog({}, [&] { dialogShown = back.elapsed(); }, {});
    back.start();
    Form1->activateWindow();
    if (!QTest::qWaitFor([] { return Form1->isActiveWindow(); }, kPatience))
        return Fail("the main window did not come back to the front");
    QTest::mouseClick(Form1->btnOpenCG, Qt::LeftButton);
    if (dialogShown < 0)
        return Fail("the target dialog did not show");
    Print("\"Открыть CG\" dialog shown, back from the information window", dialogShown);
    if (!QTest::qWaitFor([] { return StateShown() && Form1->btnApply->isEnabled(); }, kPatience))
        return Fail("the state was not read");

    QTimer boxes;
    CloseBoxes(boxes);
    loop.Start();
    QTest::mouseClick(Form1->btnApply, Qt::LeftButton);
    if (!QTest::qWaitFor([] { return Form1->btnRollBack->isEnabled() && StateShown(); }, kPatience))
        return Fail("the application did not end");
    loop.Stop();
    Print("longest wait of the event loop while the patch is applied", loop.Longest());
    Print("patch applied and its state read", loop.Elapsed());
    return Form1->Label1->text() == QStringLiteral("применён") || Fail("the patch did not read as applied");
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: korvel-window-bench TARGET PATCH\n");
        return 64;
    }
    korvel::ui::InitApplication();
    korvel::ui::TProgramForms forms;
    return Run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
