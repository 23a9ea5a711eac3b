#include "GuiTestSupport.h"

#include "FormDesign.h"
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

// The real windows, on a 1280 x 1024 screen at twice the scale: the main window where the
// design puts it on the screen (549, 350 of the screen's pixels), as the Windows window goes;
// the information window, whose usual place would cover it there, wholly on the screen and
// clear of it.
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
    QCOMPARE(main.topLeft(), QPoint(design::kMainUsualPlace.x / 2, design::kMainUsualPlace.y / 2));
    QVERIFY(!info.intersects(main));
}

// A second running copy: on this small screen no room below or above the first copy's main
// window, so beside it and a caption's height down, its buttons in sight.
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
    QCOMPARE(secondMain.topLeft(), firstMain.topLeft() + QPoint(firstMain.width() + kWindowGap, step));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(area.contains(secondMain) && area.contains(secondInfo));
    // The first copy's buttons stay in sight beside it. (Its information window, on a screen this
    // small, goes where it finds room beside its own main window.)
    QVERIFY(!secondMain.intersects(firstMain));
}

QTEST_MAIN(PlacementTest)
#include "PlacementTest.moc"
