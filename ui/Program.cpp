#include "Program.h"

#include "FileAccess.h"
#include "InstanceSlot.h"
#include "Language.h"
#include "ProgramArguments.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace korvel::ui {

namespace {

// Prints what --help or --version asked for; a failed write is a failure, as for any tool.
int Print(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

bool Unset(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr || *value == '\0';
}

// Qt ends a program it cannot open a window for with a page of text and an abort. While the
// application is made, Qt's messages are held back, so that a fatal one ends the program in
// one line with status 1; otherwise they are passed on once it stands.
QList<std::pair<QtMsgType, QString>> heldMessages;
QtMessageHandler passedTo = nullptr;

void HoldMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtFatalMsg) {
        heldMessages.append({type, message});
        return;
    }
    // What Qt said first is the reason ("could not connect to display :1"), the rest its advice.
    const QString reason = (heldMessages.isEmpty() ? message : heldMessages.front().second).section(u'\n', 0, 0);
    std::fprintf(stderr, "korvel-patcher: %s\n",
                 Fill(Tr("cannot open the window: %s"), {reason.toLocal8Bit().constData()}).c_str());
    std::_Exit(1);
}

} // namespace

void InitApplication()
{
    QApplication::setApplicationName(QString::fromUtf8(kApplicationTitle));
    QApplication::setApplicationVersion(QStringLiteral(KORVEL_VERSION));
    // Matches the installed .desktop file, so desktops show the right icon and name.
    QGuiApplication::setDesktopFileName(QStringLiteral("korvel-patcher"));

    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/korvel-patcher-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    InstallQtTranslation(QLocale::system(), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QTranslator* InstallQtTranslation(const QLocale& locale, const QString& folder)
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator))
        return translator;
    delete translator;
    return nullptr;
}

TForm1* Form1 = nullptr;
TForm2* Form2 = nullptr;

TProgramForms::TProgramForms(int instance, IFileSeam* seam)
{
    // The information window asks where the main window is only when it is shown, by which
    // time both stand; the main window holds on to it, so it goes last. Without a main window
    // (while the program ends) it takes its usual place.
    Form2 = new TForm2([] { return Form1 ? Form1->PlaceOnScreen() : TMainWindowPlace{}; });
    Form1 = new TForm1(*Form2, seam);
    Form1->OpenAsCopy(instance);
    // Both windows share one font.
    Form2->setFont(Form1->font());
}

TProgramForms::~TProgramForms()
{
    delete std::exchange(Form1, nullptr);
    delete std::exchange(Form2, nullptr);
}

int RunProgram(int& argc, char** argv)
{
    const TProgramArguments arguments = ParseProgramArguments({argv + 1, argv + argc});
    switch (arguments.action) {
    case TProgramArguments::TAction::Help:
        return Print(ProgramHelpText());
    case TProgramArguments::TAction::Version:
        return Print(ProgramVersionText());
    case TProgramArguments::TAction::Misuse:
        std::fputs(arguments.misuse.c_str(), stderr);
        return kMisuseExitCode;
    case TProgramArguments::TAction::Run:
        break;
    }
    RemoveTemporaryFilesWhenInterrupted();
    if (Unset("QT_QPA_PLATFORM") && Unset("DISPLAY") && Unset("WAYLAND_DISPLAY")) {
        std::fputs(("korvel-patcher: " + std::string(Tr("no display to open the window on (DISPLAY is not set)")) + "\n").c_str(),
                   stderr);
        return 1;
    }
    // Only the program's name for Qt: the arguments are the program's, not options for Qt.
    int qtArgc = 1;
    passedTo = qInstallMessageHandler(HoldMessage);
    QApplication application(qtArgc, argv);
    qInstallMessageHandler(passedTo);
    for (const auto& [type, message] : std::exchange(heldMessages, {}))
        if (passedTo)
            passedTo(type, QMessageLogContext(), message);

    InitApplication();
    // Held to the end, so that a copy started meanwhile opens where both are seen.
    const TInstanceSlot slot(
        QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).toStdString());
    TProgramForms forms(slot.Number());
    Form1->show();
    // Once the window is up, as a drop would come.
    QTimer::singleShot(0, Form1, [names = NamesAsDropped(arguments.files)] { Form1->OpenStartFiles(names); });
    return application.exec();
}

} // namespace korvel::ui
