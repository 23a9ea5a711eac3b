#include "GuiTestSupport.h"

#include "FormLook.h"
#include "Placement.h"
#include "Program.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QTest>

#include <memory>
#include <tuple>

using namespace korvel;
using namespace korvel::test;
using namespace korvel::ui;

class PlacementTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void windowsOnAScaledSmallScreen();
    void secondCopyOpensCascaded();
};

void PlacementTest::initTestCase()
{
    QuietOffscreenPlatformNotes();
    InitApplication();
}

// The real windows, on a 1280 x 1024 screen at twice the scale, where neither usual
// place fits.
void PlacementTest::windowsOnAScaledSmallScreen()
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(area, QRect(0, 0, 640, 512));
    TProgramForms forms;
    Form1->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form1));
    Form2->ShowPatchInfo(TPatchInfo());
    QVERIFY(QTest::qWaitForWindowExposed(Form2));

    // Placed once more when the window system has told the frames; that comes in its own time.
    QTRY_VERIFY(area.contains(Form1->frameGeometry()));
    QTRY_VERIFY(area.contains(Form2->frameGeometry()));
    const QRect main = Form1->frameGeometry();
    const QRect info = Form2->frameGeometry();
    // Moved only as far as needed: its right and bottom edges touch the area's.
    QCOMPARE(main.right(), area.right());
    QCOMPARE(main.bottom(), area.bottom());
    // No room to its right: the information window went to its left, at the same height.
    QCOMPARE(info.top(), main.top());
    QCOMPARE(info.right() + 1 + kWindowGap, main.left());
}

// A second running copy: both windows a caption's height from the first copy's, here left and
// up, as the first copy's sit in the corner of the small screen.
void PlacementTest::secondCopyOpensCascaded()
{
    const auto framesOf = [](int instance) {
        TProgramForms forms(instance);
        Form1->show();
        Form2->ShowPatchInfo(TPatchInfo());
        const bool shown = QTest::qWaitForWindowExposed(Form1) && QTest::qWaitForWindowExposed(Form2);
        return std::make_tuple(shown, Form1->frameGeometry(), Form2->frameGeometry(), CaptionHeight(*Form1));
    };
    const auto [firstShown, firstMain, firstInfo, step] = framesOf(0);
    const auto [secondShown, secondMain, secondInfo, secondStep] = framesOf(1);
    QVERIFY(firstShown && secondShown);
    QVERIFY(step > 0);
    QCOMPARE(secondStep, step);
    QCOMPARE(secondMain.topLeft(), firstMain.topLeft() - QPoint(step, step));
    QCOMPARE(secondInfo.topLeft(), firstInfo.topLeft() - QPoint(step, step));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(secondMain) && area.contains(secondInfo));
}

QTEST_MAIN(PlacementTest)
#include "PlacementTest.moc"
