/*
 * Drives the main window of a firmware patching program as a user would, with clicks, keys, drops
 * and window switches, and checks button states, state label, message boxes and the exact bytes
 * left in the files. Before each test, init writes a small target and patch into a new temporary
 * folder, then builds the forms, a script that answers file dialogs and a recorder that closes
 * message boxes. Perform turns event names into actions, so table-driven tests can run sequences
 * of them, and Click and AwaitWork wait for the work an action starts. That work may be held at a
 * chosen file call through calls_, with held_ telling the helpers to stop waiting there. Answers
 * must be queued before the click that opens a dialog, and cleanup fails the test when one is left
 * over or lacking.
 */
#include "GuiTestSupport.h"

#include "FileCallWatch.h"
#include "FormDesign.h"
#include "FormLook.h"
#include "Messages.h"
#include "ReaderLanguage.h"
#include "OpenDialog.h"
#include "Steps.h"
#include "StepsTable.h"
#include "Program.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace korvel;
using namespace korvel::test;
using namespace korvel::ui;

namespace {

// The length is passed along because a string_view need not end in a null character.
QString Text(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

const QString kNoUndoData = Text(kNoUndoDataMessage);
const QString kSuccess = Text(kSuccessMessage);
const QString kErrors = Text(kErrorsMessage);

// Sixteen bytes, each equal to its own offset, so a byte written or restored at the wrong place
// shows up in a comparison.
const QByteArray kTarget = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
// The target after FreshPatch's two code lines: AABB stands at offsets 2 and 3 in place of 0203,
// and CC at offset 0A in place of 0A.
const QByteArray kPatchedTarget = QByteArray::fromHex("0001AABB040506070809CC0B0C0D0E0F");

// Serves both as the patch file's content and as the expected value in later comparisons. A code
// line is an offset of eight hex digits, a colon and the bytes to put there. The Cyrillic fields
// are encoded as Windows-1251, so the tests also cover the decoding of what the information window
// shows.
QByteArray FreshPatch()
{
    return Cp1251(QStringLiteral("Firmware=Прошивка CG-7\r\n"
                                 "Author=Иван Петров\r\n"
                                 "Version=1.2\r\n"
                                 "Description=Исправляет меню\r\n"
                                 "[Patch_Code]\r\n"
                                 "00000002:AABB\r\n"
                                 "0000000A:CC\r\n"));
}

// What the first application adds: the bytes the two code lines replaced.
const QByteArray kUndoSection = "\r\n[Patch_Undo]\r\n00000002:0203\r\n0000000A:0A\r\n";

// The engine takes file names as the system spells them.
std::string LocalPath(const QString& fileName)
{
    // Tests also compare these strings with the paths seen by a file call watch, so both sides
    // need the same spelling, down to the byte.
    return QFile::encodeName(fileName).toStdString();
}

// The reason is taken from strerror at run time, because its wording depends on the system and its
// language. The text ends in a full stop, which stateLabel cuts off for the tool tip.
QString OpenFailure(const QString& path)
{
    return QStringLiteral("Cannot open file \"%1\". %2.").arg(path, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

} // namespace

// Qt Test runs each private slot as a test of its own, with init before and cleanup after it, once
// per row where a slot of the same name with _data supplies rows. One object serves them all, so
// whatever a test leaves in the fields must be put back by cleanup.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buttonStates_data();
    void buttonStates();
    void disabledButtonsDoNothingAtStart();
    void firstApplicationThenRollBack();
    void engineErrorLeavesButtonsAsTheyWere();
    void errorBoxesFollowTheReadersLanguage_data();
    void errorBoxesFollowTheReadersLanguage();
    void patchEditedAfterChoosingIsRefused();
    void missingTargetShowsTheSystemReason();
    void failedLoadKeepsApplyOffAndInfoWindowUntouched();
    void dialogsRememberTheLastConfirmedChoice_data();
    void dialogsRememberTheLastConfirmedChoice();
    void realFileDialogsShowTheFilterLabels();
    void samePatchChosenAgainIsReadAnew();
    void cancelledPatchChoiceAfterApplicationKeepsRollBack();
    void rollBackIntoAnotherTargetIsRefused();
    void closingMainWindowEndsProgram();
    void windowLook();
    void controls_data();
    void controls();
    void buttonsStandInTheOrderOfTheSteps();
    void drops_data();
    void drops();
    void infoWindowTakesNoDrops();
    void stateLabel_data();
    void stateLabel();
    void stateTextsFitTheLabel();
    void focusedButtonShowsItsMarkAtStart();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void eventLoopTurnsWhileABigPatchLoads();
    void unchangedFilesAreNotReadAgain();
    void closingWaitsForTheApplication();
    void escStopsTheApplication_data();
    void escStopsTheApplication();

private:
    QString Path(const QString& name) const { return dir_->filePath(name); }
    // One user action by name; see buttonStates_data for the names.
    void Perform(const QString& event);
    // closingKey is what the recorder presses on the boxes that appear. It matters for a question:
    // Esc answers No and Enter answers Yes.
    void Click(QPushButton* button, Qt::Key closingKey = Qt::Key_Escape);
    // "on"/"off" for btnOpenCG, btnChoosePatch, btnApply and btnRollBack.
    static QString ButtonStates();
    void VerifyOutcomeBox(const TShownBox& box, const QString& text);
    // Drags data over the widget's window at the widget and drops it there when the window
    // takes it, as the window system does; true when it was taken.
    bool Drop(QWidget* at, const QMimeData& data);
    // Another program writes bytes into the target while this one is in the background; then
    // the window comes back to the front.
    void ChangeTargetBehindItsBack(qint64 offset, const QByteArray& bytes);
    // Waits for the work the last action started, or with a hold, for the hold.
    void AwaitWork();

    std::unique_ptr<QTemporaryDir> dir_;
    // The window's file calls, handed to it: watched where a test asks, and the work of a
    // "-running" event held (held_) until the test has looked at the window.
    TFileCallWatch calls_;
    // While set, AwaitWork returns as soon as the work stands at the watched call, and recordings
    // are left running. It is set by Perform and cleared by cleanup.
    bool held_ = false;
    // Receives the address of calls_, which is declared earlier and so is destroyed later than the
    // forms that use it.
    std::unique_ptr<TProgramForms> forms_;
    std::unique_ptr<TDialogScript> dialogs_;
    std::unique_ptr<TBoxRecorder> boxes_;
    QString target_;
    QString patch_;
};

// Runs once, after QTEST_MAIN has made the application object and before the first init.
void MainWindowTest::initTestCase()
{
    QuietOffscreenPlatformNotes();
    InitApplication();
}

// Runs before each test and each data row, so no row sees files or window state left by another.
// The files are written before the forms exist, and the forms are built before the script and the
// recorder.
void MainWindowTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Names outside ASCII check that file names reach the engine as the system spells them.
    target_ = Path(QString::fromUtf8(kLabelTarget));
    patch_ = Path(QString::fromUtf8(kLabelPatch));
    // The contents go through WriteBytes unchanged, so the tests can compare whole files byte for
    // byte later.
    WriteBytes(target_, kTarget);
    WriteBytes(patch_, FreshPatch());
    // This patch has an Author field and no [Patch_Code] section.
    WriteBytes(Path(QString::fromUtf8(kLabelNoCode)), Cp1251(QStringLiteral("Author=Никто\r\n")));
    WriteBytes(Path(QString::fromUtf8(kLabelOtherPatch)), QByteArray(kLabelOtherPatchText));

    // Form1 and Form2 are usable from here until cleanup resets forms_.
    forms_ = std::make_unique<TProgramForms>(0, &calls_);
    Form1->show();
    dialogs_ = std::make_unique<TDialogScript>();
    // The recorder gets ButtonStates as a callback, which is how a recorded box can tell in
    // whileOpen what the buttons looked like while it was up.
    boxes_ = std::make_unique<TBoxRecorder>(&MainWindowTest::ButtonStates);
}

// Takes things down in the reverse of init's order, and only then judges the dialog script. It
// runs even after a failed test, so it must cope with whatever state that test stopped in.
void MainWindowTest::cleanup()
{
    // A held event has left the work standing at a file call. It is let go and waited for here, so
    // that the forms are not destroyed while it still runs.
    if (held_) {
        calls_.LetGo();
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->Working(), 60000);
        // The same object runs the next test, whose Click would otherwise wait for a hold that
        // nobody set.
        held_ = false;
    }
    // Every dialog run had its answer, and every answer was used.
    const int unexpected = dialogs_ ? dialogs_->Unexpected() : 0;
    // dialogs_ is null when init stopped at its check of the temporary folder. Both counts are
    // copied now because the script is gone by the time they are compared.
    const std::size_t unused = dialogs_ ? dialogs_->Unused() : 0;
    boxes_.reset();
    dialogs_.reset();
    // A case that failed while a call was held lets it go, so the window's work can end.
    calls_.Forget();
    forms_.reset();
    dir_.reset();
    // Compared last on purpose: a failing QCOMPARE returns from the function at once and would
    // skip the teardown above.
    QCOMPARE(unexpected, 0);
    QCOMPARE(unused, std::size_t{0});
}

// Static, so that the recorder can call it without a test object; it reads the buttons through the
// global Form1. A freshly opened window gives "on off off off".
QString MainWindowTest::ButtonStates()
{
    QStringList states;
    for (const QPushButton* button : {Form1->btnOpenCG, Form1->btnChoosePatch, Form1->btnApply, Form1->btnRollBack})
        states.append(button->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
    return states.join(u' ');
}

// Clicks and stays until the work has ended or stands at the hold. In the held case the recording
// is started here and not stopped, so boxes that appear after the hold is let go are still closed
// and noted.
void MainWindowTest::Click(QPushButton* button, Qt::Key closingKey)
{
    // Qt drops a click on a disabled button without a sign, and the test would go on from a wrong
    // state. The macro returns only from Click, so callers running a list of events ask
    // currentTestFailed afterwards.
    QVERIFY2(button->isEnabled(), qPrintable(button->objectName() + QStringLiteral(" is disabled")));
    if (!held_) {
        ClickRecording(button, *boxes_, closingKey);
        return;
    }
    boxes_->Start(closingKey);
    QTest::mouseClick(button, Qt::LeftButton);
    AwaitWork();
}

// Two ends are possible: without a hold the window has finished working, with one the work has
// reached the watched call and is still unfinished. The minute is an upper bound for slow
// machines, not a delay.
void MainWindowTest::AwaitWork()
{
    if (held_)
        QTRY_VERIFY_WITH_TIMEOUT(calls_.Holding(), 60000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->Working(), 60000);
}

// Maps an event name from the tables to one user action, including the dialog answer it needs. The
// suffix "-running" can follow a name and leaves the action's work under way when Perform returns.
void MainWindowTest::Perform(const QString& runningEvent)
{
    // The work of a "-running" event is held where it opens its file, before it reads it.
    QString event = runningEvent;
    if (event.endsWith(u"-running")) {
        // Cuts the eight characters of "-running", so "patch-running" becomes "patch" and takes
        // the ordinary branch below.
        event.chop(int(QStringView(u"-running").size()));
        // Only the plain "patch" event is held at the patch file; with another name the hold is at
        // the target. "apply-running", for example, stops where the target is opened.
        const std::string held = LocalPath(event == u"patch" ? patch_ : target_);
        // The path is captured by value because the watch is asked long after this function has
        // returned. The true below makes it hold the call; with false it would only count.
        calls_.Watch([held](TFileCall call, const std::string& path) { return call == TFileCall::Open && path == held; },
                     true);
        held_ = true;
    }

    if (event == u"target") {
        // Queued before the click, since the dialog opens and wants its answer while the click is
        // still being handled.
        dialogs_->Confirm(target_);
        Click(Form1->btnOpenCG);
    } else if (event == u"target-cancel") {
        dialogs_->Cancel();
        Click(Form1->btnOpenCG);
    } else if (event == u"missing-target") {
        // init writes no file of this name, so the target is chosen and yet cannot be opened.
        dialogs_->Confirm(Path(QStringLiteral("absent.smg")));
        Click(Form1->btnOpenCG);
    } else if (event == u"patch") {
        dialogs_->Confirm(patch_);
        Click(Form1->btnChoosePatch);
    } else if (event == u"patch-nocode") {
        dialogs_->Confirm(Path(QStringLiteral("nocode.kv")));
        Click(Form1->btnChoosePatch);
    } else if (event == u"patch-missing") {
        // Like absent.smg, a name without a file, so the choice is confirmed and the load then
        // fails.
        dialogs_->Confirm(Path(QStringLiteral("absent.kv")));
        Click(Form1->btnChoosePatch);
    } else if (event == u"patch-other") {
        dialogs_->Confirm(Path(QString::fromUtf8(kLabelOtherPatch)));
        Click(Form1->btnChoosePatch);
    } else if (event == u"patch-cancel") {
        dialogs_->Cancel();
        Click(Form1->btnChoosePatch);
    } else if (event == u"apply") {
        Click(Form1->btnApply);
    } else if (event == u"rollback") {
        Click(Form1->btnRollBack);
    } else if (event == u"start-patch") {
        // Takes the way past button and dialog, so no answer is queued: one would be counted as
        // unused in cleanup. Click is not involved either, hence the separate wait.
        Form1->OpenStartFiles({LocalPath(patch_)});
        AwaitWork();
    } else if (event == u"target-changed" || event == u"overwrite-first-line") {
        // FF is neither the patch's byte AA nor the original 02, so the first code line counts as
        // neither applied nor untouched, whichever state the target was in.
        ChangeTargetBehindItsBack(0x02, QByteArray::fromHex("FF"));
    } else if (event == u"undo-second-line") {
        // Restores only the second line's original byte. In a patched target the first line's AABB
        // stays, which leaves the patch half applied.
        ChangeTargetBehindItsBack(0x0A, QByteArray::fromHex("0A"));
    } else if (event == u"undo-lines") {
        // Puts back 0203 and 0A, which together turn a patched target into the original. The
        // window comes to the front after each of the two writes, so it also sees the half
        // restored state between them.
        ChangeTargetBehindItsBack(0x02, QByteArray::fromHex("0203"));
        ChangeTargetBehindItsBack(0x0A, QByteArray::fromHex("0A"));
    } else if (event == u"cut-target-short") {
        ChangeTargetBehindItsBack(8, QByteArray());
    } else {
        // A misspelt name in a table fails its row here instead of passing as an event that does
        // nothing.
        QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
    }
}

// Success and failure outcomes share one look and differ only in text. The look is what sets them
// apart from error boxes, which carry the critical icon.
void MainWindowTest::VerifyOutcomeBox(const TShownBox& box, const QString& text)
{
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.title, QStringLiteral("Korvel Patcher"));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    // OK is both the default and the escape button, so Enter and Esc each close the box.
    QVERIFY(box.okIsDefault);
    QVERIFY(box.okIsEscape);
    QVERIFY(box.closedByKey);
    // The horizontal and vertical offsets are added: (1, 1) gives 2 and passes, (2, 1) gives 3 and
    // fails.
    QVERIFY2(box.offCentre.manhattanLength() <= 2, "the box is not centred on the screen");
}

// Turns the rows of StepsCases into Qt types.
void MainWindowTest::buttonStates_data()
{
    // Names that Perform knows, carried out in this order.
    QTest::addColumn<QStringList>("events");
    // btnChoosePatch, btnApply, btnRollBack after the last event.
    QTest::addColumn<QString>("states");
    // A TLastBox carried as an int, which buttonStates casts back.
    QTest::addColumn<int>("lastBox");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("focus");

    for (const TStepsCase& row : StepsCases()) {
        QStringList events;
        for (const std::string& event : row.events)
            events.append(QString::fromStdString(event));
        QTest::newRow(row.name.c_str()) << events << QString::fromStdString(row.states) << int(row.lastBox)
                                        << QString::fromStdString(row.label) << QString::fromStdString(row.focus);
    }
}

// Runs a row's events and then looks at the end state only: buttons, label, focus and the last
// boxes shown.
void MainWindowTest::buttonStates()
{
    QFETCH(QStringList, events);
    QFETCH(QString, states);
    QFETCH(int, lastBox);
    QFETCH(QString, label);
    QFETCH(QString, focus);

    for (const QString& event : events) {
        Perform(event);
        // A check that fails inside Perform returns from Perform alone. Without this test the
        // remaining events would run on a broken state and bury the first failure.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(ButtonStates(), states);
    // An empty text means that the row makes no statement about the label; the same goes for the
    // focus below.
    if (!label.isEmpty())
        QCOMPARE(Form1->Label1->text(), label);
    // The window's own focus, also while the information window is in front.
    if (!focus.isEmpty())
        QCOMPARE(Form1->focusWidget() ? Form1->focusWidget()->objectName() : QString(), focus);

    // A new recording drops the boxes of the one before, so these belong to the last recorded
    // action and not to the whole sequence.
    const std::vector<TShownBox>& shown = boxes_->Boxes();
    if (TLastBox(lastBox) == TLastBox::None) {
        QVERIFY2(shown.empty(), qPrintable(boxes_->Texts().join(u'|')));
        return;
    }
    // back() on an empty vector is undefined, so this has to stop the test before the switch.
    QVERIFY(!shown.empty());
    switch (TLastBox(lastBox)) {
    case TLastBox::Success: VerifyOutcomeBox(shown.back(), kSuccess); break;
    case TLastBox::Errors: VerifyOutcomeBox(shown.back(), kErrors); break;
    case TLastBox::Error: QCOMPARE(shown.back().icon, QMessageBox::Critical); break;
    // The outcome box comes second to last and the error box with the reason last. The size check
    // keeps the index size() - 2 from wrapping around when only one box was shown.
    case TLastBox::ErrorsAndWhy:
        QVERIFY(shown.size() >= 2);
        VerifyOutcomeBox(shown[shown.size() - 2], kErrors);
        QCOMPARE(shown.back().icon, QMessageBox::Critical);
        break;
    // Already handled by the return above; the case is listed so that the switch names each value.
    case TLastBox::None: break;
    }
}

// Uses mouseClick directly because Click refuses a disabled button. Besides the boxes it checks
// that no dialog opened and that both files kept their bytes.
void MainWindowTest::disabledButtonsDoNothingAtStart()
{
    for (QPushButton* button : {Form1->btnChoosePatch, Form1->btnApply, Form1->btnRollBack}) {
        boxes_->Start();
        QTest::mouseClick(button, Qt::LeftButton);
        boxes_->Stop();
        QVERIFY(boxes_->Boxes().empty());
    }
    QVERIFY(dialogs_->Opened().empty());
    QCOMPARE(ButtonStates(), QStringLiteral("on off off off"));
    QCOMPARE(ReadBytes(target_), kTarget);
    QCOMPARE(ReadBytes(patch_), FreshPatch());
}

// Follows a patch through its first application and back, comparing both files whole after each
// step. The two clicks close their boxes with different keys, so both Esc and Enter are covered.
void MainWindowTest::firstApplicationThenRollBack()
{
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));

    Click(Form1->btnApply, Qt::Key_Escape);
    const std::vector<TShownBox> applied = boxes_->Boxes();
    // The notice about missing undo data comes before the outcome.
    QCOMPARE(boxes_->Texts(), (QStringList{kNoUndoData, kSuccess}));
    for (const TShownBox& box : applied) {
        // The texts were compared just above, so passing the box its own text leaves only the look
        // to be checked.
        VerifyOutcomeBox(box, box.text);
        // The boxes come from inside the application, which goes on once each is closed: no
        // button can be pressed meanwhile, and they switch only once the outcome has been told.
        QCOMPARE(box.whileOpen, QStringLiteral("off off off off"));
    }
    QCOMPARE(ReadBytes(target_), kPatchedTarget);
    // The backups are appended to the patch file itself: 0203 and 0A are the bytes that AABB and
    // CC replaced.
    QCOMPARE(ReadBytes(patch_), FreshPatch() + kUndoSection);
    QCOMPARE(ButtonStates(), QStringLiteral("on on off on"));

    Click(Form1->btnRollBack, Qt::Key_Return);
    QCOMPARE(boxes_->Texts(), QStringList{kSuccess});
    VerifyOutcomeBox(boxes_->Boxes().front(), kSuccess);
    QCOMPARE(boxes_->Boxes().front().whileOpen, QStringLiteral("off off off off"));
    QCOMPARE(ReadBytes(target_), kTarget);
    // Rolling back restores the target but keeps the undo section, so the patch file is the same
    // as after the application.
    QCOMPARE(ReadBytes(patch_), FreshPatch() + kUndoSection);
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
}

// The second code line starts at 0000000E and has four bytes: 14 + 4 = 18, or 00000012, while the
// target ends at 16, or 00000010. It is the fourth line of the patch after Version, the section
// heading and the first code line, which is the number the message must give.
void MainWindowTest::engineErrorLeavesButtonsAsTheyWere()
{
    // The second code line reaches past the 16-byte target, so its backup cannot be read.
    WriteBytes(patch_, "Version=1\r\n[Patch_Code]\r\n00000002:AABB\r\n0000000E:11223344\r\n");
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));

    Click(Form1->btnApply);
    // Refused before anything is written, so no word of adding undo data either.
    QCOMPARE(boxes_->Texts(),
             QStringList{QStringLiteral("Stream read error: the line at offset 0000000E writes 4 bytes, up to 00000012, "
                                        "past the end of the target file, which is 16 bytes long (00000010)\n\n"
                                        "Line 4 of the patch file патч.kv.")});
    const TShownBox& error = boxes_->Boxes().back();
    QCOMPARE(error.icon, QMessageBox::Critical);
    QCOMPARE(error.title, QStringLiteral("Korvel Patcher"));
    QCOMPARE(error.buttons, QStringList{QStringLiteral("OK")});
    // As plain text, a file name with angle brackets is shown as it is and not taken for markup.
    QCOMPARE(error.textFormat, Qt::PlainText);
    QVERIFY(error.closedByKey);
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
    // The program goes on: the buttons still work.
    Perform(QStringLiteral("patch-cancel"));
    // Cancelling the choice of a patch that is not applied turns btnApply off; the target stays
    // chosen, so btnChoosePatch stays on.
    QCOMPARE(ButtonStates(), QStringLiteral("on on off off"));
}

// Each row lists the four texts that three applications show in turn: past the end of the target,
// patch changed since chosen, and the two boxes of a success.
void MainWindowTest::errorBoxesFollowTheReadersLanguage_data()
{
    QTest::addColumn<QString>("lang");
    // {patch} stands for the patch's full path.
    QTest::addColumn<QStringList>("texts");
    // The design's messages read the same in both.
    QTest::newRow("English") << QStringLiteral("en_US.UTF-8")
                             << QStringList{
                                    QStringLiteral("Stream read error: the line at offset 0000000E writes 4 bytes, up to "
                                                   "00000012, past the end of the target file, which is 16 bytes long "
                                                   "(00000010)\n\nLine 4 of the patch file патч.kv."),
                                    QStringLiteral("The patch file \"{patch}\" has changed since it was chosen. Choose it "
                                                   "again."),
                                    kNoUndoData, kSuccess};
    QTest::newRow("Russian") << QStringLiteral("ru_RU.UTF-8")
                             << QStringList{
                                    QStringLiteral("Stream read error: строка по смещению 0000000E пишет 4 байта, до "
                                                   "00000012, за конец целевого файла, длина которого в байтах — 16 "
                                                   "(00000010)\n\nСтрока 4 файла патча патч.kv."),
                                    QStringLiteral("Файл патча «{patch}» изменился после того, как был выбран. Выберите "
                                                   "его снова."),
                                    kNoUndoData, kSuccess};
}

// Applies three times in one language and compares the collected texts and icons at the end.
void MainWindowTest::errorBoxesFollowTheReadersLanguage()
{
    QFETCH(QString, lang);
    QFETCH(QStringList, texts);
    // A named object, so the language holds until the function ends; it is made before the first
    // action, as the later boxes take their texts from it.
    const test::TReaderLanguage reader(lang.toUtf8().constData());
    const QByteArray pastTheEnd("Version=1\r\n[Patch_Code]\r\n00000002:AABB\r\n0000000E:11223344\r\n");
    WriteBytes(patch_, pastTheEnd);
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    QStringList shown;
    QList<QMessageBox::Icon> icons;
    // Collects after each click, because the next recording would drop the boxes of this one.
    const auto apply = [&] {
        Click(Form1->btnApply);
        shown += boxes_->Texts();
        for (const TShownBox& box : boxes_->Boxes())
            icons.append(box.icon);
    };
    // The patch as chosen writes past the end of the target: the first error box.
    apply();
    // Edited after it was chosen.
    WriteBytes(patch_, FreshPatch());
    // The file no longer matches the text held by the window, so this is refused although the new
    // content would fit the target. Choosing it again below makes the third application succeed.
    apply();
    Perform(QStringLiteral("patch"));
    apply();

    // The temporary folder has a different name in each run, so the full path can be filled in
    // only here.
    for (QString& text : texts)
        text.replace(QStringLiteral("{patch}"), QFileInfo(patch_).absoluteFilePath());
    QCOMPARE(shown, texts);
    QCOMPARE(icons, (QList<QMessageBox::Icon>{QMessageBox::Critical, QMessageBox::Critical, QMessageBox::NoIcon,
                                              QMessageBox::NoIcon}));
    // The bytes are those of one complete application, so the two refused ones left no trace in
    // the target.
    QCOMPARE(ReadBytes(target_), kPatchedTarget);
}

// The window applies the text it loaded, and the undo section goes into the file on disk. If the
// two differ, the application must stop before it touches either file.
void MainWindowTest::patchEditedAfterChoosingIsRefused()
{
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    // Fixed in an editor while the window still holds the text as chosen.
    const QByteArray edited = FreshPatch().replace("AABB", "1122");
    // AABB and 1122 are equally long, so the file keeps its size and a comparison of sizes alone
    // would not notice the edit.
    WriteBytes(patch_, edited);

    Click(Form1->btnApply);
    QCOMPARE(boxes_->Texts(), QStringList{QStringLiteral("The patch file \"") + QFileInfo(patch_).absoluteFilePath() +
                                          QStringLiteral("\" has changed since it was chosen. Choose it again.")});
    QCOMPARE(ReadBytes(target_), kTarget);
    QCOMPARE(ReadBytes(patch_), edited);
    // A refusal does not undo the choice: btnApply stays on, and the way out is to choose the
    // patch again.
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));

    // Chosen again, the edited text is what gets applied, with its backups.
    Perform(QStringLiteral("patch"));
    Click(Form1->btnApply);
    QCOMPARE(boxes_->Texts(), (QStringList{kNoUndoData, kSuccess}));
    // The undo section must follow the edited text directly, which shows that the new version was
    // kept and not overwritten by the one loaded first.
    QVERIFY(ReadBytes(patch_).startsWith(edited + "\r\n[Patch_Undo]\r\n"));
}

// The patch is applied to a real target first, because only that turns btnRollBack on; then the
// target is exchanged for a name without a file.
void MainWindowTest::missingTargetShowsTheSystemReason()
{
    const QString missing = Path(QStringLiteral("нет такой.smg"));
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    Perform(QStringLiteral("apply"));
    dialogs_->Confirm(missing);
    Click(Form1->btnOpenCG);

    Click(Form1->btnRollBack);
    QCOMPARE(boxes_->Texts(), QStringList{OpenFailure(missing)});
    QCOMPARE(boxes_->Boxes().front().icon, QMessageBox::Critical);
    // The failed attempt leaves btnRollBack on, so the user can still choose the right target and
    // roll back.
    QCOMPARE(ButtonStates(), QStringLiteral("on on off on"));
    // Opening a missing target for the roll back must not create an empty file in its place.
    QVERIFY(!QFile::exists(missing));
    // The first target is no longer the chosen one and keeps its patched bytes.
    QCOMPARE(ReadBytes(target_), kPatchedTarget);
}

// Tries a failing load twice, before and after a good one, to show that the information window
// changes only when a load succeeds.
void MainWindowTest::failedLoadKeepsApplyOffAndInfoWindowUntouched()
{
    // The same name that the "patch-missing" event confirms.
    const QString missing = Path(QStringLiteral("absent.kv"));
    Perform(QStringLiteral("target"));

    // Before any patch was shown: the window stays hidden and blank.
    Perform(QStringLiteral("patch-missing"));
    QCOMPARE(boxes_->Texts(), QStringList{OpenFailure(missing)});
    QCOMPARE(boxes_->Boxes().front().icon, QMessageBox::Critical);
    QCOMPARE(ButtonStates(), QStringLiteral("on on off off"));
    // The dialog keeps the confirmed name even though the load failed.
    QCOMPARE(Form1->OpenDialog2->FileName(), missing);
    QVERIFY(!Form2->isVisible());
    // Row 1, column 1 is the author's value: it is blank here and holds the name once the good
    // patch has loaded.
    QCOMPARE(Form2->ValueListEditor1->item(1, 1)->text(), QString());
    QCOMPARE(Form2->Memo1->toPlainText(), QStringLiteral("Description:\n"));

    // After a good patch: the window keeps showing that patch.
    Perform(QStringLiteral("patch"));
    QVERIFY(Form2->isVisible());
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
    Perform(QStringLiteral("patch-missing"));
    QCOMPARE(boxes_->Texts(), QStringList{OpenFailure(missing)});
    // btnApply goes off although the window still shows the earlier patch: what is shown there is
    // no longer what would be applied.
    QCOMPARE(ButtonStates(), QStringLiteral("on on off off"));
    QVERIFY(Form2->isVisible());
    QCOMPARE(Form2->ValueListEditor1->item(1, 1)->text(), QStringLiteral("Иван Петров"));
    QCOMPARE(Form2->Memo1->toPlainText(), QStringLiteral("Исправляет меню"));
    QCOMPARE(ReadBytes(patch_), FreshPatch());
}

// A filter is a list of label and mask pairs separated by bars, and its index counts pairs from 1.
void MainWindowTest::dialogsRememberTheLastConfirmedChoice_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("dialogName");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("filterIndex");

    QTest::newRow("target dialog") << "btnOpenCG" << "OpenDialog1" << "smg|*.smg" << "fw.smg" << 1;
    // Two pairs: "korvel patch (*.kv)" with *.kv is index 1, and "FPA (*.fpa)" with *.fpa is index
    // 2, which fits the name fix.fpa.
    QTest::newRow("patch dialog") << "btnChoosePatch" << "OpenDialog2"
                                  << "korvel patch (*.kv)|*.kv|FPA (*.fpa)|*.fpa" << "fix.fpa" << 2;
}

// Opens the same dialog three times: confirmed, cancelled, cancelled. The second opening shows
// what the confirmation left, the third that a cancel does not disturb it.
void MainWindowTest::dialogsRememberTheLastConfirmedChoice()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, dialogName);
    QFETCH(QString, filter);
    QFETCH(QString, fileName);
    QFETCH(int, filterIndex);
    const QString chosen = Path(fileName);
    WriteBytes(chosen, FreshPatch());
    auto* button = Form1->findChild<QPushButton*>(buttonName);
    auto* dialog = Form1->findChild<TOpenDialog*>(dialogName);
    QVERIFY(button && dialog);
    // btnChoosePatch is disabled until a target has been chosen, and Click would fail on it.
    if (button == Form1->btnChoosePatch)
        Perform(QStringLiteral("target"));

    dialogs_->Confirm(chosen, filterIndex);
    Click(button);
    dialogs_->Cancel();
    Click(button);
    dialogs_->Cancel();
    Click(button);

    // In the patch row the target's dialog has run as well, so only the runs of the dialog under
    // test are counted.
    std::vector<TDialogScript::TOpened> opened;
    for (const TDialogScript::TOpened& run : dialogs_->Opened())
        if (run.dialog == dialogName)
            opened.push_back(run);
    QCOMPARE(opened.size(), std::size_t{3});
    for (const TDialogScript::TOpened& run : opened)
        QCOMPARE(run.filter, filter);
    // Nothing was chosen before the first opening: no file name, and the first filter.
    QCOMPARE(opened[0].fileName, QString());
    QCOMPARE(opened[0].filterIndex, 1);
    // The second and third openings, counted from 0.
    for (std::size_t i : {1, 2}) {
        QCOMPARE(opened[i].fileName, chosen);
        QCOMPARE(opened[i].filterIndex, filterIndex);
    }
    QCOMPARE(dialog->FileName(), chosen);
    QCOMPARE(dialog->FilterIndex(), filterIndex);
}

// Lets Qt's real file dialogs open. Their exec loop blocks the click, so the user's part is played
// by a timer that fires inside that loop.
void MainWindowTest::realFileDialogsShowTheFilterLabels()
{
    // An empty hook takes the scripted answers out of the way, so the dialogs really run.
    TOpenDialog::SetExecuteHook({});
    const QString fpa = Path(QStringLiteral("fix.fpa"));
    WriteBytes(fpa, FreshPatch());

    // A copy of what the dialog showed, because the dialog is gone by the time the test compares.
    struct TSeen {
        QStringList labels;
        QString filter;
        QStringList files;
        QString folder;
        bool fitsTheScreen = false;
    };
    // Plays the user in the next Qt file dialog: notes what it shows, then acts.
    const auto answerNextDialog = [this](TSeen& seen, std::function<void(QFileDialog&)> act) {
        // Must be set up before the click. seen is held by reference and has to live until the
        // dialog has been answered, while act is copied into the timer's slot.
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [poll, &seen, act] {
            // Until the dialog is up there is no modal widget of this type; the slot then returns
            // and tries again 10 ms later.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before act runs, so that the same dialog is not answered twice. deleteLater
            // is needed because the timer is still emitting the signal being handled.
            poll->stop();
            poll->deleteLater();
            if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                for (int i = 0; i < types->count(); ++i)
                    seen.labels.append(types->itemText(i));
                seen.filter = types->currentText();
            }
            seen.files = dialog->selectedFiles();
            seen.folder = dialog->directory().absolutePath();
            seen.fitsTheScreen = dialog->screen()->availableGeometry().contains(dialog->frameGeometry());
            act(*dialog);
        });
        poll->start(10);
    };

    // Types the file name, as the user would, and confirms.
    const auto typeAndConfirm = [](QFileDialog& dialog, const QString& path) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // QFileDialog declares accept as protected and QDialog as public. The call through the
        // base class is allowed and, being virtual, still runs QFileDialog's own version.
        static_cast<QDialog&>(dialog).accept();
    };

    TSeen target;
    answerNextDialog(target, [&](QFileDialog& dialog) { typeAndConfirm(dialog, target_); });
    Click(Form1->btnOpenCG);
    QCOMPARE(target.labels, QStringList{QStringLiteral("smg")});
    QCOMPARE(Form1->OpenDialog1->FileName(), target_);
    QCOMPARE(ButtonStates(), QStringLiteral("on on off off"));

    TSeen first;
    answerNextDialog(first, [&](QFileDialog& dialog) {
        // Position 1 in Qt's list, counted from 0, is the FPA filter, which FilterIndex reports
        // below as 2.
        dialog.selectNameFilter(dialog.nameFilters().at(1));
        typeAndConfirm(dialog, fpa);
    });
    Click(Form1->btnChoosePatch);
    QCOMPARE(first.labels, (QStringList{QStringLiteral("korvel patch (*.kv)"), QStringLiteral("FPA (*.fpa)")}));
    QCOMPARE(first.filter, QStringLiteral("korvel patch (*.kv)"));
    // The first patch is looked for beside the firmware, not where the program started.
    QCOMPARE(first.folder, QFileInfo(target_).absolutePath());
    QVERIFY(target.fitsTheScreen);
    QVERIFY(first.fitsTheScreen);
    QCOMPARE(Form1->OpenDialog2->FileName(), fpa);
    QCOMPARE(Form1->OpenDialog2->FilterIndex(), 2);
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
    QVERIFY(Form2->isVisible());

    TSeen again;
    // Reopened and rejected: the dialog must come up with the filter and file of the last
    // confirmed choice and leave both as they were.
    answerNextDialog(again, [](QFileDialog& dialog) { dialog.reject(); });
    Click(Form1->btnChoosePatch);
    QCOMPARE(again.filter, QStringLiteral("FPA (*.fpa)"));
    QCOMPARE(again.files, QStringList{fpa});
    QCOMPARE(Form1->OpenDialog2->FileName(), fpa);
    QCOMPARE(Form1->OpenDialog2->FilterIndex(), 2);
    QCOMPARE(ButtonStates(), QStringLiteral("on on off off"));
}

// Choosing the file that is already loaded must read it again, or an edit made since would go
// unnoticed.
void MainWindowTest::samePatchChosenAgainIsReadAnew()
{
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    Perform(QStringLiteral("apply"));
    // Meanwhile the patch's author mends its description; the undo section stays.
    const QByteArray edited = "Description=Mended\r\n" + ReadBytes(patch_);
    // Written after the application, so the text on disk now holds a new first line, the old
    // fields and the undo section.
    WriteBytes(patch_, edited);

    Perform(QStringLiteral("patch"));
    QCOMPARE(dialogs_->Opened().back().fileName, patch_);
    // The file has two Description fields now, and the first one is shown.
    QCOMPARE(Form2->Memo1->toPlainText(), QStringLiteral("Mended"));
    Click(Form1->btnApply);
    // The undo section was read with the file: no backups are taken a second time.
    QCOMPARE(boxes_->Texts(), QStringList{kSuccess});
    QCOMPARE(ReadBytes(target_), kPatchedTarget);
    // With an undo section present nothing is added to the patch, so the file equals the edited
    // text.
    QCOMPARE(ReadBytes(patch_), edited);

    // The roll back works from the undo section that was read along with the chosen file.
    Click(Form1->btnRollBack);
    QCOMPARE(boxes_->Texts(), QStringList{kSuccess});
    QCOMPARE(ReadBytes(target_), kTarget);
}

// Before an application a cancelled choice turns btnApply off; after one it must leave btnRollBack
// on, or the user would lose the way back.
void MainWindowTest::cancelledPatchChoiceAfterApplicationKeepsRollBack()
{
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    Perform(QStringLiteral("apply"));
    Perform(QStringLiteral("patch-cancel"));
    QCOMPARE(ButtonStates(), QStringLiteral("on on off on"));

    // The patch loaded before the cancel is still the one rolled back.
    Click(Form1->btnRollBack);
    QCOMPARE(boxes_->Texts(), QStringList{kSuccess});
    QCOMPARE(ReadBytes(target_), kTarget);
}

// Roll back must compare the target with the patch's bytes before it writes: the backups fit only
// the file they were taken from.
void MainWindowTest::rollBackIntoAnotherTargetIsRefused()
{
    // Another firmware that holds the patch's first line and, under the second, a byte of its own.
    const QString other = Path(QStringLiteral("другая.smg"));
    // Offsets 2 and 3 hold AABB as a patched target would, but offset 0A holds 77 where the patch
    // wrote CC.
    const QByteArray otherBytes = QByteArray::fromHex("0001AABB04050607080977"  "0B0C0D0E0F");
    WriteBytes(other, otherBytes);
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    Perform(QStringLiteral("apply"));
    dialogs_->Confirm(other);
    Click(Form1->btnOpenCG);
    // One matching line is enough to keep btnRollBack on, so the refusal has to come from the roll
    // back itself.
    QCOMPARE(ButtonStates(), QStringLiteral("on on off on"));
    QCOMPARE(Form1->Label1->text(), QStringLiteral("не совпадает"));

    // The undo data belongs to the first target: written into this one, it would put the first
    // one's bytes where this one's stood. The error box says so, and nothing changes.
    Click(Form1->btnRollBack);
    QCOMPARE(boxes_->Texts().size(), 1);
    QVERIFY(boxes_->Texts().front().startsWith(QStringLiteral("The target file \"") + QFileInfo(other).absoluteFilePath() +
                                               QStringLiteral("\" holds another byte at offset 0000000A than")));
    QCOMPARE(boxes_->Boxes().front().icon, QMessageBox::Critical);
    // The first line did match, yet it is not rolled back either: a refusal leaves the whole file
    // alone.
    QCOMPARE(ReadBytes(other), otherBytes);
    QCOMPARE(ReadBytes(target_), kPatchedTarget);
    QCOMPARE(ButtonStates(), QStringLiteral("on on off on"));

    // A firmware that holds nothing of the patch has nothing to roll back.
    WriteBytes(other, QByteArray::fromHex("101112131415161718191A1B1C1D1E1F"));
    // Chosen again so that the rewritten bytes are compared; 10 to 1F agree with neither code
    // line.
    dialogs_->Confirm(other);
    Click(Form1->btnOpenCG);
    QCOMPARE(ButtonStates(), QStringLiteral("on on off off"));
}

// Qt by itself ends the program only when the last such window closes, so the information window
// is opened to show that it does not keep the program alive.
void MainWindowTest::closingMainWindowEndsProgram()
{
    Form2->show();
    // A timer of 0 ms fires once exec has started; closing the window before that would leave no
    // loop to end.
    QTimer::singleShot(0, Form1, [] { Form1->close(); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // If the loop does not end by itself, it is stopped after five seconds with code 1, and the
    // comparison fails instead of hanging.
    connect(&failsafe, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    failsafe.start(5000);

    // The information window is still open; closing the main window ends the loop anyway.
    QCOMPARE(QApplication::exec(), 0);
}

// Checks the window's fixed properties: title, type, place, size, colours, font, icons and the
// order of its buttons in the focus chain.
void MainWindowTest::windowLook()
{
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Korvel Patcher"));
    QCOMPARE(Form1->windowType(), Qt::Tool);
    // Shown on a screen where it fits: at the usual place, wholly seen.
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    QCOMPARE(Form1->pos(), ToQPoint(design::kMainUsualPlace));
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(Form1->frameGeometry()));
    // The size it was laid out for, which the user cannot change.
    const QSize designed(design::kMainClientWidth, design::kMainClientHeight);
    QCOMPARE(Form1->size(), designed);
    // The size must stay as it was even when code asks for double.
    Form1->resize(designed * 2);
    QCOMPARE(Form1->size(), designed);
    QCOMPARE(Form1->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));
    QVERIFY(Form1->autoFillBackground());
    // Tahoma is not installed on every system, so without it the window is expected to keep the
    // application's font.
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"))) {
        QCOMPARE(Form1->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(Form1->font().pointSize(), 8);
    } else {
        QCOMPARE(Form1->font().family(), QApplication::font().family());
    }
    QVERIFY(!Form1->windowIcon().pixmap(32, 32).isNull());
    QVERIFY(!Form2->windowIcon().pixmap(32, 32).isNull());

    QList<QPushButton*> tabOrder;
    QWidget* next = Form1->btnOpenCG;
    // The focus chain is a ring that also passes through widgets other than buttons, which are
    // skipped. The walk ends when it is back at the first button, and the limit of ten stops a
    // chain that does not lead back.
    do {
        if (auto* button = qobject_cast<QPushButton*>(next))
            tabOrder.append(button);
        next = next->nextInFocusChain();
    } while (next != Form1->btnOpenCG && tabOrder.size() < 10);
    QCOMPARE(tabOrder, (QList<QPushButton*>{Form1->btnOpenCG, Form1->btnChoosePatch, Form1->btnApply,
                                            Form1->btnRollBack}));
}

// One row per control of the design, so a failure names the control.
void MainWindowTest::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    for (const design::TControlDesign& button : design::kButtons)
        QTest::newRow(button.name) << button.name << QString::fromUtf8(button.caption);
    // Labels get an empty caption, as controls() only checks that they show some text.
    for (const design::TControlDesign& label : {design::kLabel1, design::kLabel2})
        QTest::newRow(label.name) << label.name << QString();
}

void MainWindowTest::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);

    auto* control = Form1->findChild<QWidget*>(name);
    QVERIFY(control);
    // Wholly inside the window and clear of every other control.
    QVERIFY(Form1->rect().contains(control->geometry()));
    // Direct children share the window's coordinates, so their rectangles can be compared as they
    // are. isVisibleTo leaves out children that are hidden themselves.
    for (const QWidget* other : Form1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != control && other->isVisibleTo(Form1))
            QVERIFY2(!other->geometry().intersects(control->geometry()), qPrintable(other->objectName()));

    // Whatever the font, the caption is not cut off.
    const QFontMetrics metrics(control->font());
    if (auto* button = qobject_cast<QPushButton*>(control)) {
        QCOMPARE(button->text(), caption);
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = button->rect();
        // The style says how much room its frame and margins leave for the text, which is less
        // than the button's own rectangle.
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        QVERIFY(metrics.horizontalAdvance(button->text()) <= room.width());
        // Smaller than the window's font only where the caption does not fit in that.
        if (button->font() != Form1->font())
            QVERIFY(QFontMetrics(Form1->font()).horizontalAdvance(button->text()) > room.width());
    } else {
        auto* label = qobject_cast<QLabel*>(control);
        QVERIFY(label && !label->text().isEmpty());
        QVERIFY(metrics.horizontalAdvance(label->text()) <= label->width());
        // Label1 is left out because its text changes with the state; stateTextsFitTheLabel
        // measures its texts instead.
        if (label == Form1->Label2 && label->font() != Form1->font())
            QVERIFY(QFontMetrics(Form1->font()).horizontalAdvance(label->text()) > label->width());
    }
}

// The buttons stand one below the other in the order of the steps, which is also the order
// Tab goes through them.
void MainWindowTest::buttonsStandInTheOrderOfTheSteps()
{
    const QList<QPushButton*> buttons{Form1->btnOpenCG, Form1->btnChoosePatch, Form1->btnApply, Form1->btnRollBack};
    // bottom() is the last row inside a rectangle: a button at top 10 with height 20 ends at 29,
    // so a next one at 30 passes and one at 29 overlaps.
    for (qsizetype i = 1; i < buttons.size(); ++i)
        QVERIFY(buttons[i]->geometry().top() > buttons[i - 1]->geometry().bottom());
    QVERIFY(Form1->Label1->geometry().top() > Form1->btnRollBack->geometry().bottom());
}

// Returns false both when the drag was refused and when the work that followed did not end within
// a minute.
bool MainWindowTest::Drop(QWidget* at, const QMimeData& data)
{
    // The events go to the native window and not to the widget, so Qt itself finds the widget
    // under the point and respects whether it takes drops.
    QWidget* window = at->window();
    QWindow* handle = window->windowHandle();
    const QPoint place = at->mapTo(window, at->rect().center());
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent enter(place, actions, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &enter);
    // A refused drag ends with a leave and no drop, which is all a window gets to see in that
    // case.
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
        return false;
    }
    QDropEvent drop(place, actions, &data, Qt::LeftButton, Qt::NoModifier);
    // Started before the drop, so that a box coming up while it is handled is closed and noted.
    boxes_->Start();
    QApplication::sendEvent(handle, &drop);
    // The dropped files are taken once the drop is over, and a patch loads beside the window.
    QCoreApplication::processEvents();
    // Asked only after processEvents: right after the drop the files may not have been taken yet,
    // and Working would be false too early.
    const bool ended = QTest::qWaitFor([] { return !Form1->Working(); }, 60000);
    boxes_->Stop();
    return drop.isAccepted() && ended;
}

// Uses a second window of this process to take the front away from Form1. The write has to fall
// between the two activations, because the window looks at the file again when it comes back.
void MainWindowTest::ChangeTargetBehindItsBack(qint64 offset, const QByteArray& bytes)
{
    QWidget otherProgram;
    otherProgram.show();
    otherProgram.activateWindow();
    // Without this wait the write could happen while Form1 is still active, and its return would
    // be no change of activation.
    QVERIFY(QTest::qWaitForWindowActive(&otherProgram));

    ChangeBehindItsBack(std::filesystem::path(LocalPath(target_)), std::uint64_t(offset), bytes.toStdString());

    // Recording starts before the activation, as the check that it sets off could already show a
    // box.
    boxes_->Start();
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    AwaitWork();
    if (!held_)
        boxes_->Stop();
}

// Each row gives the events before the drop, what is dropped, and the window's expected state
// after it.
void MainWindowTest::drops_data()
{
    QTest::addColumn<QStringList>("before");
    // File names in the test's folder, or addresses with a scheme; none: a text.
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("targetFile");
    QTest::addColumn<QString>("patchFile");
    QTest::addColumn<int>("patchFilter");

    // The shared table holds std::string, while the columns are Qt types.
    const auto list = [](const std::vector<std::string>& texts) {
        QStringList list;
        for (const std::string& text : texts)
            list.append(QString::fromStdString(text));
        return list;
    };
    for (const TDropCase& row : DropCases())
        QTest::newRow(row.name.c_str()) << list(row.before) << list(row.dropped) << row.taken
                                        << QString::fromStdString(row.states) << QString::fromStdString(row.targetFile)
                                        << QString::fromStdString(row.patchFile) << row.patchFilter;
}

// Checks a drop as a whole: taken or not, no box, button states, the names and filter kept by both
// dialogs, and the information window.
void MainWindowTest::drops()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, dropped);
    QFETCH(bool, taken);
    QFETCH(QString, states);
    QFETCH(QString, targetFile);
    QFETCH(QString, patchFile);
    QFETCH(int, patchFilter);
    // Extra files for the rows: an ending in capitals, the second patch type, a file of neither
    // kind, and below a folder that is named like a target.
    WriteBytes(Path(QStringLiteral("FW.SMG")), kTarget);
    WriteBytes(Path(QStringLiteral("fix.fpa")), FreshPatch());
    WriteBytes(Path(QStringLiteral("notes.txt")), "notes");
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("folder.smg")));
    // An empty name must stay empty, meaning no file; Path would turn it into the folder itself.
    const auto inFolder = [this](const QString& name) { return name.isEmpty() ? name : Path(name); };

    for (const QString& event : before)
        Perform(event);
    const bool infoShownBefore = Form2->isVisible();
    QMimeData data;
    QList<QUrl> urls;
    // A colon marks an address that is used as written; other names become files in the test's
    // folder.
    for (const QString& name : dropped)
        urls.append(name.contains(u':') ? QUrl(name) : QUrl::fromLocalFile(Path(name)));
    if (urls.isEmpty())
        data.setText(QStringLiteral("прошивка.smg"));
    else
        data.setUrls(urls);

    // Dropped over a button, which is disabled in some states, so the window as a whole has to
    // take drops and not just its free area.
    QCOMPARE(Drop(Form1->btnApply, data), taken);
    QVERIFY2(boxes_->Boxes().empty(), qPrintable(boxes_->Texts().join(u'|')));
    QCOMPARE(ButtonStates(), states);
    QCOMPARE(Form1->OpenDialog1->FileName(), inFolder(targetFile));
    QCOMPARE(Form1->OpenDialog2->FileName(), inFolder(patchFile));
    QCOMPARE(Form1->OpenDialog2->FilterIndex(), patchFilter);
    const bool patchTaken = taken && !patchFile.isEmpty();
    // The information window opens for a patch that was taken and otherwise stays as it was.
    QCOMPARE(Form2->isVisible(), infoShownBefore || patchTaken);
    if (patchTaken)
        QCOMPARE(Form2->ValueListEditor1->item(1, 1)->text(), QStringLiteral("Иван Петров"));

    // Taken as if confirmed: the dialog opens on the dropped file next time.
    if (!patchFile.isEmpty()) {
        dialogs_->Cancel();
        Click(Form1->btnChoosePatch);
        QCOMPARE(dialogs_->Opened().back().fileName, Path(patchFile));
        QCOMPARE(dialogs_->Opened().back().filterIndex, patchFilter);
    }
}

// A QPlainTextEdit that can be edited takes dropped text by itself, so a text is tried beside a
// file, over both the memo and the list.
void MainWindowTest::infoWindowTakesNoDrops()
{
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    QVERIFY(QTest::qWaitForWindowExposed(Form2));
    const QString description = Form2->Memo1->toPlainText();

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(patch_)});
    QMimeData text;
    text.setText(QStringLiteral("текст"));
    for (const QMimeData* data : {&file, &text}) {
        // In a scrolling widget the viewport covers the inner area, so it is what lies under the
        // mouse there.
        QVERIFY(!Drop(Form2->Memo1->viewport(), *data));
        QVERIFY(!Drop(Form2->ValueListEditor1->viewport(), *data));
    }
    QCOMPARE(Form2->Memo1->toPlainText(), description);
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
}

void MainWindowTest::stateLabel_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");

    for (const TStateLabelCase& row : StateLabelCases()) {
        QStringList events;
        for (const std::string& event : row.events)
            events.append(QString::fromStdString(event));
        QTest::newRow(row.name.c_str()) << events << QString::fromStdString(row.text)
                                        << QString::fromStdString(row.toolTip);
    }
}

// Same procedure as buttonStates, but looking at the label's text and tool tip.
void MainWindowTest::stateLabel()
{
    QFETCH(QStringList, events);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    // "missing" stands for a reason that includes the temporary path and the system's wording, so
    // no fixed table could hold it. chopped(1) removes the final full stop, which the tool tip
    // does not have.
    if (toolTip == u"missing")
        toolTip = OpenFailure(Path(QStringLiteral("absent.smg"))).chopped(1);

    for (const QString& event : events) {
        Perform(event);
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(Form1->Label1->text(), text);
    QCOMPARE(Form1->Label1->toolTip(), toolTip);
}

// Measured with the label's own font, since the fit depends on the fonts installed on the machine.
void MainWindowTest::stateTextsFitTheLabel()
{
    const QFontMetrics metrics(Form1->Label1->font());
    for (const std::string& text : StateTexts())
        QVERIFY2(metrics.horizontalAdvance(QString::fromStdString(text)) <= Form1->Label1->width(), text.c_str());
}

// The state is read the way a style gets it, through initFrom. The window has to be active first,
// as Qt reports focus for a widget only in the active window.
void MainWindowTest::focusedButtonShowsItsMarkAtStart()
{
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    QCOMPARE(QApplication::focusWidget(), Form1->btnOpenCG);
    QStyleOptionButton option;
    option.initFrom(Form1->btnOpenCG);
    QVERIFY(option.state.testFlag(QStyle::State_HasFocus));
    // Without this the style draws no focus frame until Tab is pressed.
    QVERIFY(option.state.testFlag(QStyle::State_KeyboardFocusChange));
}

void MainWindowTest::keysPressTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");

    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
    // The keypad's Enter has its own key code and comes with a modifier, so a button that knows
    // only Return would miss it.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier);
}

// Goes through all four steps without naming a button: each key goes to whatever has the focus, so
// the test depends on the window moving the focus itself.
void MainWindowTest::keysPressTheFocusedButton()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    // The key to the window that has the keyboard, and what the step showed closed with Esc:
    // the main window keeps it through the boxes and the information window, so the keys
    // alone lead on.
    const auto press = [&] {
        // After a box has closed, the window system gives the activation back with some delay; a
        // key sent earlier would find no focused widget.
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(Form1));
        boxes_->Start();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY_WITH_TIMEOUT(!Form1->Working(), 60000);
        boxes_->Stop();
    };
    // The keyboard comes back to the main window as a box closes, in the window system's time.
    const auto focused = [] {
        // The result may be dropped: after a timeout there is still no focused widget, the name
        // comes back empty and the caller's comparison fails.
        static_cast<void>(QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 5000));
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    };

    dialogs_->Confirm(target_);
    press();
    QCOMPARE(dialogs_->Opened().size(), std::size_t{1});
    QCOMPARE(dialogs_->Opened().back().dialog, QStringLiteral("OpenDialog1"));
    QCOMPARE(ButtonStates(), QStringLiteral("on on off off"));

    // Each step hands the focus on to the next: the keys alone lead through all four.
    QCOMPARE(focused(), QStringLiteral("btnChoosePatch"));
    dialogs_->Confirm(patch_);
    press();
    QCOMPARE(dialogs_->Opened().size(), std::size_t{2});
    QCOMPARE(dialogs_->Opened().back().dialog, QStringLiteral("OpenDialog2"));
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
    QCOMPARE(focused(), QStringLiteral("btnApply"));
    // No dialog answer is needed here; the recorder closes both boxes with Esc.
    press();
    QCOMPARE(boxes_->Texts(), QStringList({kNoUndoData, kSuccess}));
    QCOMPARE(ReadBytes(target_), kPatchedTarget);
    QCOMPARE(focused(), QStringLiteral("btnRollBack"));
    press();
    QCOMPARE(boxes_->Texts(), QStringList({kSuccess}));
    QCOMPARE(ReadBytes(target_), kTarget);
    // After the roll back the patch can be applied again, so the focus returns to btnApply.
    QCOMPARE(focused(), QStringLiteral("btnApply"));
}

// Paints of a widget, with the time since a clock started and what a label showed then.
class TPaintWatch : public QObject {
public:
    // Notes each paint of one label. The clock is kept by reference, so it must outlive this
    // object, and it may be started after the object is made.
    TPaintWatch(QLabel* label, const QElapsedTimer& clock) : label_(label), clock_(clock)
    {
        label->installEventFilter(this);
    }
    struct TPaint {
        qint64 at;
        QString text;
    };
    std::vector<TPaint> paints;

protected:
    // Runs before the label paints, so the text noted is the one about to be drawn. Returning
    // false lets the event through; true would keep the label from being painted.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ && event->type() == QEvent::Paint)
            paints.push_back({clock_.elapsed(), label_->text()});
        return false;
    }

private:
    QLabel* label_;
    const QElapsedTimer& clock_;
};

// Loading must happen beside the event loop, or neither the timer nor the label could run before
// it ends.
void MainWindowTest::eventLoopTurnsWhileABigPatchLoads()
{
    // 200,000 lines; its load is held besides where it opens the file, as a slow disk or a
    // far larger patch would hold it, so that the load lasts longer than the bound on any
    // machine. Meanwhile a timer must fire and the label be drawn anew, both within 100 ms.
    constexpr int kLines = 200000;
    QByteArray patch = Cp1251(QStringLiteral("Firmware=CG-7\r\nDescription=Большой патч\r\n[Patch_Code]\r\n"));
    // A code line is 8 + 1 + 8 + 2 = 19 bytes: offset, colon, four bytes in hex and the line
    // break. The extra 100 leave room for the heading.
    patch.reserve(kLines * 19 + 100);
    for (int i = 0; i < kLines; ++i)
        patch += QByteArray::number(i * 4, 16).rightJustified(8, '0') + ":AABBCCDD\r\n";
    const QString big = Path(QStringLiteral("big.kv"));
    WriteBytes(big, patch);
    // Exactly 800,000 bytes, so the last line ends at the end of the file. They are all zero and
    // match no AABBCCDD, hence the state "not applied" at the end.
    WriteBytes(target_, QByteArray(kLines * 4, '\0'));
    Perform(QStringLiteral("target"));

    const std::string loaded = LocalPath(big);
    TFileCallWatch& hold = calls_.Watch(
        [loaded](TFileCall call, const std::string& path) { return call == TFileCall::Open && path == loaded; }, true);
    QElapsedTimer clock;
    TPaintWatch paints(Form1->Label1, clock);
    std::vector<qint64> ticks;
    QTimer ticker;
    ticker.setInterval(10);
    connect(&ticker, &QTimer::timeout, this, [&] { ticks.push_back(clock.elapsed()); });
    dialogs_->Confirm(big);
    ticker.start();
    // No events are handled between the ticker's start and this one, so no tick reads the clock
    // before it runs.
    clock.start();
    // Click would wait for the load to finish, and here the time during the load is what counts.
    QTest::mouseClick(Form1->btnChoosePatch, Qt::LeftButton);
    const auto drawnLoading = [&] {
        return std::any_of(paints.paints.begin(), paints.paints.end(),
                           [](const TPaintWatch::TPaint& paint) { return paint.text == QStringLiteral("загрузка…"); });
    };
    // Waits long enough for both to happen at all; whether they came within 100 ms is judged below
    // from the noted times.
    QTRY_VERIFY_WITH_TIMEOUT(!ticks.empty() && drawnLoading(), 5000);
    // Still loading: what came, came while the load ran, as the load cannot pass the held
    // open; on a busy machine its thread may reach that open only now.
    QVERIFY(Form1->Working());
    QTRY_VERIFY_WITH_TIMEOUT(hold.Holding(), 60000);
    QVERIFY2(ticks.front() < 100, qPrintable(QStringLiteral("first timer event after %1 ms").arg(ticks.front())));
    // Cannot come back empty, because the wait above ended only once such a paint was noted.
    const auto loading = std::find_if(paints.paints.begin(), paints.paints.end(),
                                      [](const auto& paint) { return paint.text == QStringLiteral("загрузка…"); });
    QVERIFY2(loading->at < 100, qPrintable(QStringLiteral("label drawn after %1 ms").arg(loading->at)));
    QCOMPARE(ButtonStates(), QStringLiteral("off off off off"));

    hold.LetGo();
    QTRY_VERIFY_WITH_TIMEOUT(!Form1->Working(), 60000);
    // The whole load, including the comparison with the target, opens the patch file once.
    QCOMPARE(hold.Count(), 1);
    QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
    QCOMPARE(Form1->Label1->text(), QStringLiteral("не применён"));
    // arg replaces both occurrences of %1, so the number of lines appears as the total and as the
    // count not applied.
    QCOMPARE(Form1->Label1->toolTip(), QStringLiteral("Строк кода: %1\nне применены: %1").arg(kLines));
    QVERIFY(Form2->isVisible());
    QCOMPARE(Form2->Memo1->toPlainText(), QStringLiteral("Большой патч"));
}

// The window looks at its files whenever it comes to the front, but must not read them without a
// change. The application has just written the target itself, and that must not count as a change
// either.
void MainWindowTest::unchangedFilesAreNotReadAgain()
{
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    Perform(QStringLiteral("apply"));
    const std::string target = LocalPath(target_);
    // The last argument false lets the calls pass and only counts them. The watch starts after the
    // application, whose own opens would spoil the count.
    TFileCallWatch& reads = calls_.Watch(
        [target](TFileCall call, const std::string& path) { return call == TFileCall::Open && path == target; }, false);

    // Back and forth between another window and this one: nothing changed, nothing is read.
    for (int i = 0; i < 2; ++i) {
        QWidget otherProgram;
        otherProgram.show();
        otherProgram.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&otherProgram));
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTRY_VERIFY(!Form1->Working());
    }
    QCOMPARE(reads.Count(), 0);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("применён"));

    // The counterpart: one real change leads to exactly one read, which also shows that the watch
    // does see the target being opened.
    Perform(QStringLiteral("target-changed"));
    QCOMPARE(reads.Count(), 1);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("не совпадает"));
}

// A close during an application, answered with No, must neither cut the work short nor get lost:
// the window refuses at first and closes by itself later.
void MainWindowTest::closingWaitsForTheApplication()
{
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    // Held at its first write, with the undo data under way.
    TFileCallWatch& hold = calls_.Watch([](TFileCall call, const std::string&) { return call == TFileCall::Write; }, true);
    // Started by hand and left on until the window has closed, because the question and the
    // outcome box come at different times. The default key Esc answers No.
    boxes_->Start();
    QTest::mouseClick(Form1->btnApply, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(hold.Holding(), 60000);

    // Asked whether to stop, the user says No (Esc): the window closes once the work is done.
    QVERIFY(!Form1->close());
    // close() has returned false, so the window stays up and its label tells that the closing is
    // pending.
    QVERIFY(Form1->isVisible());
    QCOMPARE(Form1->Label1->text(), QStringLiteral("закрытие…"));
    QCOMPARE(ButtonStates(), QStringLiteral("off off off off"));
    // The work stands at its first write and the target is untouched: the undo data goes into the
    // patch file before any target byte is replaced.
    QCOMPARE(ReadBytes(target_), kTarget);

    hold.LetGo();
    QTRY_VERIFY_WITH_TIMEOUT(!Form1->isVisible(), 60000);
    QVERIFY(!Form1->Working());
    boxes_->Stop();
    // The success box still appears after the question, before the window goes.
    QCOMPARE(boxes_->Texts(), (QStringList{kNoUndoData, QString::fromUtf8(ui::kStopQuestion), kSuccess}));
    QCOMPARE(ReadBytes(target_), kPatchedTarget);
    QCOMPARE(ReadBytes(patch_), FreshPatch() + kUndoSection);
}

// Both ways of asking to stop share one test; they differ in what becomes of the window.
void MainWindowTest::escStopsTheApplication_data()
{
    QTest::addColumn<bool>("byClose");
    QTest::newRow("Esc") << false;
    QTest::newRow("close") << true;
}

// Esc or a close while the application writes the target, answered Yes (Enter): the bytes
// written are put back, no outcome box follows, and the state is shown as it is; Esc leaves
// the window open with the focus on the button that was pressed, a close closes it.
void MainWindowTest::escStopsTheApplication()
{
    QFETCH(bool, byClose);
    Perform(QStringLiteral("target"));
    Perform(QStringLiteral("patch"));
    const std::string target = LocalPath(target_);
    // Held at a write to the target, by which time the undo data has been dealt with; a hold on
    // any write would stop earlier, at the patch file.
    TFileCallWatch& hold = calls_.Watch(
        [target](TFileCall call, const std::string& path) { return call == TFileCall::Write && path == target; }, true);
    // Enter also closes the notice about undo data that comes up first, and then answers the
    // question with its default, Yes.
    boxes_->Start(Qt::Key_Return);
    QTest::mouseClick(Form1->btnApply, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(hold.Holding(), 60000);

    if (byClose)
        QVERIFY(!Form1->close());
    else
        QTest::keyClick(Form1, Qt::Key_Escape);
    // The label tells of the stop while the work is still held, so the request is shown before it
    // can take effect.
    QCOMPARE(Form1->Label1->text(), QStringLiteral("остановка…"));
    QCOMPARE(ButtonStates(), QStringLiteral("off off off off"));

    hold.LetGo();
    QTRY_VERIFY_WITH_TIMEOUT(!Form1->Working(), 60000);
    boxes_->Stop();
    // Nothing follows the question: a stopped application reports neither success nor errors.
    QCOMPARE(boxes_->Texts(), (QStringList{kNoUndoData, QString::fromUtf8(ui::kStopQuestion)}));
    QCOMPARE(boxes_->Boxes().back().icon, QMessageBox::Question);
    QCOMPARE(boxes_->Boxes().back().buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
    QCOMPARE(ReadBytes(target_), kTarget);
    // Exactly one of the two holds: visible after Esc, closed after a close.
    QVERIFY(Form1->isVisible() != byClose);
    if (!byClose) {
        QCOMPARE(Form1->Label1->text(), QStringLiteral("не применён"));
        QCOMPARE(ButtonStates(), QStringLiteral("on on on off"));
        QCOMPARE(Form1->focusWidget(), Form1->btnApply);
    }
}

// Provides main with an application object and runs the slots. The moc file has to be included
// here because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
