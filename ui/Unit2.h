#pragma once

#include "FormLook.h"
#include "Steps.h"

#include <QWidget>

class QPlainTextEdit;
class QTableWidget;

namespace korvel::ui {

// The patch information window: the chosen patch's header, shown before anything is written.
class TForm2 : public QWidget {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);

    // Fills the grid and the memo from a patch's header, then shows the window in front.
    void ShowPatchInfo(const TPatchInfo& info);
    void setVisible(bool visible) override;

    QTableWidget* ValueListEditor1;
    QPlainTextEdit* Memo1;

private:
    TPoint Place() const;

    TPlacer* Placer;
};

// Created hidden at start, after the main window; lives until the program ends.
extern TForm2* Form2;

} // namespace korvel::ui
