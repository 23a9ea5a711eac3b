#pragma once

#include "FormLinks.h"
#include "FormLook.h"

#include <QWidget>

class QPlainTextEdit;
class QTableWidget;

namespace korvel::ui {

// The patch information window: the chosen patch's header, shown before anything is written.
class TForm2 : public QWidget, public IPatchInfoWindow {
    Q_OBJECT

public:
    // mainWindow: where the main window is, asked when this window is first shown.
    explicit TForm2(TAskMainWindowPlace mainWindow, QWidget* parent = nullptr);

    void ShowPatchInfo(const TPatchInfo& info) override;
    void setVisible(bool visible) override;

    QTableWidget* ValueListEditor1;
    QPlainTextEdit* Memo1;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TPoint Place() const;

    TAskMainWindowPlace mainWindow_;
    TPlacer* Placer;
};

} // namespace korvel::ui
