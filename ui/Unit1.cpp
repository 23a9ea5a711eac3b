#include "Unit1.h"

#include "FormLook.h"
#include "OpenDialog.h"
#include "PatchOps.h"
#include "Program.h"
#include "Unit2.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace korvel::ui {

TForm1* Form1 = nullptr;

namespace {

// The engine takes file names as the system spells them.
std::string LocalPath(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

} // namespace

TForm1::TForm1(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    // A tool window on its own would not end the program when closed; this one is the main window.
    setAttribute(Qt::WA_QuitOnClose, true);
    ApplyFormLook(*this);
    move(549, 350);
    setFixedSize(97, 166);

    // Created in tab order.
    btnOpenCG = AddButton("btnOpenCG", QStringLiteral("Открыть CG"), 8, true);
    btnChoosePatch = AddButton("btnChoosePatch", QStringLiteral("Выбрать патч"), 39, false);
    btnApply = AddButton("btnApply", QStringLiteral("Применить"), 70, false);
    btnRollBack = AddButton("btnRollBack", QStringLiteral("Откатить"), 101, false);
    Label1 = AddLabel("Label1", QString::fromUtf8(kApplicationTitle), QRect(8, 132, 75, 13));
    Label2 = AddLabel("Label2", QStringLiteral("v" KORVEL_VERSION), QRect(26, 151, 46, 13));
    FitFontToCaptions();

    OpenDialog1 = new TOpenDialog(this, QStringLiteral("OpenDialog1"), QStringLiteral("smg|*.smg"));
    OpenDialog2 = new TOpenDialog(this, QStringLiteral("OpenDialog2"),
                                  QStringLiteral("korvel patch (*.kv)|*.kv|FPA (*.fpa)|*.fpa"));

    connect(btnOpenCG, &QPushButton::clicked, this, &TForm1::btnOpenCGClick);
    connect(btnChoosePatch, &QPushButton::clicked, this, &TForm1::btnChoosePatchClick);
    connect(btnApply, &QPushButton::clicked, this, &TForm1::btnApplyClick);
    connect(btnRollBack, &QPushButton::clicked, this, &TForm1::btnRollBackClick);
}

TForm1::~TForm1()
{
    FormDestroy();
}

QPushButton* TForm1::AddButton(const char* name, const QString& caption, int top, bool enabled)
{
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(8, top, 81, 25);
    button->setEnabled(enabled);
    return button;
}

QLabel* TForm1::AddLabel(const char* name, const QString& text, const QRect& place)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The window keeps the size it was laid out for with Tahoma 8 pt. A wider UI font is made
// smaller, down to a size still easy to read, rather than cutting captions off.
void TForm1::FitFontToCaptions()
{
    constexpr qreal kSmallestPointSize = 7;
    constexpr int kAirEachSide = 2;
    const auto fits = [this](const QFont& candidate) {
        const QFontMetrics metrics(candidate);
        for (QPushButton* button : {btnOpenCG, btnChoosePatch, btnApply, btnRollBack}) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.rect = button->rect();
            const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            if (metrics.horizontalAdvance(button->text()) > room.width() - 2 * kAirEachSide)
                return false;
        }
        for (QLabel* label : {Label1, Label2})
            if (metrics.horizontalAdvance(label->text()) > label->width())
                return false;
        return true;
    };

    QFont fitted = font();
    if (fitted.pointSizeF() <= 0)
        return;
    while (!fits(fitted) && fitted.pointSizeF() - 0.5 >= kSmallestPointSize)
        fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
    setFont(fitted);
}

void TForm1::btnOpenCGClick()
{
    RunGuarded([this] {
        if (OpenDialog1->Execute())
            btnChoosePatch->setEnabled(true);
    });
}

void TForm1::btnChoosePatchClick()
{
    RunGuarded([this] {
        // Apply is offered only for a patch whose text was read: one that failed to load must
        // not be applied, nor get an undo section, on the strength of contents never seen.
        btnApply->setEnabled(false);
        if (!OpenDialog2->Execute())
            return;
        // A failed load leaves no earlier patch behind for a later operation to use by mistake.
        PatchList = TLineList();
        PatchList = LoadPatchList(LocalPath(OpenDialog2->FileName()));
        btnApply->setEnabled(true);
        Form2->ShowPatchInfo(PatchList);
    });
}

void TForm1::btnApplyClick()
{
    RunGuarded([this] {
        ApplyPatch(LocalPath(OpenDialog1->FileName()), PatchList, LocalPath(OpenDialog2->FileName()),
                   UndoList, Messages);
        btnApply->setEnabled(false);
        btnRollBack->setEnabled(true);
    });
}

void TForm1::btnRollBackClick()
{
    RunGuarded([this] {
        RollBackPatch(LocalPath(OpenDialog1->FileName()), PatchList, LocalPath(OpenDialog2->FileName()), Messages);
        btnRollBack->setEnabled(false);
        btnApply->setEnabled(true);
    });
}

void TForm1::FormDestroy()
{
    PatchList = TLineList();
    UndoList = TLineList();
}

} // namespace korvel::ui
