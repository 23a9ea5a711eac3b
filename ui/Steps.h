#pragma once

// The four steps of the main window without any window toolkit: which engine call each
// button runs, which buttons change, what a dropped file does and what the state label says.
// Each front end is a thin view of this.

#include "Messages.h"
#include "PatchText.h"

#include <array>
#include <exception>
#include <new>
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

// btnOpenCG is always enabled.
struct TButtonStates {
    bool choosePatch = false;
    bool apply = false;
    bool rollBack = false;
    bool operator==(const TButtonStates&) const = default;
};

// What Label1 shows: the state of the loaded patch in the chosen target, in a word.
struct TStateText {
    std::string text;
    std::string toolTip;
    bool operator==(const TStateText&) const = default;
};

// The texts Label1 can show, for fitting the window's font to them.
std::vector<std::string> StateTexts();
TStateText StateTextOf(const TPatchStatus& status);
// Reads the status of patchList (loaded from patchPath) in the target; a status that cannot be
// read is "?" with the reason as its tool tip, since the label is only a display and must not
// stop the window.
TStateText ReadStateText(const std::string& targetPath, const TLineList& patchList,
                         const std::string& patchPath) noexcept;

// The error box's text: a closing "." is added when the last character comes after "." (any
// character beyond ASCII does). The text is UTF-8.
std::string ErrorBoxText(std::string text);

// Runs one step; an error ends it and its text goes to showError (the error box).
template <typename Step, typename ShowError>
void RunGuarded(Step&& step, ShowError&& showError) noexcept
{
    try {
        step();
    } catch (const std::bad_alloc&) {
        showError(std::string("Out of memory"));
    } catch (const std::exception& error) {
        // EPatchError's text is written for the user; any other error is shown as a last resort.
        showError(std::string(error.what()));
    }
}

// What the steps need from a front end. File names are as the system spells them.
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
    virtual void ShowPatchInfo(const TLineList& patchList) = 0;
    virtual void ShowErrorBox(const std::string& text) = 0;
    virtual void ShowButtons(const TButtonStates& buttons) = 0;
    virtual void ShowState(const TStateText& state) = 0;
};

// The main window's steps. Every step ends by showing the buttons and the state label,
// also when an error stopped it.
class TSteps {
public:
    TSteps(IStepsView& view, IPatchMessages& messages);

    void OpenTarget();
    void ChoosePatch();
    void Apply();
    void RollBack();
    // Whether the drop would be taken (the drop cursor), and taking it.
    bool AcceptsDrop(const std::vector<std::string>& fileNames) const;
    void Drop(const std::vector<std::string>& fileNames);
    // The files named when the program starts, taken as a drop of them; when a drop would not
    // take them, the error box says what is taken.
    void OpenAtStart(const std::vector<std::string>& fileNames);
    // Reads the state again, as when the target may have been changed by another program;
    // not while a step runs.
    void RefreshState();
    // Releases the lists at the end.
    void Release();

    const TButtonStates& Buttons() const noexcept { return buttons_; }
    TStateText State() const;

private:
    template <typename Step>
    void Run(Step&& step);
    void TargetConfirmed();
    void PatchConfirmed();

    IStepsView& view_;
    IPatchMessages& messages_;
    TButtonStates buttons_;
    // The lines of the chosen patch file, as the operations use them.
    TLineList PatchList;
    // The undo lines gathered by the last first application.
    TLineList UndoList;
    bool patchLoaded_ = false;
    bool running_ = false;
};

} // namespace korvel::ui
