#pragma once

#include "MessageBoxes.h"
#include "PatchText.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace korvel::ui {

class TOpenDialog;

// The main window: four buttons that lead through choosing the target, choosing the patch,
// applying it and rolling it back, each enabled only when its step makes sense.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void btnOpenCGClick();
    void btnChoosePatchClick();
    void btnApplyClick();
    void btnRollBackClick();
    void FormDestroy();

    QPushButton* btnOpenCG;
    QPushButton* btnChoosePatch;
    QPushButton* btnApply;
    QPushButton* btnRollBack;
    QLabel* Label1;
    QLabel* Label2;
    TOpenDialog* OpenDialog1;
    TOpenDialog* OpenDialog2;

private:
    QPushButton* AddButton(const char* name, const QString& caption, int top, bool enabled);
    QLabel* AddLabel(const char* name, const QString& text, const QRect& place);
    void FitFontToCaptions();

    // The lines of the chosen patch file, as the operations use them.
    TLineList PatchList;
    // The undo lines gathered by the last first application.
    TLineList UndoList;
    TWindowMessages Messages;
};

// The main window; the program ends when it is closed.
extern TForm1* Form1;

} // namespace korvel::ui
