#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace korvel::ui {

// A file-open dialog that keeps the last confirmed file name and filter entry, so the next
// run opens on them and a cancel changes neither. The filter has the "label|pattern|..." form.
class TOpenDialog : public QObject {
    Q_OBJECT

public:
    // What the user confirmed; filter entries count from 1.
    struct TChoice {
        QString fileName;
        int filterIndex = 1;
    };
    // Answers in the user's place: sees the dialog as it opens, gives a choice or a cancel.
    using TExecuteHook = std::function<std::optional<TChoice>(const TOpenDialog&)>;

    TOpenDialog(QWidget* owner, const QString& name, const QString& filter);

    const QString& Filter() const noexcept { return filter_; }
    const QString& FileName() const noexcept { return fileName_; }
    int FilterIndex() const noexcept { return filterIndex_; }

    // The labels of the filter entries, and the entries as Qt's file dialog takes them:
    // "label (patterns)".
    QStringList FilterLabels() const;
    QStringList NameFilters() const;

    // The folder the dialog opens in while it holds no choice of its own; and the folder it
    // opens in.
    void StartIn(const QString& folder) { startFolder_ = folder; }
    QString StartFolder() const;

    // True when the user confirmed a file.
    bool Execute();
    // Takes a choice as if the user had confirmed it, as a dropped file is.
    void Choose(const TChoice& choice);

    // For tests: every Execute asks hook instead of showing a dialog; an empty hook ends that.
    static void SetExecuteHook(TExecuteHook hook);

private:
    std::optional<TChoice> RunFileDialog() const;

    QWidget* owner_;
    QString filter_;
    QString fileName_;
    QString startFolder_;
    int filterIndex_ = 1;
};

} // namespace korvel::ui
