#include "Program.h"

#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace korvel::ui {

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

TProgramForms::TProgramForms()
{
    Form1 = new TForm1;
    Form2 = new TForm2;
    // The main window's font may have been fitted to its buttons; both windows share it.
    Form2->setFont(Form1->font());
}

TProgramForms::~TProgramForms()
{
    delete Form1;
    Form1 = nullptr;
    delete Form2;
    Form2 = nullptr;
}

int RunProgram(int& argc, char** argv)
{
    QApplication application(argc, argv);
    InitApplication();
    TProgramForms forms;
    Form1->show();
    return application.exec();
}

} // namespace korvel::ui
