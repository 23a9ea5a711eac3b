#pragma once

// The four steps of the main window without any window toolkit: which engine call each
// button runs, which buttons change, what a dropped file does and what the state label says.
// Each front end is a thin view of this.

#include "FileStamp.h"
#include "LineList.h"
#include "Messages.h"
#include "SystemFiles.h"
#include "RunControl.h"
#include "Worker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {
class TPatchStatus;
}

namespace korvel::ui {

// The information window's rows: these keys, and the patch's values for them.
inline constexpr std::array<std::string_view, 3> kHeaderKeys = {"Firmware", "Author", "Version"};
struct TPatchInfo {
    std::array<std::string, kHeaderKeys.size()> values;  // UTF-8, in the order of kHeaderKeys
    std::string description;
};
TPatchInfo PatchInfoOf(const TLineList& patchList);

// The title every message box shows, and the main window's caption.
inline constexpr char kApplicationTitle[] = "Korvel Patcher";

// The two file dialogs' filters: "label|pattern|label|pattern...", patterns split by ";".
inline constexpr char kTargetFilter[] = "smg|*.smg";
inline constexpr char kPatchFilter[] = "korvel patch (*.kv)|*.kv|FPA (*.fpa)|*.fpa";

// The filter entry (counting from 1) whose pattern takes the file name, or 0. Only the last
// part of the name is matched, and ASCII letters in either case, as on Windows.
int FilterEntryFor(std::string_view filter, std::string_view fileName);

// What a drop of these files would do. An empty name stands for something dropped that is
// not a local file. Accepted are one target, one patch once a target is chosen, or one of
// each; the target is taken first.
struct TDropPlan {
    bool accepted = false;
    std::string target;
    int targetFilterEntry = 0;
    std::string patch;
    int patchFilterEntry = 0;
};
TDropPlan PlanDrop(const std::vector<std::string>& fileNames, bool targetChosen);

// Which of the four buttons can be pressed. While a step runs, none.
struct TButtonStates {
    bool openTarget = true;
    bool choosePatch = false;
    bool apply = false;
    bool rollBack = false;
    bool operator==(const TButtonStates&) const = default;
};

// The four buttons in tab order.
enum class TButton { OpenTarget, ChoosePatch, Apply, RollBack };
// Where the focus goes after a step whose natural successor is next: to next when it can be
// pressed, else to the first button after it in tab order that can; none while none can.
std::optional<TButton> FocusAfterStep(TButton next, const TButtonStates& buttons);

// What Label1 shows: the state of the loaded patch in the chosen target, in a word.
struct TStateText {
    std::string text;
    std::string toolTip;
    bool operator==(const TStateText&) const = default;
};

// What Label1 says while work runs. Stopping: an application or a roll back asked to stop,
// putting back what it wrote.
enum class TWork { None, Loading, Checking, Applying, RollingBack, Closing, Stopping };
TStateText WorkText(TWork work);
// An application's or a roll back's label with the part of it done: "42 %", the tool tip
// "Патч применяется: 42 %".
TStateText WorkText(TWork work, int percent);

// What Esc, or closing the main window, asks while an application or a roll back runs.
inline constexpr char kStopQuestion[] =
    "Остановить работу? Всё, что она успела записать в файл прошивки, будет возвращено на место.";

// The texts Label1 can show, for fitting the window's font to them.
std::vector<std::string> StateTexts();

// What a read of the patch's state in the target found: the label's text, and what the buttons
// follow.
struct TStateRead {
    TStateText shown;
    // Whether the state could be read; then whether the patch is not or partly in the target,
    // and whether it could be rolled back: it holds undo lines and some of its bytes are in.
    bool read = false;
    bool applicable = false;
    bool rollBackable = false;
};
TStateRead StateReadOf(const TPatchStatus& status);
// Reads the status of patchList (loaded from patchPath) in the target; a status that cannot be
// read is "?" with the reason as its tool tip, since the label is only a display and must not
// stop the window.
TStateRead ReadState(const std::string& targetPath, const TLineList& patchList, const std::string& patchPath,
                     IFileSeam* seam = nullptr) noexcept;

// The buttons as the steps left them (design), made to follow a state that was read: a file
// changed outside the window must not leave on only an operation that cannot do anything, nor
// off the one that would. "Применить" goes on where the patch is not or partly in the target;
// "Откатить" is on exactly where the patch can be rolled back. Where nothing changed outside,
// this is what the steps left anyway.
TButtonStates ButtonsFollowing(TButtonStates design, const TStateRead& read);

// The error box's text: a closing "." is added when the last character comes after "." (any
// character beyond ASCII does). The text is UTF-8.
std::string ErrorBoxText(std::string text);

// What the error box says of an error: its text, then the patch line that caused it and what
// was done about it, where the engine tells them.
std::string ErrorReport(const std::exception& error);

// Runs one step; an error ends it and its report goes to showError (the error box).
template <typename Step, typename ShowError>
void RunGuarded(Step&& step, ShowError&& showError) noexcept
{
    try {
        step();
    } catch (const std::bad_alloc&) {
        showError(std::string("Out of memory"));
    } catch (const std::exception& error) {
        // EPatchError's text is written for the user; any other error is shown as a last resort.
        showError(ErrorReport(error));
    }
}

// What the steps need from a front end. File names are as the system spells them. Every call
// but Wake comes on the window's thread.
class IStepsView {
public:
    virtual ~IStepsView() = default;
    // Run a file dialog; true when the user confirmed a file.
    virtual bool RunTargetDialog() = 0;
    virtual bool RunPatchDialog() = 0;
    // Make a file the dialog's choice as if the user had confirmed it on that filter entry.
    virtual void SetTargetChoice(const std::string& fileName, int filterEntry) = 0;
    virtual void SetPatchChoice(const std::string& fileName, int filterEntry) = 0;
    virtual std::string TargetFileName() const = 0;
    virtual std::string PatchFileName() const = 0;
    virtual void ShowPatchInfo(const TPatchInfo& info) = 0;
    virtual void ShowErrorBox(const std::string& text) = 0;
    virtual void ShowButtons(const TButtonStates& buttons) = 0;
    virtual void ShowState(const TStateText& state) = 0;
    // Hands the keyboard focus to the button of the next step, so Enter takes it; a window
    // that is not active keeps it for when it is.
    virtual void FocusButton(TButton button) = 0;
    // Has the window's thread call TSteps::Deliver soon. Called from any thread.
    virtual void Wake() = 0;
    // Closes the window as the user asked before, now that the work has ended.
    virtual void CloseWindow() = 0;
    // Asks kStopQuestion, with Yes and No; true for Yes. Work goes on meanwhile.
    virtual bool AskToStop() = 0;
    // The part done of an application or a roll back, for a front end that shows it besides
    // the state label (a taskbar button); none once it has ended.
    virtual void ShowProgress(std::optional<int> percent) { static_cast<void>(percent); }
};

// The main window's steps. Loading a patch, applying it, rolling it back and reading the state
// run on a worker thread, one at a time, so the windows stay drawn and answer meanwhile; the
// engine's messages and the error box are still shown on the window's thread, in their order,
// and the worker waits while one is open. Every step ends by showing the buttons and the state
// label, also when an error stopped it. seam, where given, is asked before every file call the
// work makes, on the worker's thread; it must outlive the steps.
class TSteps {
public:
    TSteps(IStepsView& view, IPatchMessages& messages, IFileSeam* seam = nullptr);
    ~TSteps();
    TSteps(const TSteps&) = delete;
    TSteps& operator=(const TSteps&) = delete;

    void OpenTarget();
    void ChoosePatch();
    void Apply();
    void RollBack();
    // Whether the drop would be taken (the drop cursor), and taking it.
    bool AcceptsDrop(const std::vector<std::string>& fileNames) const;
    void Drop(const std::vector<std::string>& fileNames);
    // The files named when the program starts, taken as a drop of them, and a patch alone too:
    // it is chosen and shown, and the target is asked for next. For anything else the error
    // box says what is taken.
    void OpenAtStart(const std::vector<std::string>& fileNames);
    // The window is back in front, and another program may have changed a file: the state is
    // read again when the target's or the patch file's size or time changed since the last
    // read, and not while a step runs.
    void RefreshState();
    // Runs what the worker left for the window's thread; the view calls it when woken.
    void Deliver();
    // Esc: asks whether to stop the application or roll back under way and, on Yes, has it
    // put back what it wrote and stop; the state is then read as it is. Other work is short
    // and only reads, and goes on.
    void StopWork();
    // Whether the window may close now. While work runs it may not: an application or a roll
    // back first asks whether to stop (as Esc), the label says so, and the view's CloseWindow
    // is called once the work has ended.
    bool Close();
    // Waits for the work under way, then releases the lists at the end.
    void Release();

    TButtonStates Buttons() const noexcept;
    TStateText State() const;
    // A step, a read of the state or a close waiting for them.
    bool Working() const noexcept;

private:
    // The engine's messages, shown on the window's thread while the worker waits.
    class TWindowThreadMessages final : public IPatchMessages {
    public:
        explicit TWindowThreadMessages(TSteps& steps) : steps_(steps) {}
        void ShowMessage(const std::string& text) override;

    private:
        TSteps& steps_;
    };
    // What a state read is of; the same inputs need no second read.
    struct TReadInputs {
        std::string target;
        std::string patch;
        std::uint64_t list = 0;
        TFileStamp targetStamp;
        TFileStamp patchStamp;
        bool operator==(const TReadInputs&) const = default;
    };
    // An application's or a roll back's link to its run: the part done, which the worker
    // hands to the window's thread at the engine's pace, and the user's request to stop.
    class TRunFigure final : public IRunControl, public std::enable_shared_from_this<TRunFigure> {
    public:
        explicit TRunFigure(TSteps& steps) : steps_(steps) {}
        void Progress(const TRunProgress& progress) override;
        bool StopAsked() override { return stop_.load(); }
        void Stop() noexcept { stop_.store(true); }
        bool Stopping() const noexcept { return stop_.load(); }
        // -1 until the run tells.
        int Percent() const noexcept { return percent_.load(); }

    private:
        TSteps& steps_;
        std::atomic<bool> stop_{false};
        std::atomic<int> percent_{-1};
        std::atomic<bool> posted_{false};
    };
    struct TStepJob {
        std::function<void()> work;        // on the worker
        std::function<void()> succeeded;   // then on the window's thread, unless work threw
        // Why an operation ended with "Возникли ошибки!", which work fills in: shown in the error
        // box once the step has ended as the design ends it.
        std::shared_ptr<std::optional<std::string>> why = std::make_shared<std::optional<std::string>>();
        // Set by work when the run stopped as asked with the target as it was: the step ends
        // with neither the design's outcome nor an error box.
        std::shared_ptr<bool> stopped = std::make_shared<bool>(false);
    };

    void Guarded(const std::function<void()>& step);
    bool RunDialog(bool (IStepsView::*run)());
    void Take(const TDropPlan& plan);
    void TargetConfirmed();
    void PatchConfirmed();
    void StartStep(TWork work, TStepJob job);
    void ShowFigure();
    void FinishStep(const std::optional<std::string>& error, const TStepJob& job);
    void StepEnded(bool readAnyway);
    void RequestRead(bool readAnyway);
    void StartWork();
    void CloseIfWaiting();
    // Hands a task to the window's thread; false once the lists were released.
    bool Post(std::function<void()> task);

    IStepsView& view_;
    IPatchMessages& messages_;
    IFileSeam* seam_;
    TWindowThreadMessages workerMessages_{*this};
    TButtonStates buttons_;
    // The button of the next step, handed the focus when the step under way has ended; and the
    // button pressed to start it, which keeps the focus when it ends with an error or a cancel.
    std::optional<TButton> nextStep_;
    std::optional<TButton> pressed_;
    // The lines of the chosen patch file, as the operations use them, and the undo lines
    // gathered by the last first application. Shared with the job that uses them, so a list
    // replaced meanwhile lives as long as that job.
    std::shared_ptr<TLineList> PatchList;
    std::shared_ptr<TLineList> UndoList;
    std::uint64_t listNumber_ = 0;
    bool patchLoaded_ = false;

    TWork step_ = TWork::None;
    std::optional<TStepJob> waitingStep_;
    bool workerBusy_ = false;
    bool readWanted_ = false;
    // The newest read, wanted or under way; a read's result counts only while it is the newest.
    std::uint64_t readNumber_ = 0;
    std::uint64_t readUnderWay_ = 0;
    std::optional<TReadInputs> lastRead_;
    TStateRead readState_;
    bool closeWanted_ = false;
    bool dialogOpen_ = false;
    // The figure of the application or roll back under way, and whether the stop question is
    // open.
    std::shared_ptr<TRunFigure> figure_;
    bool askingToStop_ = false;

    std::mutex mailMutex_;
    std::deque<std::function<void()>> mail_;
    bool mailClosed_ = false;
    TWorker worker_;
};

} // namespace korvel::ui
