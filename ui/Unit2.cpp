#include "Unit2.h"

#include "FormLook.h"
#include "Steps.h"
#include "Unit1.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace korvel::ui {

TForm2* Form2 = nullptr;

namespace {

constexpr QPoint kUsualPlace(660, 350);


} // namespace

TForm2::TForm2(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Патч Info"));
    ApplyFormLook(*this);
    move(kUsualPlace);
    resize(328, 141);
    // Placed once; afterwards it opens where the user left it.
    Placer = new TPlacer(*this, [this] { return Place(); });

    // Without a layout the controls keep their places and sizes when the window is resized.
    ValueListEditor1 = new QTableWidget(int(kHeaderKeys.size()), 2, this);
    ValueListEditor1->setObjectName(QStringLiteral("ValueListEditor1"));
    ValueListEditor1->setGeometry(0, 0, 329, 65);
    ValueListEditor1->horizontalHeader()->hide();
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->setShowGrid(true);
    ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ValueListEditor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ValueListEditor1->setColumnWidth(0, 150);
    ValueListEditor1->setColumnWidth(1, 173);
    ValueListEditor1->verticalHeader()->setMinimumSectionSize(1);
    ValueListEditor1->verticalHeader()->setDefaultSectionSize(18);
    for (int row = 0; row < int(kHeaderKeys.size()); ++row) {
        auto* key = new QTableWidgetItem(QString::fromLatin1(kHeaderKeys[row]));
        key->setFlags(Qt::ItemIsEnabled);
        key->setBackground(palette().button());
        ValueListEditor1->setItem(row, 0, key);
        auto* value = new QTableWidgetItem();
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        ValueListEditor1->setItem(row, 1, value);
    }

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 65, 329, 80);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setPlainText(QStringLiteral("Description:\n"));
    // A file dropped here would become its address in the description.
    Memo1->setAcceptDrops(false);
}

void TForm2::ShowPatchInfo(const TPatchInfo& info)
{
    for (int row = 0; row < int(info.values.size()); ++row)
        ValueListEditor1->item(row, 1)->setText(QString::fromStdString(info.values[row]));
    Memo1->setPlainText(QString::fromStdString(info.description));

    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void TForm2::setVisible(bool visible)
{
    if (visible)
        Placer->BeforeShow();
    QWidget::setVisible(visible);
}

// Beside the main window, as far as the screen allows.
TPoint TForm2::Place() const
{
    if (!Form1)
        return PlaceMainWindow(FrameAt(*this, kUsualPlace), AvailableAreas());
    const TPoint cascade = Form1->Cascade();
    const TRect usual = FrameAt(*this, kUsualPlace + QPoint(cascade.x, cascade.y));
    return PlaceInfoWindow(usual, ToRect(Form1->frameGeometry()), ToRect(Form1->ButtonsOnScreen()),
                           AvailableAreas());
}

} // namespace korvel::ui
