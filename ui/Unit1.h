#pragma once

#include "FormDesign.h"
#include "FormLinks.h"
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
    // infoWindow: where a chosen patch's header is shown; it outlives this window. seam: the
    // steps' (see TSteps), for tests.
    explicit TForm1(IPatchInfoWindow& infoWindow, IFileSeam* seam = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    void btnOpenCGClick();
    void btnChoosePatchClick();
    void btnApplyClick();
    void btnRollBackClick();
    void FormDestroy();

    // Where this window and its buttons are on the screen, for placing the information window.
    TMainWindowPlace PlaceOnScreen() const;
    // The files named on the command line, taken as a drop of them.
    void OpenStartFiles(const std::vector<std::string>& fileNames) { Steps.OpenAtStart(fileNames); }
    // Whether a step, a read of the state or a close waiting for them is under way.
    bool Working() const noexcept { return Steps.Working(); }
    void setVisible(bool visible) override;
    // This is the instance-th running copy of the program (from 0): its windows open
    // cascaded from the first copy's. Before the window is shown.
    void OpenAsCopy(int instance) { instance_ = instance; }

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
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QPushButton* AddButton(const design::TControlDesign& design, bool enabled);
    QLabel* AddLabel(const design::TControlDesign& design, const QString& text);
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
    bool AskToStop() override;

    IPatchInfoWindow& infoWindow_;
    TWindowMessages Messages;
    TSteps Steps;
    TPlacer* Placer;
    int instance_ = 0;
    TPoint cascade_;
    int cascadeStep_ = 0;
    // The button that had the focus when the buttons were last turned off.
    QPushButton* focused_ = nullptr;
};

} // namespace korvel::ui
