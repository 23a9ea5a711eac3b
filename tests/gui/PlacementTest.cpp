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

namespace {

// Both windows as a window manager frames them: 3 px borders and a 23 px title bar.
constexpr int kMainWidth = 103, kMainHeight = 192;
constexpr int kInfoWidth = 334, kInfoHeight = 167;
// The main window's buttons, from its frame's top left corner.
const QRect kButtonsInFrame(3 + 8, 26 + 8, 81, 118);

std::vector<TRect> Areas(const QList<QRect>& rects)
{
    std::vector<TRect> areas;
    for (const QRect& rect : rects)
        areas.push_back(ToRect(rect));
    return areas;
}

QPoint ToPoint(TPoint point)
{
    return {point.x, point.y};
}

} // namespace

class PlacementTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void places_data();
    void places();
    void windowsOnAScaledSmallScreen();
    void secondCopyOpensCascaded();
};

void PlacementTest::initTestCase()
{
    QuietOffscreenPlatformNotes();
    InitApplication();
}

void PlacementTest::places_data()
{
    // The screens' free areas in the desktop's coordinates, which are the screens' pixels
    // divided by the scale factor.
    QTest::addColumn<QList<QRect>>("areas");
    QTest::addColumn<QPoint>("main");
    QTest::addColumn<QPoint>("info");

    QTest::newRow("1920x1080 at 1x, task bar below")
        << QList<QRect>{{0, 0, 1920, 1040}} << QPoint(549, 350) << QPoint(660, 350);
    QTest::newRow("1280x1024 at 1x") << QList<QRect>{{0, 0, 1280, 1024}} << QPoint(549, 350) << QPoint(660, 350);
    QTest::newRow("task bar on the left at 1x")
        << QList<QRect>{{48, 0, 1872, 1080}} << QPoint(549, 350) << QPoint(660, 350);
    // Too low by 22 px; the information window's close button is off the right edge.
    QTest::newRow("1920x1080 at 2x, task bar below")
        << QList<QRect>{{0, 0, 960, 520}} << QPoint(549, 328) << QPoint(207, 328);
    QTest::newRow("1280x1024 at 2x") << QList<QRect>{{0, 0, 640, 512}} << QPoint(537, 320) << QPoint(195, 320);
    QTest::newRow("1366x768 at 2x, panel above")
        << QList<QRect>{{0, 14, 683, 370}} << QPoint(549, 192) << QPoint(207, 192);
    QTest::newRow("800x600 at 1.5x") << QList<QRect>{{0, 0, 533, 400}} << QPoint(430, 208) << QPoint(88, 208);
    // The usual place is on no screen at all.
    QTest::newRow("1024x768 at 2x") << QList<QRect>{{0, 0, 512, 384}} << QPoint(409, 192) << QPoint(67, 192);
    // No room on any side, and every place inside covers the buttons: the least move wins.
    QTest::newRow("640x480 at 2x") << QList<QRect>{{0, 0, 320, 240}} << QPoint(217, 48) << QPoint(0, 48);
    // Each usual place is wholly on one of the two screens.
    QTest::newRow("second screen starts right of the main window")
        << QList<QRect>{{0, 0, 660, 768}, {660, 0, 1920, 1080}} << QPoint(549, 350) << QPoint(660, 350);
    // Usual place across two screens, room to the left on the first.
    QTest::newRow("800x600 beside a larger screen")
        << QList<QRect>{{0, 0, 800, 600}, {800, 0, 1920, 1080}} << QPoint(549, 350) << QPoint(207, 350);
    // The main window is mostly on the second screen, so it is moved into that one.
    QTest::newRow("second screen left of the first at 2x")
        << QList<QRect>{{-960, 0, 960, 540}, {0, 0, 600, 500}} << QPoint(497, 308) << QPoint(155, 308);
    QTest::newRow("wide and low")
        << QList<QRect>{{0, 0, 700, 300}} << QPoint(549, 108) << QPoint(207, 108);
    // No room beside the main window, but room below it that leaves its buttons free.
    QTest::newRow("narrow and tall")
        << QList<QRect>{{0, 0, 400, 900}} << QPoint(297, 350) << QPoint(66, 550);
}

void PlacementTest::places()
{
    QFETCH(QList<QRect>, areas);
    QFETCH(QPoint, main);
    QFETCH(QPoint, info);

    const TPoint mainPlace =
        PlaceMainWindow({549, 350, kMainWidth, kMainHeight}, Areas(areas));
    QCOMPARE(ToPoint(mainPlace), main);
    const QRect mainFrame(main, QSize(kMainWidth, kMainHeight));
    const QRect buttons = kButtonsInFrame.translated(main);
    const TPoint infoPlace = PlaceInfoWindow({660, 350, kInfoWidth, kInfoHeight}, ToRect(mainFrame),
                                             ToRect(buttons), Areas(areas));
    QCOMPARE(ToPoint(infoPlace), info);

    // Wherever the information window can avoid the buttons, it does.
    const QRect infoFrame(info, QSize(kInfoWidth, kInfoHeight));
    if (QTest::currentDataTag() != QByteArrayLiteral("640x480 at 2x"))
        QVERIFY(!infoFrame.intersects(buttons));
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
