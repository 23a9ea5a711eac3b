/*
 * Tests the window that shows a patch's header, Form2, by driving the main window as a user would.
 * Before each test, init builds fresh forms and opens a small target file; ChoosePatch then writes
 * a patch, queues its name as the dialog's answer and clicks the button. The tests read the result
 * back from the grid and the memo, often through Values, and check placement, resizing, wrapping
 * and editing. Each test gets its own temporary folder, dialog script and box recorder, which
 * cleanup releases.
 */
#include "GuiTestSupport.h"

#include "FormDesign.h"
#include "FormLook.h"
#include "Program.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include <memory>

using namespace korvel::test;
using namespace korvel::ui;

class InfoWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the slots by name: initTestCase runs once, init and cleanup run around every
    // test and every data row, and a _data slot supplies the rows for the test it is named after.
    void initTestCase();
    void init();
    void cleanup();

    void startsHiddenAndBlank();
    void showsTheHeader_data();
    void showsTheHeader();
    void secondPatchReplacesEveryValue();
    void longDescriptionWraps();
    void closedWindowIsShownAgain();
    void valuesCannotBeEdited();
    void windowLook();
    void everyRowIsSeenWhole();
    void descriptionSitsBelowTheValuesAndTakesTyping();
    void controlsFollowTheWindowWhenResized();
    void longTextsCanBeReadWhole();

private:
    // Chooses a patch file with these bytes through the main window.
    void ChoosePatch(const QByteArray& patchText);
    // The three grid values from top to bottom, then the memo's whole text, so expected lists have
    // four entries.
    QStringList Values() const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TProgramForms> forms_;
    std::unique_ptr<TDialogScript> dialogs_;
    std::unique_ptr<TBoxRecorder> boxes_;
    // Numbers the patch files, so that two patches chosen in one test have different names.
    int patchCount_ = 0;
};

void InfoWindowTest::initTestCase()
{
    // Installed before the application is set up, so notes printed during that are filtered too.
    QuietOffscreenPlatformNotes();
    InitApplication();
}

void InfoWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Form1 and Form2 are used only after this object has been built.
    forms_ = std::make_unique<TProgramForms>();
    Form1->show();
    dialogs_ = std::make_unique<TDialogScript>();
    boxes_ = std::make_unique<TBoxRecorder>();

    const QString target = dir_->filePath(QStringLiteral("fw.smg"));
    // Sixteen zero bytes are enough of a target, as these tests choose patches but do not apply
    // them.
    WriteBytes(target, QByteArray(16, '\0'));
    // The answer has to be queued first; a dialog that finds the queue empty is cancelled.
    dialogs_->Confirm(target);
    ClickRecording(Form1->btnOpenCG, *boxes_);
}

void InfoWindowTest::cleanup()
{
    // Released in the reverse order of init: the dialog hook goes before the forms, and the folder
    // goes last, when nothing uses its files.
    boxes_.reset();
    dialogs_.reset();
    forms_.reset();
    dir_.reset();
}

void InfoWindowTest::ChoosePatch(const QByteArray& patchText)
{
    const QString patch = dir_->filePath(QStringLiteral("patch%1.kv").arg(++patchCount_));
    WriteBytes(patch, patchText);
    dialogs_->Confirm(patch);
    ClickRecording(Form1->btnChoosePatch, *boxes_);
    // A box here means the program objected to the patch. A failed check returns only from this
    // helper, so the calling test still runs on, already marked as failed.
    QVERIFY2(boxes_->Boxes().empty(), qPrintable(boxes_->Texts().join(u'|')));
}

QStringList InfoWindowTest::Values() const
{
    QStringList values;
    for (int row = 0; row < Form2->ValueListEditor1->rowCount(); ++row)
        values.append(Form2->ValueListEditor1->item(row, 1)->text());
    values.append(Form2->Memo1->toPlainText());
    return values;
}

void InfoWindowTest::startsHiddenAndBlank()
{
    // init has already opened a target, so this also shows that a target alone does not bring the
    // window up.
    QVERIFY(!Form2->isVisible());
    QCOMPARE(Form2->ValueListEditor1->rowCount(), 3);
    QCOMPARE(Form2->ValueListEditor1->columnCount(), 2);
    const QStringList keys{QStringLiteral("Firmware"), QStringLiteral("Author"), QStringLiteral("Version")};
    for (int row = 0; row < 3; ++row)
        QCOMPARE(Form2->ValueListEditor1->item(row, 0)->text(), keys[row]);
    // Three empty values, then the memo's two lines: "Description:" and an empty one.
    QCOMPARE(Values(), (QStringList{QString(), QString(), QString(), QStringLiteral("Description:\n")}));
    // The line break at the end of "Description:" starts a second, empty block.
    QCOMPARE(Form2->Memo1->document()->blockCount(), 2);
}

void InfoWindowTest::showsTheHeader_data()
{
    QTest::addColumn<QByteArray>("patchText");
    QTest::addColumn<QStringList>("values");

    // Includes ё, whose byte lies outside the run of the other letters, and a code section that
    // must not leak into the values.
    QTest::newRow("Cyrillic values in Windows-1251")
        << Cp1251(QStringLiteral("Firmware=Прошивка CG-7 (ёлка)\r\nAuthor=Иван Петров\r\nVersion=1.2 бета\r\n"
                                 "Description=Исправляет меню\r\n[Patch_Code]\r\n00000002:AABB\r\n"))
        << QStringList{QStringLiteral("Прошивка CG-7 (ёлка)"), QStringLiteral("Иван Петров"),
                       QStringLiteral("1.2 бета"), QStringLiteral("Исправляет меню")};
    // The memo is expected empty too: the "Description:" it starts with must go even when the
    // patch has no description.
    QTest::newRow("no header lines") << QByteArray("[Patch_Code]\r\n00000002:AABB\r\n")
                                     << QStringList{QString(), QString(), QString(), QString()};
    // Key names match in any case, absent ones give empty values, and a file without a
    // [Patch_Code] line still has its header shown.
    QTest::newRow("some header lines, in another case")
        << QByteArray("AUTHOR=Someone\r\ndescription=Only this\r\n")
        << QStringList{QString(), QStringLiteral("Someone"), QString(), QStringLiteral("Only this")};
}

void InfoWindowTest::showsTheHeader()
{
    QFETCH(QByteArray, patchText);
    QFETCH(QStringList, values);

    ChoosePatch(patchText);
    QCOMPARE(Values(), values);
    QVERIFY(Form2->isVisible());
    // Shown, but the keyboard stays with the main window's next step.
    QTest::qWait(50);
    // The wait above gives a late change of focus time to happen; without it, the check could pass
    // before the new window took the keyboard.
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form1));
    // Filling in the values must leave the key column as it was.
    QCOMPARE(Form2->ValueListEditor1->item(0, 0)->text(), QStringLiteral("Firmware"));
}

void InfoWindowTest::secondPatchReplacesEveryValue()
{
    ChoosePatch("Firmware=A\r\nAuthor=B\r\nVersion=C\r\nDescription=D\r\n");
    QCOMPARE(Values(), (QStringList{"A", "B", "C", "D"}));
    // Only Version is given, so a value left over from the first patch would show up in the other
    // three places.
    ChoosePatch("Version=2\r\n");
    QCOMPARE(Values(), (QStringList{QString(), QString(), "2", QString()}));
}

void InfoWindowTest::longDescriptionWraps()
{
    const QString description = QStringLiteral("Меняет таблицу частот и убирает проверку подписи, чтобы "
                                               "прошивка принимала изменённые шрифты меню");
    ChoosePatch(Cp1251(QStringLiteral("Description=") + description + QStringLiteral("\r\n")));
    QCOMPARE(Form2->Memo1->toPlainText(), description);
    // One block means the text holds no line breaks; the several lines checked next come from
    // wrapping in the view alone.
    QCOMPARE(Form2->Memo1->document()->blockCount(), 1);
    // Lines are counted only once the text has been laid out, which may take a few turns of the
    // event loop.
    QTRY_VERIFY(Form2->Memo1->document()->firstBlock().layout()->lineCount() > 1);
    QVERIFY(!Form2->Memo1->horizontalScrollBar()->isVisible());
    QVERIFY(!Form2->Memo1->verticalScrollBar()->isVisible());
}

void InfoWindowTest::closedWindowIsShownAgain()
{
    ChoosePatch("Author=First\r\n");
    // Closing has to hide the window and not destroy it, as the same Form2 is used again below.
    Form2->close();
    QVERIFY(!Form2->isVisible());
    ChoosePatch("Author=Second\r\n");
    QVERIFY(Form2->isVisible());
    // Row 1, column 1 is the value beside "Author".
    QCOMPARE(Form2->ValueListEditor1->item(1, 1)->text(), QStringLiteral("Second"));
}

void InfoWindowTest::valuesCannotBeEdited()
{
    ChoosePatch("Firmware=A\r\nAuthor=B\r\n");
    QTableWidget* grid = Form2->ValueListEditor1;
    // Column 0 holds the keys and column 1 the values; neither may be changed.
    for (int column : {0, 1}) {
        const QRect cell = grid->visualRect(grid->model()->index(0, column));
        // Mouse events in a scrolling widget go to its viewport, and visualRect gives the cell in
        // the viewport's coordinates.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::keyClicks(grid->viewport(), QStringLiteral("xyz"));
        // F2 is the usual edit key in item views, so editing is tried by double click, by plain
        // typing and by key.
        QTest::keyClick(grid->viewport(), Qt::Key_F2);
        QTest::keyClicks(grid->viewport(), QStringLiteral("xyz"));
        // Return would commit an editor had one opened, so a change could not go unnoticed in it.
        QTest::keyClick(grid->viewport(), Qt::Key_Return);
    }
    QCOMPARE(grid->item(0, 0)->text(), QStringLiteral("Firmware"));
    QCOMPARE(grid->item(0, 1)->text(), QStringLiteral("A"));
}

void InfoWindowTest::windowLook()
{
    QCOMPARE(Form2->windowTitle(), QString::fromUtf8(design::kInfoCaption));
    // A tool window is a small helper window that usually stays above its parent.
    QCOMPARE(Form2->windowType(), Qt::Tool);
    QCOMPARE(Form2->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    QCOMPARE(Form2->font(), Form1->font());
    // The user may make it larger or smaller.
    Form2->show();
    // Position and frame are dependable only after the window system has shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    const QSize shown = Form2->size();
    Form2->resize(shown + QSize(40, 30));
    // Fails if the window has a fixed size or a maximum below this. The placement checks that
    // follow see the window at this enlarged size.
    QCOMPARE(Form2->size(), shown + QSize(40, 30));
    // On a screen where it fits, clear of the main window: at its usual place, wholly seen.
    QCOMPARE(Form2->pos(), ToQPoint(design::kInfoUsualPlace));
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(Form2->frameGeometry()));
    QVERIFY(!Form2->frameGeometry().intersects(Form1->frameGeometry()));
}

// Each key and each value of a usual length is seen whole, without scrolling.
void InfoWindowTest::everyRowIsSeenWhole()
{
    ChoosePatch(Cp1251(QStringLiteral("Firmware=Прошивка CG-7 (ёлка)\r\nAuthor=Иван Петров\r\nVersion=1.2 бета\r\n")));
    QTableWidget* grid = Form2->ValueListEditor1;
    // The viewport's rectangle and visualRect share one coordinate system, so contains compares
    // them directly.
    const QRect seen = grid->viewport()->rect();
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column) {
            const QRect cell = grid->visualRect(grid->model()->index(row, column));
            QVERIFY2(seen.contains(cell), qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
            const QString text = grid->item(row, column)->text();
            // Strictly less, so that at least one pixel of the cell is left beside the text.
            QVERIFY2(QFontMetrics(grid->font()).horizontalAdvance(text) < cell.width(), qPrintable(text));
        }
}

void InfoWindowTest::descriptionSitsBelowTheValuesAndTakesTyping()
{
    ChoosePatch("Description=Short\r\n");
    QPlainTextEdit* memo = Form2->Memo1;
    const QRect grid = Form2->ValueListEditor1->geometry();
    // QRect's bottom() is the last row inside the rectangle, top + height - 1. A grid at top 0
    // with height 60 has bottom 59, and a memo directly below it starts at 60.
    QCOMPARE(memo->geometry().top(), grid.bottom() + 1);
    QCOMPARE(memo->geometry().left(), grid.left());
    QCOMPARE(memo->width(), grid.width());
    // The description is the user's to copy from or note in; the program never reads it back.
    memo->setFocus();
    // Ctrl+End puts the cursor behind the last character, so the typed text is added after
    // "Short".
    QTest::keyClick(memo, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(memo, QStringLiteral(" note"));
    QCOMPARE(memo->toPlainText(), QStringLiteral("Short note"));
}

// A larger window shows more of a long value and of the description: the grid and the memo
// take its width, the memo its height, and the value column what the key column leaves; at
// the designed size, everything is where it was designed.
void InfoWindowTest::controlsFollowTheWindowWhenResized()
{
    Form2->show();
    const QRect grid = Form2->ValueListEditor1->geometry();
    const QRect memo = Form2->Memo1->geometry();
    QCOMPARE(grid, ToQRect(design::kValueList.place));
    QCOMPARE(memo, ToQRect(design::kMemo.place));
    // The widths at the designed size are the base for the comparisons in the loop.
    const int keyColumn = Form2->ValueListEditor1->columnWidth(0);
    const int valueColumn = Form2->ValueListEditor1->columnWidth(1);
    const QSize designed = Form2->size();
    // One larger and one smaller size, each added to the designed size and not to the one before.
    for (const QSize more : {QSize(272, 259), QSize(-100, -40)}) {
        Form2->resize(designed + more);
        QCOMPARE(Form2->size(), designed + more);
        // adjusted moves only the right edge here: the grid keeps its corner and height and
        // becomes 272 wider, then 100 narrower than designed.
        QCOMPARE(Form2->ValueListEditor1->geometry(), grid.adjusted(0, 0, more.width(), 0));
        // The memo also takes the change in height, 259 more and then 40 less, while its top stays
        // below the grid.
        QCOMPARE(Form2->Memo1->geometry(), memo.adjusted(0, 0, more.width(), more.height()));
        QCOMPARE(Form2->ValueListEditor1->columnWidth(0), keyColumn);
        // The key column keeps its width, so the value column takes the whole difference, +272 or
        // -100.
        QCOMPARE(Form2->ValueListEditor1->columnWidth(1), valueColumn + more.width());
    }
    Form2->resize(designed);
    // Back at the designed size the place must match exactly; rounding or drift from the earlier
    // resizes would show here.
    QCOMPARE(Form2->Memo1->geometry(), memo);
}

// A description longer than the memo scrolls; a value longer than its cell is seen whole on hover.
void InfoWindowTest::longTextsCanBeReadWhole()
{
    QString description;
    // Thirty numbered phrases without a line break form one long header line, which the memo has
    // to wrap into more lines than it can show.
    for (int line = 0; line < 30; ++line)
        description += QStringLiteral("Строка описания номер %1, ").arg(line);
    const QString firmware = QStringLiteral("Прошивка CG-7 для всех ревизий платы, кроме самых первых, 2024");
    ChoosePatch(Cp1251(QStringLiteral("Firmware=") + firmware + QStringLiteral("\r\nDescription=") + description +
                       QStringLiteral("\r\n")));
    // The scroll bar appears only after the new text has been laid out, hence the retry.
    QTRY_VERIFY(Form2->Memo1->verticalScrollBar()->isVisible());
    QVERIFY(Form2->Memo1->verticalScrollBar()->maximum() > 0);
    QTableWidgetItem* value = Form2->ValueListEditor1->item(0, 1);
    // Makes sure the value really is too wide for its column; if it fitted, the tooltip check
    // would not cover a cut-off text.
    QVERIFY(QFontMetrics(Form2->ValueListEditor1->font()).horizontalAdvance(firmware) >
            Form2->ValueListEditor1->columnWidth(1));
    QCOMPARE(value->toolTip(), firmware);
}

// Supplies main: it creates the application object and runs the slots. The moc file is included
// below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(InfoWindowTest)
#include "InfoWindowTest.moc"
