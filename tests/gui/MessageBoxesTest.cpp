/*
 * Checks the message boxes and the error guard by showing real boxes while a recorder runs, then
 * comparing what it noted. Each test starts the recorder before the call that opens the box and
 * stops it before reading the results. The box tests pin down text, title, icon and buttons, the
 * guard test turns exceptions into boxes, and the last test installs Qt's own translation and
 * shows that the program's texts don't change with it.
 */
#include "GuiTestSupport.h"

#include "Errors.h"
#include "MessageBoxes.h"
#include "Program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <new>
#include <stdexcept>

using namespace korvel;
using namespace korvel::test;
using namespace korvel::ui;

// Qt Test runs initTestCase first, then each test slot once per row of the slot with the same name
// plus "_data".
class MessageBoxesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void messageBox_data();
    void messageBox();
    void errorBoxText_data();
    void errorBoxText();
    void guardShowsErrorsAndStopsTheHandler_data();
    void guardShowsErrorsAndStopsTheHandler();
    void qtTranslationForTheDesktopLanguage_data();
    void qtTranslationForTheDesktopLanguage();
};

void MessageBoxesTest::initTestCase()
{
    // QTEST_MAIN has already built the application object when this runs.
    QuietOffscreenPlatformNotes();
    InitApplication();
}

void MessageBoxesTest::messageBox_data()
{
    // The key travels as an int and is cast back to Qt::Key for the recorder.
    QTest::addColumn<int>("closingKey");
    QTest::newRow("closed with Enter") << int(Qt::Key_Return);
    QTest::newRow("closed with Esc") << int(Qt::Key_Escape);
}

void MessageBoxesTest::messageBox()
{
    QFETCH(int, closingKey);
    const QString text = QStringLiteral("Операция завершена успешно!");

    TBoxRecorder recorder;
    recorder.Start(Qt::Key(closingKey));
    TWindowMessages messages;
    messages.ShowMessage(text.toStdString());
    recorder.Stop();

    // QCOMPARE returns from the slot on failure, so front() below is not reached with an empty
    // list.
    QCOMPARE(recorder.Boxes().size(), std::size_t{1});
    const TShownBox& box = recorder.Boxes().front();
    QCOMPARE(box.text, text);
    QCOMPARE(box.title, QStringLiteral("Korvel Patcher"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(box.okIsDefault);
    QVERIFY(box.okIsEscape);
    QVERIFY(box.closedByKey);
    QCOMPARE(box.textFormat, Qt::PlainText);
    // The length is |x| + |y|, so an offset of (1, 1) passes and (2, 1) fails.
    QVERIFY2(box.offCentre.manhattanLength() <= 2, "the box is not centred on the screen");
}

void MessageBoxesTest::errorBoxText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    // The last character decides whether a full stop is added. In these rows it is added when that
    // character's code is above that of '.': '/' (0x2F) gets one, '-' (0x2D) and ')' (0x29) don't.
    QTest::newRow("letter") << "Stream read error" << "Stream read error.";
    QTest::newRow("digit") << "I/O error 32" << "I/O error 32.";
    QTest::newRow("Cyrillic letter") << "Ошибка записи" << "Ошибка записи.";
    QTest::newRow("slash, just after the full stop") << "Cannot open /tmp/" << "Cannot open /tmp/.";
    QTest::newRow("full stop") << "Cannot open file \"a\". Done." << "Cannot open file \"a\". Done.";
    QTest::newRow("hyphen, just before the full stop") << "a-" << "a-";
    QTest::newRow("exclamation mark") << "Возникли ошибки!" << "Возникли ошибки!";
    QTest::newRow("closing bracket") << "Bad value (x)" << "Bad value (x)";
    QTest::newRow("space") << "Trailing " << "Trailing ";
    QTest::newRow("markup stays text") << "<b>not bold</b>" << "<b>not bold</b>.";
    // With no last character to look at, nothing is added, yet a box still appears.
    QTest::newRow("empty") << "" << "";
}

void MessageBoxesTest::errorBoxText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    TBoxRecorder recorder;
    recorder.Start();
    ShowErrorBox(text);
    recorder.Stop();

    QCOMPARE(recorder.Boxes().size(), std::size_t{1});
    const TShownBox& box = recorder.Boxes().front();
    QCOMPARE(box.text, shown);
    QCOMPARE(box.textFormat, Qt::PlainText);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Korvel Patcher"));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(box.closedByKey);
}

void MessageBoxesTest::guardShowsErrorsAndStopsTheHandler_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QStringList>("shown");

    // 0 matches no case in the handler's switch, so nothing is thrown and no box is expected.
    QTest::newRow("none") << 0 << QStringList{};
    QTest::newRow("engine error") << 1 << QStringList{"Stream read error."};
    QTest::newRow("engine error with its own full stop") << 2 << QStringList{"Нечего откатывать."};
    QTest::newRow("other standard error") << 3 << QStringList{"vector too long."};
    QTest::newRow("out of memory") << 4 << QStringList{"Out of memory."};
}

void MessageBoxesTest::guardShowsErrorsAndStopsTheHandler()
{
    QFETCH(int, failure);
    QFETCH(QStringList, shown);

    bool ranToTheEnd = false;
    TBoxRecorder recorder;
    recorder.Start();
    RunGuarded(
        [&] {
            switch (failure) {
            case 1: throw EReadError();
            case 2: throw EPatchError("Нечего откатывать.");
            case 3: throw std::length_error("vector too long");
            case 4: throw std::bad_alloc();
            }
            // Reached only when nothing was thrown, which is how the test tells that an error cut
            // the handler short.
            ranToTheEnd = true;
        },
        [](const std::string& text) { ShowErrorBox(QString::fromStdString(text)); });
    recorder.Stop();

    QCOMPARE(recorder.Texts(), shown);
    QCOMPARE(ranToTheEnd, failure == 0);
    for (const TShownBox& box : recorder.Boxes())
        QCOMPARE(box.icon, QMessageBox::Critical);
}

void MessageBoxesTest::qtTranslationForTheDesktopLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("qtFolder");
    QTest::addColumn<QString>("open");
    QTest::addColumn<QString>("lookIn");

    QTest::newRow("Russian") << "ru_RU" << true << "Открыть" << "Перейти к:";
    QTest::newRow("Russian without Qt's translations") << "ru_RU" << false << "Open" << "Look in:";
    QTest::newRow("a language Qt has no translation for") << "sw_KE" << true << "Open" << "Look in:";
}

void MessageBoxesTest::qtTranslationForTheDesktopLanguage()
{
    QFETCH(QString, locale);
    QFETCH(bool, qtFolder);
    QFETCH(QString, open);
    QFETCH(QString, lookIn);
    const QString qtTranslations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // Only the row that needs the Russian file is skipped; the others expect English and run
    // without it.
    if (qtFolder && locale.startsWith(u"ru") && !QFile::exists(qtTranslations + QStringLiteral("/qtbase_ru.qm")))
        QSKIP("Qt's Russian translation (qt6-translations-l10n) is not installed");
    QTemporaryDir empty;
    QVERIFY(empty.isValid());

    QTranslator* translator = InstallQtTranslation(QLocale(locale), qtFolder ? qtTranslations : empty.path());
    // Runs on every way out, a failed check included, so a translation can't leak into the next
    // row. The translator may be null, which both calls accept.
    const auto uninstall = qScopeGuard([translator] {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    });
    // A translator is expected just when the button text isn't English: "Открыть" needs one,
    // "Open" needs null.
    QCOMPARE(translator != nullptr, open != u"Open");
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Open"), open);
    // Built after the translator is installed, because the dialog takes its label texts as it is
    // set up.
    QFileDialog dialog;
    // The label looked up below belongs to Qt's own widget dialog; a native one has no such child.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    QVERIFY(label);
    QCOMPARE(label->text(), lookIn);

    // The program's own texts stay as they are.
    TBoxRecorder recorder;
    recorder.Start();
    ShowErrorBox(QStringLiteral("Stream read error"));
    recorder.Stop();
    QCOMPARE(recorder.Texts(), QStringList{QStringLiteral("Stream read error.")});
}

QTEST_MAIN(MessageBoxesTest)
#include "MessageBoxesTest.moc"
