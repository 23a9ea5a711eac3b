/*
 * Lets the user pick a file through Qt's dialog and remembers the pick for the next run. Execute
 * gets a choice from the hook or from RunFileDialog and hands it to Choose, which alone changes
 * the remembered name and filter entry, so a cancel leaves both as they were. FilterLabels and
 * NameFilters cut the same filter string in the same order, so a position in either list gives the
 * entry's number.
 */
#include "OpenDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace korvel::ui {

namespace {

TOpenDialog::TExecuteHook gExecuteHook;

} // namespace

TOpenDialog::TOpenDialog(QWidget* owner, const QString& name, const QString& filter)
    : QObject(owner), owner_(owner), filter_(filter)
{
    setObjectName(name);
}

QStringList TOpenDialog::FilterLabels() const
{
    const QStringList parts = filter_.split(u'|');
    QStringList labels;
    // Labels and patterns alternate; a last label without a pattern is dropped, so "A|*.a|B" gives
    // only "A".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        labels.append(parts[i]);
    return labels;
}

QStringList TOpenDialog::NameFilters() const
{
    const QStringList parts = filter_.split(u'|');
    QStringList nameFilters;
    // "A|*.a;*.b" becomes "A (*.a *.b)", since Qt separates patterns by spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // The dialog hides the bracketed patterns, so the user sees exactly the label.
        nameFilters.append(parts[i] + QStringLiteral(" (") + patterns + u')');
    }
    return nameFilters;
}

bool TOpenDialog::Execute()
{
    const std::optional<TChoice> choice = gExecuteHook ? gExecuteHook(*this) : RunFileDialog();
    if (!choice)
        return false;
    Choose(*choice);
    return true;
}

QString TOpenDialog::StartFolder() const
{
    return fileName_.isEmpty() ? startFolder_ : QFileInfo(fileName_).absolutePath();
}

void TOpenDialog::Choose(const TChoice& choice)
{
    fileName_ = choice.fileName;
    filterIndex_ = choice.filterIndex;
}

void TOpenDialog::SetExecuteHook(TExecuteHook hook)
{
    gExecuteHook = std::move(hook);
}

std::optional<TOpenDialog::TChoice> TOpenDialog::RunFileDialog() const
{
    QFileDialog dialog(owner_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList nameFilters = NameFilters();
    dialog.setNameFilters(nameFilters);
    // Entries count from 1, the list from 0; a number out of range leaves Qt's own preselection.
    if (filterIndex_ >= 1 && filterIndex_ <= nameFilters.size())
        dialog.selectNameFilter(nameFilters[filterIndex_ - 1]);
    if (!fileName_.isEmpty())
        dialog.selectFile(fileName_);
    else if (!startFolder_.isEmpty())
        dialog.setDirectory(startFolder_);
    // No larger than the screen it opens on, however large the scale makes its usual size.
    if (const QScreen* screen = owner_ != nullptr ? owner_->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() * 0.9;
        // The limit gives way to the minimum size hint, so a tiny screen cannot squeeze the dialog
        // below it.
        dialog.setMaximumSize(room.expandedTo(dialog.minimumSizeHint()));
        dialog.resize(dialog.sizeHint().boundedTo(room));
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // With the details hidden, Qt may name the chosen entry by its label alone.
    const QString selected = dialog.selectedNameFilter();
    qsizetype chosenFilter = nameFilters.indexOf(selected);
    if (chosenFilter < 0)
        chosenFilter = FilterLabels().indexOf(selected);
    // Position 1 becomes entry 2; a name found in neither list keeps the previous entry.
    return TChoice{dialog.selectedFiles().constFirst(),
                   chosenFilter >= 0 ? int(chosenFilter) + 1 : filterIndex_};
}

} // namespace korvel::ui
