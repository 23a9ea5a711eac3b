#pragma once

#include "FormLook.h"
#include "MessageBoxes.h"
#include "Steps.h"

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QMimeData;
class QPushButton;

namespace korvel::ui {

class TOpenDialog;

// The main window: four buttons that lead through choosing the target, choosing the patch,
// applying it and rolling it back, each enabled only when its step makes sense; a file
// dropped on it is taken as if chosen in its dialog, and Label1 tells the patch's state.
class TForm1 : public QWidget, private IStepsView {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    void btnOpenCGClick();
    void btnChoosePatchClick();
    void btnApplyClick();
    void btnRollBackClick();
    void FormDestroy();

    // Where the four buttons are on the screen, for placing the information window.
    QRect ButtonsOnScreen() const;
    // The files named on the command line, taken as a drop of them.
    void OpenStartFiles(const std::vector<std::string>& fileNames) { Steps.OpenAtStart(fileNames); }
    // Whether a step, a read of the state or a close waiting for them is under way.
    bool Working() const noexcept { return Steps.Working(); }
    void setVisible(bool visible) override;
    // This is the instance-th running copy of the program (from 0): its windows open
    // cascaded from the first copy's. Before the window is shown.
    void OpenAsCopy(int instance) { instance_ = instance; }
    // How far this copy's windows are from where the first copy's would be.
    TPoint Cascade() const noexcept { return cascade_; }

    QPushButton* btnOpenCG;
    QPushButton* btnChoosePatch;
    QPushButton* btnApply;
    QPushButton* btnRollBack;
    QLabel* Label1;
    QLabel* Label2;
    TOpenDialog* OpenDialog1;
    TOpenDialog* OpenDialog2;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPushButton* AddButton(const char* name, const QString& caption, int top, bool enabled);
    QLabel* AddLabel(const char* name, const QString& text, const QRect& place);
    void FitFontToCaptions();
    static std::vector<std::string> DroppedFileNames(const QMimeData* data);

    bool RunTargetDialog() override;
    bool RunPatchDialog() override;
    void SetTargetChoice(const std::string& fileName, int filterEntry) override;
    void SetPatchChoice(const std::string& fileName, int filterEntry) override;
    std::string TargetFileName() const override;
    std::string PatchFileName() const override;
    void ShowPatchInfo(const TPatchInfo& info) override;
    void ShowErrorBox(const std::string& text) override;
    void ShowButtons(const TButtonStates& buttons) override;
    void ShowState(const TStateText& state) override;
    void FocusButton(TButton button) override;
    void Wake() override;
    void CloseWindow() override;

    TWindowMessages Messages;
    TSteps Steps{*this, Messages};
    TPlacer* Placer;
    int instance_ = 0;
    TPoint cascade_;
    int cascadeStep_ = 0;
    // The button that had the focus when the buttons were last turned off.
    QPushButton* focused_ = nullptr;
};

// The main window; the program ends when it is closed.
extern TForm1* Form1;

} // namespace korvel::ui
