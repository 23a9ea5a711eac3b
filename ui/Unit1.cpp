#include "Unit1.h"

#include "FormLook.h"
#include "OpenDialog.h"
#include "Placement.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>

#include <algorithm>
#include <array>
#include <utility>

namespace korvel::ui {

namespace {

// The engine takes file names as the system spells them.
std::string LocalPath(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

QString FromLocalPath(const std::string& fileName)
{
    return QFile::decodeName(QByteArray::fromStdString(fileName));
}

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

TForm1::TForm1(IPatchInfoWindow& infoWindow, IFileSeam* seam, QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , infoWindow_(infoWindow)
    , Steps(*this, Messages, seam)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kApplicationTitle));
    // A tool window on its own would not end the program when closed; this one is the main window.
    setAttribute(Qt::WA_QuitOnClose, true);
    ApplyFormLook(*this);
    move(DesignedPlace(*this, design::kMainUsualPlace));
    setFixedSize(design::kMainClientWidth, design::kMainClientHeight);
    Placer = new TPlacer(*this, [this] {
        const std::vector<TRect> areas = AvailableAreas();
        const TRect usual = FrameAt(*this, DesignedPlace(*this, design::kMainUsualPlace));
        const TPoint place = PlaceMainWindow(usual, areas);
        // One step for good: the frame may become known between the two placements.
        if (cascadeStep_ == 0)
            cascadeStep_ = CaptionHeight(*this);
        cascade_ = CascadeOffset(usual.MovedTo(place), instance_, cascadeStep_, areas);
        return place + cascade_;
    });
    setAcceptDrops(true);

    // Created in tab order.
    btnOpenCG = AddButton(design::kButtons[0], true);
    btnChoosePatch = AddButton(design::kButtons[1], false);
    btnApply = AddButton(design::kButtons[2], false);
    btnRollBack = AddButton(design::kButtons[3], false);
    Label1 = AddLabel(design::kLabel1, QString::fromUtf8(kApplicationTitle));
    Label2 = AddLabel(design::kLabel2, QStringLiteral("v" KORVEL_VERSION));
    FitFontToCaptions();
    btnOpenCG->setFocus();

    OpenDialog1 = new TOpenDialog(this, QStringLiteral("OpenDialog1"), QString::fromLatin1(kTargetFilter));
    OpenDialog2 = new TOpenDialog(this, QStringLiteral("OpenDialog2"), QString::fromLatin1(kPatchFilter));

    connect(btnOpenCG, &QPushButton::clicked, this, &TForm1::btnOpenCGClick);
    connect(btnChoosePatch, &QPushButton::clicked, this, &TForm1::btnChoosePatchClick);
    connect(btnApply, &QPushButton::clicked, this, &TForm1::btnApplyClick);
    connect(btnRollBack, &QPushButton::clicked, this, &TForm1::btnRollBackClick);
}

TForm1::~TForm1()
{
    FormDestroy();
}

QPushButton* TForm1::AddButton(const design::TControlDesign& design, bool enabled)
{
    auto* button = new QPushButton(QString::fromUtf8(design.caption), this);
    button->setObjectName(QString::fromLatin1(design.name));
    button->setGeometry(ToQRect(design.place));
    button->setEnabled(enabled);
    // Enter and keypad Enter press the focused button, as Space does.
    button->setAutoDefault(true);
    return button;
}

QLabel* TForm1::AddLabel(const design::TControlDesign& design, const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setObjectName(QString::fromLatin1(design.name));
    label->setGeometry(ToQRect(design.place));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The window keeps the size it was laid out for with Tahoma 8 pt, and its font. Only a control
// whose own text really does not fit its content area (a wider UI font, the state label's
// longest words) gets a smaller font of its own, down to a size still easy to read, rather
// than cutting the text off.
void TForm1::FitFontToCaptions()
{
    constexpr qreal kSmallestPointSize = 7;
    const auto fit = [this](QWidget* control, int room, const QStringList& texts) {
        QFont fitted = font();
        if (fitted.pointSizeF() <= 0)
            return;
        const auto fits = [&] {
            const QFontMetrics metrics(fitted);
            return std::all_of(texts.begin(), texts.end(),
                               [&](const QString& text) { return metrics.horizontalAdvance(text) <= room; });
        };
        while (!fits() && fitted.pointSizeF() - 0.5 >= kSmallestPointSize)
            fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
        if (fitted != font())
            control->setFont(fitted);
    };
    for (QPushButton* button : {btnOpenCG, btnChoosePatch, btnApply, btnRollBack}) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.rect = button->rect();
        fit(button, button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width(),
            {button->text()});
    }
    fit(Label2, Label2->contentsRect().width(), {Label2->text()});
    QStringList stateTexts;
    for (const std::string& text : StateTexts())
        stateTexts.append(FromUtf8(text));
    fit(Label1, Label1->contentsRect().width(), stateTexts);
}

void TForm1::btnOpenCGClick()
{
    Steps.OpenTarget();
}

void TForm1::btnChoosePatchClick()
{
    Steps.ChoosePatch();
}

void TForm1::btnApplyClick()
{
    Steps.Apply();
}

void TForm1::btnRollBackClick()
{
    Steps.RollBack();
}

void TForm1::FormDestroy()
{
    Steps.Release();
}

TMainWindowPlace TForm1::PlaceOnScreen() const
{
    const QRect buttons = btnOpenCG->geometry().united(btnRollBack->geometry());
    return {ToRect(frameGeometry()), ToRect(QRect(mapToGlobal(buttons.topLeft()), buttons.size())), cascade_};
}

void TForm1::setVisible(bool visible)
{
    if (visible)
        Placer->BeforeShow();
    QWidget::setVisible(visible);
}

void TForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The focused button shows its mark from the start, not only once Tab has been pressed;
    // showing a window clears this, so it is set here.
    setAttribute(Qt::WA_KeyboardFocusChange);
}

void TForm1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Back from another program, which may have changed the target.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Steps.RefreshState();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // An application or a roll back is never cut off: the window closes once it has ended, or
    // once it has put back what it wrote when the user chose to stop it.
    if (Steps.Close())
        QWidget::closeEvent(event);
    else
        event->ignore();
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        Steps.StopWork();
    else
        QWidget::keyPressEvent(event);
}

std::vector<std::string> TForm1::DroppedFileNames(const QMimeData* data)
{
    std::vector<std::string> names;
    if (!data)
        return names;
    for (const QUrl& url : data->urls()) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
        names.push_back(path.isEmpty() || QFileInfo(path).isDir() ? std::string() : LocalPath(path));
    }
    return names;
}

void TForm1::dragEnterEvent(QDragEnterEvent* event)
{
    event->setAccepted(Steps.AcceptsDrop(DroppedFileNames(event->mimeData())));
}

void TForm1::dragMoveEvent(QDragMoveEvent* event)
{
    event->setAccepted(Steps.AcceptsDrop(DroppedFileNames(event->mimeData())));
}

void TForm1::dropEvent(QDropEvent* event)
{
    std::vector<std::string> names = DroppedFileNames(event->mimeData());
    if (!Steps.AcceptsDrop(names)) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // Taken once the drop is over: a message box inside it would hold up the program the file
    // came from.
    QMetaObject::invokeMethod(
        this, [this, names = std::move(names)] { Steps.Drop(names); }, Qt::QueuedConnection);
}

bool TForm1::RunTargetDialog()
{
    return OpenDialog1->Execute();
}

bool TForm1::RunPatchDialog()
{
    // A first patch is looked for beside the firmware it is for.
    OpenDialog2->StartIn(OpenDialog1->StartFolder());
    return OpenDialog2->Execute();
}

void TForm1::SetTargetChoice(const std::string& fileName, int filterEntry)
{
    OpenDialog1->Choose({FromLocalPath(fileName), filterEntry});
}

void TForm1::SetPatchChoice(const std::string& fileName, int filterEntry)
{
    OpenDialog2->Choose({FromLocalPath(fileName), filterEntry});
}

std::string TForm1::TargetFileName() const
{
    return LocalPath(OpenDialog1->FileName());
}

std::string TForm1::PatchFileName() const
{
    return LocalPath(OpenDialog2->FileName());
}

void TForm1::ShowPatchInfo(const TPatchInfo& info)
{
    infoWindow_.ShowPatchInfo(info);
    // The patch was chosen here, and here the next step waits for Enter: where the window
    // system made the information window active as it was shown all the same, this one takes
    // the keyboard back.
    if (isVisible())
        activateWindow();
}

void TForm1::ShowErrorBox(const std::string& text)
{
    ui::ShowErrorBox(FromUtf8(text));
}

void TForm1::ShowButtons(const TButtonStates& buttons)
{
    const std::array<std::pair<QPushButton*, bool>, 4> states = {{{btnOpenCG, buttons.openTarget},
                                                                 {btnChoosePatch, buttons.choosePatch},
                                                                 {btnApply, buttons.apply},
                                                                 {btnRollBack, buttons.rollBack}}};
    // A button turned off hands Qt's focus to the next one that is on; the window holds it
    // instead, so the button remembered is the one the user pressed.
    for (const auto& [button, enabled] : states)
        if (!enabled && focusWidget() == button) {
            focused_ = button;
            setFocus(Qt::OtherFocusReason);
        }
    for (const auto& [button, enabled] : states)
        button->setEnabled(enabled);
    // While a step runs no button takes the focus; afterwards it goes back to its button, or
    // to the next one that can be pressed, as after a click on apply to roll back.
    if (focusWidget() && focusWidget() != this && focusWidget()->isEnabled())
        return;
    const auto at = std::find_if(states.begin(), states.end(), [this](const auto& s) { return s.first == focused_; });
    const TButton from = at == states.end() ? TButton::OpenTarget : TButton(at - states.begin());
    if (const std::optional<TButton> focus = FocusAfterStep(from, buttons))
        states[std::size_t(*focus)].first->setFocus();
}

void TForm1::ShowState(const TStateText& state)
{
    Label1->setText(FromUtf8(state.text));
    Label1->setToolTip(FromUtf8(state.toolTip));
}

void TForm1::FocusButton(TButton button)
{
    QPushButton* const buttons[] = {btnOpenCG, btnChoosePatch, btnApply, btnRollBack};
    focused_ = buttons[int(button)];
    // A window in the background takes it as the focus it comes back with.
    focused_->setFocus(Qt::OtherFocusReason);
}

void TForm1::Wake()
{
    QMetaObject::invokeMethod(this, [this] { Steps.Deliver(); }, Qt::QueuedConnection);
}

void TForm1::CloseWindow()
{
    close();
}

bool TForm1::AskToStop()
{
    return AskYesNo(FromUtf8(kStopQuestion));
}

} // namespace korvel::ui
