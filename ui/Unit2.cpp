#include "Unit2.h"

#include "FormDesign.h"
#include "FormLook.h"
#include "Steps.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace korvel::ui {

TForm2::TForm2(TAskMainWindowPlace mainWindow, QWidget* parent)
    : QWidget(parent, Qt::Tool)
    , mainWindow_(std::move(mainWindow))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QString::fromUtf8(design::kInfoCaption));
    ApplyFormLook(*this);
    move(DesignedPlace(*this, design::kInfoUsualPlace));
    resize(design::kInfoClientWidth, design::kInfoClientHeight);
    // Placed once; afterwards it opens where the user left it.
    Placer = new TPlacer(*this, [this] { return Place(); });

    ValueListEditor1 = new QTableWidget(int(kHeaderKeys.size()), 2, this);
    ValueListEditor1->setObjectName(QString::fromLatin1(design::kValueList.name));
    ValueListEditor1->setGeometry(ToQRect(design::kValueList.place));
    ValueListEditor1->horizontalHeader()->hide();
    ValueListEditor1->verticalHeader()->hide();
    ValueListEditor1->setShowGrid(true);
    ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ValueListEditor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ValueListEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int column = 0; column < int(design::kValueListColumnWidths.size()); ++column)
        ValueListEditor1->setColumnWidth(column, design::kValueListColumnWidths[column]);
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
    Memo1->setObjectName(QString::fromLatin1(design::kMemo.name));
    Memo1->setGeometry(ToQRect(design::kMemo.place));
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A description longer than the memo scrolls, where the design cut it off.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setPlainText(QString::fromUtf8(design::kMemo.caption));
    // A file dropped here would become its address in the description.
    Memo1->setAcceptDrops(false);
}

void TForm2::ShowPatchInfo(const TPatchInfo& info)
{
    for (int row = 0; row < int(info.values.size()); ++row) {
        QTableWidgetItem* value = ValueListEditor1->item(row, 1);
        value->setText(QString::fromStdString(info.values[row]));
        // A value wider than its cell is seen whole on hover.
        value->setToolTip(value->text());
    }
    Memo1->setPlainText(QString::fromStdString(info.description));

    // In front of the main window but without the keyboard, which stays on the next step's
    // button there, so Enter alone goes on through the steps.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
}

void TForm2::setVisible(bool visible)
{
    if (visible)
        Placer->BeforeShow();
    QWidget::setVisible(visible);
}

void TForm2::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const design::TInfoLayout layout = design::InfoLayout(width(), height());
    ValueListEditor1->setGeometry(ToQRect(layout.grid));
    Memo1->setGeometry(ToQRect(layout.memo));
    for (int column = 0; column < int(layout.columns.size()); ++column)
        ValueListEditor1->setColumnWidth(column, layout.columns[column]);
}

// Beside the main window, as far as the screen allows.
TPoint TForm2::Place() const
{
    const TMainWindowPlace main = mainWindow_();
    const TRect usual = FrameAt(*this, DesignedPlace(*this, design::kInfoUsualPlace) + ToQPoint(main.cascade));
    return PlaceInfoWindow(usual, main.frame, main.buttons, AvailableAreas());
}

} // namespace korvel::ui
