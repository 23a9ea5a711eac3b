#include "Errors.h"
#include "InstanceSlot.h"
#include "Placement.h"
#include "FileCallWatch.h"
#include "Messages.h"
#include "ProgramArguments.h"
#include "Steps.h"
#include "StepsTable.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using test::StepsCases;
using test::TLastBox;
using test::TStepsCase;
using ui::TButtonStates;

std::string ButtonName(ui::TButton button);

// A front end that answers its dialogs from a queue and records every box it is asked to show,
// the engine's messages and the error box alike, in order, and every state label. The test's
// thread is the window's: what the worker leaves for it waits until the test delivers it.
class TFakeView final : public ui::IStepsView, public IPatchMessages {
public:
    struct TBox {
        TLastBox kind;
        std::string text;
    };

    // The next dialog confirms fileName, or is cancelled when there is none.
    void Answer(std::optional<std::string> fileName) { answers_.push_back(std::move(fileName)); }

    bool RunTargetDialog() override { return Run(target_); }
    bool RunPatchDialog() override { return Run(patch_); }
    void SetTargetChoice(const std::string& fileName, int) override { target_ = fileName; }
    void SetPatchChoice(const std::string& fileName, int filterEntry) override
    {
        patch_ = fileName;
        patchFilter = filterEntry;
    }
    std::string TargetFileName() const override { return target_; }
    std::string PatchFileName() const override { return patch_; }
    void ShowPatchInfo(const ui::TPatchInfo& info) override
    {
        ++infoShown;
        shownInfo = info;
    }
    void ShowErrorBox(const std::string& text) override { boxes.push_back({TLastBox::Error, text}); }
    void ShowButtons(const TButtonStates& shown) override { buttons = shown; }
    void ShowState(const ui::TStateText& state) override { labels.push_back(state.text); }
    void FocusButton(ui::TButton button) override { focusedButtons.push_back(ButtonName(button)); }
    void CloseWindow() override { ++closed; }
    bool AskToStop() override
    {
        ++stopQuestions;
        return stopAnswer;
    }
    void ShowProgress(std::optional<int> percent) override { progress.push_back(percent); }
    void Wake() override
    {
        {
            const std::lock_guard lock(wakeMutex_);
            woken_ = true;
        }
        wake_.notify_one();
    }

    // Delivers what the worker leaves for the window's thread until the work has ended; false
    // when it has not within a minute.
    // Or until until() holds after a delivery.
    bool Settle(ui::TSteps& steps, const std::function<bool()>& until = {})
    {
        for (;;) {
            steps.Deliver();
            if (!steps.Working() || (until && until()))
                return true;
            std::unique_lock lock(wakeMutex_);
            if (!wake_.wait_for(lock, std::chrono::minutes(1), [this] { return woken_; }))
                return false;
            woken_ = false;
        }
    }

    void ShowMessage(const std::string& text) override
    {
        if (text == kSuccessMessage)
            boxes.push_back({TLastBox::Success, text});
        else if (text == kErrorsMessage)
            boxes.push_back({TLastBox::Errors, text});
    }

    std::size_t UnusedAnswers() const noexcept { return answers_.size(); }

    TButtonStates buttons;
    std::vector<TBox> boxes;
    std::vector<std::string> labels;
    // The buttons handed the focus, by name.
    std::vector<std::string> focusedButtons;
    int infoShown = 0;
    ui::TPatchInfo shownInfo;
    // The patch dialog's filter entry, as last confirmed or taken from a drop.
    int patchFilter = 1;
    int unexpectedDialogs = 0;
    int closed = 0;
    // The stop question: how often it was asked, and the answer it gets.
    int stopQuestions = 0;
    bool stopAnswer = false;
    // The figures handed to ShowProgress, none when it was taken away.
    std::vector<std::optional<int>> progress;
    // What happens while a dialog is open, after the user's choice.
    std::function<void()> duringDialog;

private:
    bool Run(std::string& choice)
    {
        if (answers_.empty()) {
            ++unexpectedDialogs;
            return false;
        }
        const std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        if (answer)
            choice = *answer;
        if (duringDialog)
            duringDialog();
        return answer.has_value();
    }

    std::string target_;
    std::string patch_;
    std::deque<std::optional<std::string>> answers_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool woken_ = false;
};

std::string ButtonName(ui::TButton button)
{
    switch (button) {
    case ui::TButton::OpenTarget: return "btnOpenCG";
    case ui::TButton::ChoosePatch: return "btnChoosePatch";
    case ui::TButton::Apply: return "btnApply";
    case ui::TButton::RollBack: return "btnRollBack";
    }
    return "?";
}

std::string OnOff(const TButtonStates& buttons)
{
    const auto word = [](bool on) { return on ? "on" : "off"; };
    return std::string(word(buttons.openTarget)) + " " + word(buttons.choosePatch) + " " + word(buttons.apply) + " " +
           word(buttons.rollBack);
}

// A table row's name as a test's name.
std::string CaseName(std::string name)
{
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The files the steps tests work on: an 8-byte target, a patch of one line for it, the target
// as that patch leaves it, and a patch without a code section.
class TStepsFiles {
protected:
    TStepsFiles()
    {
        test::WriteFile(Target(), kTarget);
        test::WriteFile(Patch(), "Firmware=CG\r\n[Patch_Code]\r\n00000002:AABB\r\n");
        test::WriteFile(dir_.File("nocode.kv"), "Author=x\r\n");
    }
    std::string Target() const { return dir_.File("прошивка.smg"); }
    std::string Patch() const { return dir_.File("патч.kv"); }

    static inline const std::string kTarget{"\x00\x01\x02\x03\x04\x05\x06\x07", 8};
    static inline const std::string kPatched{"\x00\x01\xAA\xBB\x04\x05\x06\x07", 8};
    test::TTempDir dir_;
};

// Performs the tables' events (see StepsTable.h) on the steps through the fake front end.
class TStepsDriver {
public:
    struct TFiles {
        std::string target;
        std::string patch;
        std::string noCode;
        std::string absentTarget;
        std::string absentPatch;
        std::string otherPatch = {};
    };
    explicit TStepsDriver(TFiles files) : files_(std::move(files)) {}

    void Perform(std::string event)
    {
        const std::size_t boxesBefore = view.boxes.size();
        const std::size_t focusBefore = view.focusedButtons.size();
        // Left running: what the worker leaves is not delivered.
        const bool running = event.ends_with("-running");
        if (running)
            event.resize(event.size() - std::string_view("-running").size());
        const std::filesystem::path target = test::Utf8Path(files_.target);
        if (event == "target-changed" || event == "overwrite-first-line") {
            test::ChangeBehindItsBack(target, 2, "\xFF");
            steps.RefreshState();
        } else if (event == "undo-second-line") {
            test::ChangeBehindItsBack(target, 0x0A, "\x0A");
            steps.RefreshState();
        } else if (event == "undo-lines") {
            test::ChangeBehindItsBack(target, 0x02, "\x02\x03");
            test::ChangeBehindItsBack(target, 0x0A, "\x0A");
            steps.RefreshState();
        } else if (event == "cut-target-short") {
            test::ChangeBehindItsBack(target, 8, "");
            steps.RefreshState();
        } else if (event == "start-patch") {
            steps.OpenAtStart({files_.patch});
        } else if (event.ends_with("target") || event == "target-cancel") {
            if (event == "target-cancel")
                view.Answer(std::nullopt);
            else
                view.Answer(event == "target" ? files_.target : files_.absentTarget);
            steps.OpenTarget();
        } else if (event.starts_with("patch")) {
            if (event == "patch")
                view.Answer(files_.patch);
            else if (event == "patch-nocode")
                view.Answer(files_.noCode);
            else if (event == "patch-missing")
                view.Answer(files_.absentPatch);
            else if (event == "patch-other")
                view.Answer(files_.otherPatch);
            else
                view.Answer(std::nullopt);
            steps.ChoosePatch();
        } else if (event == "apply" || event == "rollback") {
            // A disabled button cannot be clicked.
            ASSERT_TRUE(event == "apply" ? steps.Buttons().apply : steps.Buttons().rollBack) << event;
            event == "apply" ? steps.Apply() : steps.RollBack();
        } else {
            FAIL() << "unknown event " << event;
        }
        if (!running) {
            ASSERT_TRUE(view.Settle(steps)) << event << " did not end";
        }
        // Every step ends by showing the buttons as they now are, and a running one starts so.
        EXPECT_EQ(view.buttons, steps.Buttons()) << event;
        ASSERT_FALSE(view.labels.empty());
        EXPECT_EQ(view.labels.back(), steps.State().text) << event;
        lastEventBoxes.assign(view.boxes.begin() + std::ptrdiff_t(boxesBefore), view.boxes.end());
        // One hand-off at most, at the end of the step.
        ASSERT_LE(view.focusedButtons.size(), focusBefore + 1) << event;
        lastEventFocus = view.focusedButtons.size() > focusBefore ? view.focusedButtons.back() : std::string();
    }

    TFakeView view;
    ui::TSteps steps{view, view};
    // The boxes the last event showed, and the button it handed the focus to.
    std::vector<TFakeView::TBox> lastEventBoxes;
    std::string lastEventFocus;

private:
    TFiles files_;
};

// The files of the label and drop tables (see StepsTable.h).
class TLabelFiles {
protected:
    TLabelFiles()
    {
        std::string target;
        for (char byte = 0; byte < 16; ++byte)
            target += byte;
        test::WriteFile(File(test::kLabelTarget), target);
        test::WriteFile(File(test::kLabelPatch), "Firmware=CG-7\r\nAuthor=\xC8\xE2\xE0\xED \xCF\xE5\xF2\xF0\xEE\xE2\r\n"
                                                 "Version=1.2\r\n[Patch_Code]\r\n00000002:AABB\r\n0000000A:CC\r\n");
        test::WriteFile(File(test::kLabelNoCode), "Author=\xCD\xE8\xEA\xF2\xEE\r\n");
        test::WriteFile(File(test::kLabelOtherPatch), test::kLabelOtherPatchText);
    }
    std::string File(const std::string& name) const { return dir_.File(name); }

    test::TTempDir dir_;
    TStepsDriver driver_{{File(test::kLabelTarget), File(test::kLabelPatch), File(test::kLabelNoCode),
                          File("absent.smg"), File("absent.kv"), File(test::kLabelOtherPatch)}};
};

// The step table on the files of the label table, as the windows' tests take it.
class StepsTableTest : public testing::TestWithParam<TStepsCase>, protected TLabelFiles {
protected:
    void Perform(const std::string& event) { driver_.Perform(event); }

    TFakeView& view_ = driver_.view;
    ui::TSteps& steps_ = driver_.steps;
};

TEST_P(StepsTableTest, ButtonStatesAndBoxes)
{
    const TStepsCase& row = GetParam();
    TButtonStates before;
    for (const std::string& event : row.events) {
        before = steps_.Buttons();
        ASSERT_NO_FATAL_FAILURE(Perform(event));
    }
    EXPECT_EQ(OnOff(steps_.Buttons()), row.states);
    EXPECT_EQ(driver_.lastEventFocus, row.focus);
    if (!row.label.empty()) {
        EXPECT_EQ(steps_.State().text, row.label);
    }
    EXPECT_EQ(view_.unexpectedDialogs, 0);
    EXPECT_EQ(view_.UnusedAnswers(), 0u);

    const std::vector<TFakeView::TBox>& lastEventBoxes = driver_.lastEventBoxes;
    if (row.lastBox == TLastBox::None) {
        EXPECT_TRUE(lastEventBoxes.empty());
        return;
    }
    ASSERT_FALSE(lastEventBoxes.empty());
    if (row.lastBox == TLastBox::ErrorsAndWhy) {
        ASSERT_GE(lastEventBoxes.size(), 2u);
        EXPECT_EQ(lastEventBoxes[lastEventBoxes.size() - 2].kind, TLastBox::Errors);
        EXPECT_EQ(lastEventBoxes.back().kind, TLastBox::Error);
        EXPECT_NE(lastEventBoxes.back().text.find("The patch has no"), std::string::npos) << lastEventBoxes.back().text;
        return;
    }
    EXPECT_EQ(lastEventBoxes.back().kind, row.lastBox);
    if (row.lastBox == TLastBox::Error) {
        EXPECT_NE(lastEventBoxes.back().text, "");
        // The error guard: an operation stopped by an error changes no button. A patch that
        // cannot be loaded is the one exception: with no patch, neither operation is on.
        TButtonStates expected = before;
        if (row.events.back() == "patch-missing")
            expected.apply = expected.rollBack = false;
        EXPECT_EQ(steps_.Buttons(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, StepsTableTest, testing::ValuesIn(StepsCases()),
                         [](const testing::TestParamInfo<TStepsCase>& info) { return CaseName(info.param.name); });

class StateLabelTableTest : public testing::TestWithParam<test::TStateLabelCase>, protected TLabelFiles {};

TEST_P(StateLabelTableTest, SaysTheStateInAWord)
{
    const test::TStateLabelCase& row = GetParam();
    for (const std::string& event : row.events)
        ASSERT_NO_FATAL_FAILURE(driver_.Perform(event));
    const ui::TStateText shown = driver_.steps.State();
    EXPECT_EQ(shown.text, row.text);
    if (row.toolTip == "missing") {
        // The system's reason follows; the label's tip has no closing ".".
        EXPECT_TRUE(shown.toolTip.starts_with("Cannot open file \"" + File("absent.smg") + "\". ")) << shown.toolTip;
        EXPECT_FALSE(shown.toolTip.ends_with(".")) << shown.toolTip;
    } else {
        EXPECT_EQ(shown.toolTip, row.toolTip);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, StateLabelTableTest, testing::ValuesIn(test::StateLabelCases()),
                         [](const testing::TestParamInfo<test::TStateLabelCase>& info) {
                             return CaseName(info.param.name);
                         });

class DropTableTest : public testing::TestWithParam<test::TDropCase>, protected TLabelFiles {};

TEST_P(DropTableTest, TakesWhatTheDialogsWould)
{
    const test::TDropCase& row = GetParam();
    test::WriteFile(File("FW.SMG"), std::string(16, '\0'));
    test::WriteFile(File("fix.fpa"), test::ReadFile(File(test::kLabelPatch)));
    test::WriteFile(File("notes.txt"), "notes");
    std::filesystem::create_directory(test::Utf8Path(File("folder.smg")));
    for (const std::string& event : row.before)
        ASSERT_NO_FATAL_FAILURE(driver_.Perform(event));

    // As the front ends pass them: what is not a local file, a folder too, as an empty name.
    std::vector<std::string> names;
    for (const std::string& name : row.dropped) {
        const bool file = name.find("://") == std::string::npos && !std::filesystem::is_directory(test::Utf8Path(File(name)));
        names.push_back(file ? File(name) : std::string());
    }
    TFakeView& view = driver_.view;
    const std::size_t boxesBefore = view.boxes.size();
    const int infoBefore = view.infoShown;
    EXPECT_EQ(driver_.steps.AcceptsDrop(names), row.taken);
    driver_.steps.Drop(names);
    ASSERT_TRUE(view.Settle(driver_.steps));

    EXPECT_EQ(view.boxes.size(), boxesBefore);
    EXPECT_EQ(OnOff(driver_.steps.Buttons()), row.states);
    EXPECT_EQ(view.TargetFileName(), row.targetFile.empty() ? std::string() : File(row.targetFile));
    EXPECT_EQ(view.PatchFileName(), row.patchFile.empty() ? std::string() : File(row.patchFile));
    EXPECT_EQ(view.patchFilter, row.patchFilter);
    const bool patchTaken = row.taken && !row.patchFile.empty();
    EXPECT_EQ(view.infoShown, infoBefore + (patchTaken ? 1 : 0));
    if (patchTaken) {
        EXPECT_EQ(view.shownInfo.values[1], "Иван Петров");
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, DropTableTest, testing::ValuesIn(test::DropCases()),
                         [](const testing::TestParamInfo<test::TDropCase>& info) { return CaseName(info.param.name); });

class PlacementTableTest : public testing::TestWithParam<test::TPlacementCase> {};

TEST_P(PlacementTableTest, BothWindowsOnTheScreens)
{
    using ui::TRect;
    const test::TPlacementCase& row = GetParam();
    const ui::TRect usualMain{ui::design::kMainUsualPlace.x, ui::design::kMainUsualPlace.y, test::kMainFrameWidth,
                              test::kMainFrameHeight};
    const ui::TPoint main = ui::PlaceMainWindow(usualMain, row.areas);
    EXPECT_EQ(main, row.main) << main.x << ", " << main.y;
    const TRect mainFrame{row.main.x, row.main.y, test::kMainFrameWidth, test::kMainFrameHeight};
    const TRect buttons = test::kButtonsInFrame.MovedTo(test::kButtonsInFrame.TopLeft() + row.main);
    const ui::TRect usualInfo{ui::design::kInfoUsualPlace.x, ui::design::kInfoUsualPlace.y, test::kInfoFrameWidth,
                              test::kInfoFrameHeight};
    const ui::TPoint info = ui::PlaceInfoWindow(usualInfo, mainFrame, buttons, row.areas);
    EXPECT_EQ(info, row.info) << info.x << ", " << info.y;

    // Wherever the information window can avoid the buttons, it does.
    if (row.buttonsClear) {
        EXPECT_FALSE((TRect{row.info.x, row.info.y, test::kInfoFrameWidth, test::kInfoFrameHeight}.Intersects(buttons)));
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, PlacementTableTest, testing::ValuesIn(test::PlacementCases()),
                         [](const testing::TestParamInfo<test::TPlacementCase>& info) {
                             return CaseName(info.param.name);
                         });

// The next step's button when it cannot be pressed: the next one in tab order that can.
TEST(FocusAfterStepTest, FallsToTheNextButtonThatCanBePressed)
{
    using ui::TButton;
    struct TCase {
        TButton next;
        TButtonStates buttons;
        std::optional<TButton> focus;
    };
    const std::vector<TCase> cases = {
        {TButton::Apply, {true, true, true, false}, TButton::Apply},
        {TButton::Apply, {true, true, false, true}, TButton::RollBack},
        {TButton::RollBack, {true, true, false, false}, TButton::OpenTarget},
        {TButton::ChoosePatch, {true, false, false, false}, TButton::OpenTarget},
        {TButton::Apply, {false, false, false, false}, std::nullopt},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ui::FocusAfterStep(c.next, c.buttons), c.focus)
            << ButtonName(c.next) << " with " << OnOff(c.buttons);
}

// A further copy of the program opens a caption's height right and down of the one before,
// and starts again from the first place where the next would leave the screen.
TEST(CascadeTest, EachCopyIsSeen)
{
    using ui::TPoint;
    using ui::TRect;
    constexpr int kStep = 23;
    // The main window with its frame at its usual place.
    const TRect main{ui::design::kMainUsualPlace.x, ui::design::kMainUsualPlace.y, test::kMainFrameWidth,
                     test::kMainFrameHeight};
    struct TCase {
        const char* name;
        TRect placed;
        std::vector<TRect> areas;
        int instance;
        TPoint offset;
    };
    // A copy goes below the one before (main window's height and the gap), a caption to the right.
    constexpr int kDown = test::kMainFrameHeight + ui::kWindowGap;
    constexpr int kAcross = test::kMainFrameWidth + ui::kWindowGap;
    const std::vector<TCase> cases = {
        {"the first copy", main, {{0, 0, 1920, 1040}}, 0, {0, 0}},
        {"the second copy", main, {{0, 0, 1920, 1040}}, 1, {kStep, kDown}},
        {"the third copy", main, {{0, 0, 1920, 1040}}, 2, {2 * kStep, 2 * kDown}},
        // Room for two steps down: the fourth copy starts again, the fifth is the second's.
        {"the fourth copy where two steps fit", main, {{0, 0, 1920, 1040}}, 3, {0, 0}},
        {"the fifth copy where two steps fit", main, {{0, 0, 1920, 1040}}, 4, {kStep, kDown}},
        // No room below: above.
        {"the second copy on a short screen", main, {{0, 0, 700, 600}}, 1, {-kStep, -kDown}},
        {"the second copy in the corner", {537, 320, 103, 192}, {{0, 0, 640, 512}}, 1, {-kStep, -kDown}},
        // No room below nor above: beside.
        {"the second copy on a wide low screen", {549, 100, 103, 192}, {{0, 0, 1920, 400}}, 1, {kAcross, kStep}},
        {"the second copy on the second screen", {1960, 350, 103, 192}, {{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}},
         1, {kStep, kDown}},
        // Room for a caption's height only.
        {"a screen a little larger than the window", {0, 0, 103, 192}, {{0, 0, 140, 230}}, 1, {kStep, kStep}},
        {"a screen no larger than the window", {0, 0, 103, 192}, {{0, 0, 103, 192}}, 1, {0, 0}},
        {"no screens known", main, {}, 2, {2 * kStep, 2 * kDown}},
    };
    for (const TCase& c : cases) {
        const TPoint offset = ui::CascadeOffset(c.placed, c.instance, kStep, c.areas);
        EXPECT_EQ(offset, c.offset) << c.name << ": " << offset.x << ", " << offset.y;
        const TRect moved = c.placed.MovedTo(c.placed.TopLeft() + offset);
        // Wherever it goes, the window stays inside its screen.
        if (!c.areas.empty()) {
            EXPECT_TRUE(std::any_of(c.areas.begin(), c.areas.end(), [&](const TRect& a) { return a.Contains(moved); }))
                << c.name;
        }
        // And where there is room for it, the first copy's buttons stay in sight.
        const TRect buttons = test::kButtonsInFrame.MovedTo(c.placed.TopLeft() + test::kButtonsInFrame.TopLeft());
        if (offset.x >= kAcross || offset.y >= kDown || -offset.y >= kDown) {
            EXPECT_FALSE(moved.Intersects(buttons)) << c.name;
        }
    }
}

// Each running copy holds the lowest number free; a number let go is taken again.
TEST(InstanceSlotTest, CopiesTakeTheLowestFreeNumber)
{
    test::TTempDir dir;
    const std::string folder = dir.Path().string();
    auto first = std::make_unique<ui::TInstanceSlot>(folder);
    auto second = std::make_unique<ui::TInstanceSlot>(folder);
    EXPECT_EQ(first->Number(), 0);
    EXPECT_EQ(second->Number(), 1);
    first.reset();
    const ui::TInstanceSlot third(folder);
    const ui::TInstanceSlot fourth(folder);
    EXPECT_EQ(third.Number(), 0);
    EXPECT_EQ(fourth.Number(), 2);
}

class StepsTest : public testing::Test, protected TStepsFiles {
protected:
    // A case that failed while a call was held lets it go, so the steps' work can end.
    void TearDown() override { calls_.Forget(); }

    // Chooses the target and the patch and waits for the state read after them.
    void Choose(const std::string& target, const std::string& patch)
    {
        view_.Answer(target);
        steps_.OpenTarget();
        view_.Answer(patch);
        steps_.ChoosePatch();
        ASSERT_TRUE(view_.Settle(steps_));
    }

    TFakeView view_;
    // The steps' file calls, watched where a test asks.
    test::TFileCallWatch calls_;
    ui::TSteps steps_{view_, view_, &calls_};
};

TEST_F(StepsTest, FailedLoadShowsNoInfoAndLeavesNoPatchToApply)
{
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    EXPECT_EQ(view_.infoShown, 1);
    view_.Answer(dir_.File("absent.kv"));
    steps_.ChoosePatch();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(view_.infoShown, 1);
    EXPECT_FALSE(steps_.Buttons().apply);
    EXPECT_EQ(view_.PatchFileName(), dir_.File("absent.kv"));
}

// A patch that carries its originals, chosen for another firmware version: the label says so
// before anything is written, and "Применить" is refused with the byte that does not fit.
TEST_F(StepsTest, PatchCarryingItsOriginalsIsHeldToItsFirmware)
{
    const std::string other{"\x00\x01\x12\x13\x04\x05\x06\x07", 8};
    const std::string bound = "Firmware=CG\r\n[Patch_Code]\r\n00000002:AABB\r\n\r\n[Patch_Undo]\r\n00000002:0203\r\n";
    test::WriteFile(Target(), other);
    test::WriteFile(Patch(), bound);
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    EXPECT_EQ(steps_.State().text, "не совпадает");

    steps_.Apply();
    ASSERT_TRUE(view_.Settle(steps_));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes[0].kind, TLastBox::Error);
    EXPECT_NE(view_.boxes[0].text.find("holds another byte at offset 00000002"), std::string::npos)
        << view_.boxes[0].text;
    EXPECT_NE(view_.boxes[0].text.find("\n\nLine 3 of the patch file патч.kv."), std::string::npos) << view_.boxes[0].text;
    EXPECT_EQ(OnOff(steps_.Buttons()), "on on on off");
    EXPECT_EQ(test::ReadFile(Target()), other);
    EXPECT_EQ(test::ReadFile(Patch()), bound);

    // On the firmware it was made for, it goes in and its file stays as it was.
    test::WriteFile(Target(), kTarget);
    steps_.Apply();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(view_.boxes.back().kind, TLastBox::Success);
    EXPECT_EQ(test::ReadFile(Target()), kPatched);
    EXPECT_EQ(test::ReadFile(Patch()), bound);
}

// The state is read after each step, and on coming back to the front only when the target's
// or the patch file's size or time changed; one read of the same files at a time.
TEST_F(StepsTest, StateIsReadOncePerChange)
{
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    EXPECT_EQ(steps_.State().text, "не применён");
    test::TFileCallWatch& reads = calls_.Watch(
        [this](TFileCall call, const std::string& path) { return call == TFileCall::Open && path == Target(); }, false);

    view_.labels.clear();
    steps_.RefreshState();
    steps_.RefreshState();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(reads.Count(), 0);
    EXPECT_EQ(steps_.State().text, "не применён");

    // Another program wrote the patch's bytes.
    test::ChangeBehindItsBack(test::Utf8Path(Target()), 2, "\xAA\xBB");
    steps_.RefreshState();
    EXPECT_EQ(steps_.State().text, "проверка…");
    steps_.RefreshState();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(reads.Count(), 1);
    EXPECT_EQ(steps_.State().text, "применён");

    // A step is followed by a read whatever the files' times say: here the application's own
    // open of the target, then the read's.
    view_.Answer(std::nullopt);
    steps_.OpenTarget();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(reads.Count(), 1);
    steps_.Apply();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(reads.Count(), 3);
    steps_.RefreshState();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(reads.Count(), 3);

    // The patch file counts as much as the target.
    test::ChangeBehindItsBack(test::Utf8Path(Patch()), 0, "f");
    steps_.RefreshState();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(reads.Count(), 4);
}

// The window comes back to the front as a dialog closes: the step that follows reads the state,
// not the window's coming back, which would read the old patch against the new choice.
TEST_F(StepsTest, NoReadWhileADialogIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    test::TFileCallWatch& reads = calls_.Watch(
        [this](TFileCall call, const std::string& path) { return call == TFileCall::Open && path == Target(); }, false);
    view_.duringDialog = [this] {
        test::ChangeBehindItsBack(test::Utf8Path(Target()), 2, "\xAA\xBB");
        steps_.RefreshState();
    };
    view_.Answer(Patch());
    steps_.ChoosePatch();
    ASSERT_TRUE(view_.Settle(steps_));
    EXPECT_EQ(reads.Count(), 1);
    EXPECT_EQ(steps_.State().text, "применён");
}

// A read that a newer one supersedes never reaches the label: here the first read, of the
// first target, is held before it opens that target while the user chooses another one.
TEST_F(StepsTest, SupersededReadIsDropped)
{
    const std::string other = dir_.File("другая.smg");
    test::WriteFile(other, kPatched);
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    ASSERT_EQ(steps_.State().text, "не применён");
    test::TFileCallWatch& held = calls_.Watch(
        [this](TFileCall call, const std::string& path) { return call == TFileCall::Open && path == Target(); }, true);

    test::ChangeBehindItsBack(test::Utf8Path(Target()), 7, "\xFF");
    steps_.RefreshState();
    ASSERT_TRUE(held.WaitHolding(std::chrono::seconds(30)));
    view_.Answer(other);
    steps_.OpenTarget();
    EXPECT_EQ(steps_.State().text, "проверка…");
    view_.labels.clear();
    held.LetGo();
    ASSERT_TRUE(view_.Settle(steps_));

    EXPECT_EQ(held.Count(), 1);
    EXPECT_EQ(steps_.State().text, "применён");
    for (const std::string& label : view_.labels)
        EXPECT_TRUE(label == "проверка…" || label == "применён") << label;
}

// Closing while a step runs waits for its end, boxes and all, then closes the window.
TEST_F(StepsTest, CloseWaitsForTheWorkToEnd)
{
    EXPECT_TRUE(steps_.Close());
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    steps_.Apply();
    EXPECT_FALSE(steps_.Close());
    EXPECT_EQ(steps_.State().text, "закрытие…");
    EXPECT_EQ(view_.labels.back(), "закрытие…");
    EXPECT_EQ(OnOff(view_.buttons), "off off off off");
    EXPECT_EQ(view_.closed, 0);

    ASSERT_TRUE(view_.Settle(steps_));
    ASSERT_EQ(view_.boxes.size(), 1u);
    EXPECT_EQ(view_.boxes.back().kind, TLastBox::Success);
    EXPECT_EQ(view_.closed, 1);
    EXPECT_EQ(test::ReadFile(Target()), kPatched);
    EXPECT_TRUE(steps_.Close());
}

// The window going away while an application waits for its message box does not cut the
// application off: the box is left unshown and the application ends.
TEST_F(StepsTest, ReleaseLetsAnApplicationEnd)
{
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    steps_.Apply();
    steps_.Release();
    EXPECT_EQ(test::ReadFile(Target()), kPatched);
    EXPECT_NE(test::ReadFile(Patch()).find("[Patch_Undo]\r\n00000002:0203\r\n"), std::string::npos);
}

struct TStartCase {
    const char* name;
    // Names in the test's folder; "" stands for something that is not a file.
    std::vector<std::string> files;
    std::string target;
    std::string patch;
    std::string states;
    // The error box's text, if one is shown.
    std::string box;
    // The button handed the focus last; none when none was.
    std::string focus = "";
};

// Files named on the command line are taken as a drop of them, in either order, and a patch
// alone too; when a drop would not take them, the error box says what is taken and nothing is
// chosen.
class OpenAtStartTest : public testing::TestWithParam<TStartCase> {};

TEST_P(OpenAtStartTest, TakesFilesAsADrop)
{
    const TStartCase& row = GetParam();
    test::TTempDir dir;
    test::WriteFile(dir.File("прошивка.smg"), std::string(8, '\0'));
    test::WriteFile(dir.File("FW.SMG"), std::string(8, '\0'));
    test::WriteFile(dir.File("патч.kv"), "Firmware=CG\r\n[Patch_Code]\r\n00000002:AABB\r\n");
    test::WriteFile(dir.File("notes.txt"), "notes");
    const auto inFolder = [&dir](const std::string& name) { return name.empty() ? name : dir.File(name); };
    std::vector<std::string> files;
    for (const std::string& name : row.files)
        files.push_back(inFolder(name));

    TFakeView view;
    ui::TSteps steps(view, view);
    steps.OpenAtStart(files);
    ASSERT_TRUE(view.Settle(steps));
    EXPECT_EQ(view.TargetFileName(), inFolder(row.target));
    EXPECT_EQ(view.PatchFileName(), inFolder(row.patch));
    EXPECT_EQ(OnOff(steps.Buttons()), row.states);
    EXPECT_EQ(view.buttons, steps.Buttons());
    EXPECT_EQ(view.infoShown, !row.patch.empty() && row.box.empty() ? 1 : 0);
    EXPECT_EQ(view.unexpectedDialogs, 0);
    EXPECT_EQ(view.focusedButtons.empty() ? "" : view.focusedButtons.back(), row.focus);
    if (row.box.empty()) {
        EXPECT_TRUE(view.boxes.empty());
    } else {
        ASSERT_EQ(view.boxes.size(), 1u);
        EXPECT_EQ(view.boxes[0].kind, TLastBox::Error);
        EXPECT_TRUE(view.boxes[0].text.starts_with(row.box)) << view.boxes[0].text;
    }
}

const std::string kRefused = ui::kStartFilesRefused;

INSTANTIATE_TEST_SUITE_P(
    Steps, OpenAtStartTest,
    testing::Values(
        TStartCase{"none", {}, "", "", "on off off off", ""},
        TStartCase{"target", {"прошивка.smg"}, "прошивка.smg", "", "on on off off", "", "btnChoosePatch"},
        TStartCase{"target_then_patch", {"прошивка.smg", "патч.kv"}, "прошивка.smg", "патч.kv", "on on on off", "",
                   "btnApply"},
        TStartCase{"patch_then_target", {"патч.kv", "FW.SMG"}, "FW.SMG", "патч.kv", "on on on off", "", "btnApply"},
        // Chosen and shown; the firmware is asked for next, and nothing can be applied before it.
        TStartCase{"patch_alone", {"патч.kv"}, "", "патч.kv", "on off off off", "", "btnOpenCG"},
        TStartCase{"two_patches", {"патч.kv", "патч.kv"}, "", "", "on off off off", kRefused},
        TStartCase{"missing_patch_alone", {"absent.kv"}, "", "absent.kv", "on off off off", "Cannot open file"},
        TStartCase{"two_targets", {"прошивка.smg", "FW.SMG"}, "", "", "on off off off", kRefused},
        TStartCase{"another_kind", {"прошивка.smg", "notes.txt"}, "", "", "on off off off", kRefused},
        TStartCase{"not_a_file", {""}, "", "", "on off off off", kRefused},
        TStartCase{"three_files", {"прошивка.smg", "патч.kv", "патч.kv"}, "", "", "on off off off", kRefused},
        // Taken as its dialog takes a name; loading it is what fails, with the engine's error.
        TStartCase{"missing_patch", {"прошивка.smg", "absent.kv"}, "прошивка.smg", "absent.kv", "on on off off",
                   "Cannot open file", "btnChoosePatch"}),
    test::CaseName);

struct TGuardCase {
    const char* name;
    int failure;
    std::vector<std::string> shown;
};

// What the error box shows for what a step throws: the text with the "." rule applied.
class ErrorGuardTest : public testing::TestWithParam<TGuardCase> {};

TEST_P(ErrorGuardTest, ShowsTheErrorAndEndsTheStep)
{
    const TGuardCase& row = GetParam();
    bool ranToTheEnd = false;
    std::vector<std::string> shown;
    ui::RunGuarded(
        [&] {
            switch (row.failure) {
            case 1: throw EReadError();
            case 2: throw EPatchError("Нечего откатывать.");
            case 3: throw std::length_error("vector too long");
            case 4: throw std::bad_alloc();
            case 5: throw EPatchError("Ошибка (код 5)");
            case 6: throw EPatchError("Не найден «CG»");
            case 7: throw EPatchError("");
            case 8: {
                EConvertError error("$G1");
                error.AtLine(7);
                throw error;
            }
            case 9: {
                EPatchError error("This line has no \":\" between an offset and bytes, so the run ends here");
                error.AtLine(4);
                error.AddNote("Line 5 after it reads as a patch line, but no run reaches it: it was not written.");
                throw error;
            }
            }
            ranToTheEnd = true;
        },
        [&](const std::string& text) { shown.push_back(ui::ErrorBoxText(text)); });
    EXPECT_EQ(shown, row.shown);
    EXPECT_EQ(ranToTheEnd, row.failure == 0);
}

INSTANTIATE_TEST_SUITE_P(Steps, ErrorGuardTest,
                         testing::Values(TGuardCase{"none", 0, {}},
                                         TGuardCase{"engine_error", 1, {"Stream read error."}},
                                         TGuardCase{"own_full_stop", 2, {"Нечего откатывать."}},
                                         TGuardCase{"other_standard_error", 3, {"vector too long."}},
                                         TGuardCase{"out_of_memory", 4, {"Out of memory."}},
                                         // ")" comes before "." and gets none.
                                         TGuardCase{"closing_bracket", 5, {"Ошибка (код 5)"}},
                                         // Any character beyond ASCII comes after ".".
                                         TGuardCase{"closing_quote_beyond_ascii", 6, {"Не найден «CG»."}},
                                         TGuardCase{"empty", 7, {""}},
                                         // The patch line that caused it, and what else the engine tells.
                                         TGuardCase{"patch_line", 8,
                                                    {"'$G1' is not a valid integer value.\n\nLine 7 of the patch file."}},
                                         TGuardCase{"patch_line_and_note", 9,
                                                    {"This line has no \":\" between an offset and bytes, so the run "
                                                     "ends here.\n\nLine 4 of the patch file.\nLine 5 after it reads as a "
                                                     "patch line, but no run reaches it: it was not written."}}),
                         test::CaseName);

// ---- an application or a roll back on a slow medium ----

// How the user answers a long step: Esc or a close, and Yes or No to the stop question.
struct TStopCase {
    const char* name;
    bool rollBack;
    enum { Esc, Close } action;
    bool stop;
};

class StepsOnASlowMedium : public testing::TestWithParam<TStopCase> {
protected:
    static constexpr std::size_t kLines = 8;
    static constexpr std::uint64_t kApart = 0x40000;

    void SetUp() override
    {
        std::string text = "Firmware=CG\r\n[Patch_Code]\r\n";
        patched_ = original_;
        for (std::size_t i = 0; i < kLines; ++i) {
            const std::uint64_t offset = 0x10 + i * kApart;
            std::ostringstream line;
            line << std::hex << std::uppercase << offset << ":C0DE\r\n";
            text += line.str();
            patched_ = test::Patched(patched_, offset, "\xC0\xDE");
        }
        test::WriteFile(target_, original_);
        test::WriteFile(patch_, text);
    }
    // From now on each read and write of the target takes a while, as on a slow stick; past
    // the sixth, by when a figure has been told, the run waits for the user's answer, so a busy
    // machine cannot let it end before the question is put.
    void SlowDown() { slow_.store(true); }

    // The labels that showed a figure, as their percentages.
    std::vector<int> Figures() const
    {
        std::vector<int> figures;
        for (const std::string& label : view_.labels)
            if (label.size() > 2 && label.compare(label.size() - 2, 2, " %") == 0)
                figures.push_back(std::stoi(label));
        return figures;
    }

    test::TTempDir dir_;
    const std::string target_ = dir_.File("fw.smg");
    const std::string patch_ = dir_.File("p.kv");
    const std::string original_ = test::CountingBytes(kLines * kApart, 0, 7);
    std::string patched_;
    int calls_ = 0;
    std::atomic<bool> answered_{false};
    std::atomic<bool> slow_{false};
    TFileSeam slowMedium_{[this](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (slow_.load() && path == target_ && (call == TFileCall::Read || call == TFileCall::Write)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            // A guard against a hang, not a measurement.
            const bool hold = ++calls_ > 6;
            for (int wait = 0; hold && !answered_.load() && wait < 6000; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return TCallVerdict{size, 0};
    }};
    TFakeView view_;
    ui::TSteps steps_{view_, view_, &slowMedium_};
};

// The label counts up while the step runs and gives way to the state at its end; Esc or a close
// asks, Yes stops the step with the target as it was and no outcome box, No lets it finish; a
// close closes the window either way once the step has ended.
TEST_P(StepsOnASlowMedium, ShowsTheFigureAndStopsWhenAsked)
{
    const TStopCase& c = GetParam();
    view_.Answer(target_);
    steps_.OpenTarget();
    view_.Answer(patch_);
    steps_.ChoosePatch();
    ASSERT_TRUE(view_.Settle(steps_));
    if (c.rollBack) {
        steps_.Apply();
        ASSERT_TRUE(view_.Settle(steps_));
        ASSERT_TRUE(test::ReadFile(target_) == patched_);
    }
    const std::string before = test::ReadFile(target_);
    const std::string patchBefore = test::ReadFile(patch_);
    const std::size_t boxesBefore = view_.boxes.size();
    view_.labels.clear();
    view_.stopAnswer = c.stop;

    SlowDown();
    c.rollBack ? steps_.RollBack() : steps_.Apply();
    ASSERT_TRUE(view_.Settle(steps_, [&] { return !Figures().empty(); }));
    ASSERT_TRUE(steps_.Working()) << "the step ended before it showed a figure";
    if (c.action == TStopCase::Esc)
        steps_.StopWork();
    else
        EXPECT_FALSE(steps_.Close());
    answered_.store(true);
    ASSERT_TRUE(view_.Settle(steps_));

    EXPECT_EQ(view_.stopQuestions, 1);
    const std::vector<int> figures = Figures();
    EXPECT_TRUE(std::is_sorted(figures.begin(), figures.end()));
    EXPECT_LE(figures.back(), 100);
    EXPECT_EQ(steps_.State().text.find('%'), std::string::npos);
    ASSERT_FALSE(view_.progress.empty());
    EXPECT_EQ(view_.progress.back(), std::nullopt);
    EXPECT_EQ(view_.closed, c.action == TStopCase::Close ? 1 : 0);
    const std::vector<TFakeView::TBox> boxes(view_.boxes.begin() + boxesBefore, view_.boxes.end());
    if (c.stop) {
        EXPECT_TRUE(test::ReadFile(target_) == before);
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        EXPECT_NE(std::find(view_.labels.begin(), view_.labels.end(), "остановка…"), view_.labels.end());
        if (c.action == TStopCase::Esc) {
            // The state as it is, and the button that was pressed, again.
            EXPECT_EQ(steps_.State().text, c.rollBack ? "применён" : "не применён");
            EXPECT_EQ(OnOff(steps_.Buttons()), c.rollBack ? "on on off on" : "on on on off");
            EXPECT_EQ(view_.focusedButtons.back(), c.rollBack ? "btnRollBack" : "btnApply");
        }
    } else {
        EXPECT_TRUE(test::ReadFile(target_) == (c.rollBack ? original_ : patched_));
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().kind, TLastBox::Success);
    }
    const std::string patchAfter = test::ReadFile(patch_);
    EXPECT_TRUE(patchAfter == patchBefore || (!c.rollBack && patchAfter.find("[Patch_Undo]") != std::string::npos));
    EXPECT_EQ(test::FolderNames(dir_.Path().string()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Answers, StepsOnASlowMedium,
                         testing::Values(TStopCase{"EscStopsAnApplication", false, TStopCase::Esc, true},
                                         TStopCase{"EscStopsARollBack", true, TStopCase::Esc, true},
                                         TStopCase{"EscAnsweredNoLetsItFinish", false, TStopCase::Esc, false},
                                         TStopCase{"CloseStopsAndCloses", false, TStopCase::Close, true},
                                         TStopCase{"CloseAnsweredNoClosesOnceDone", true, TStopCase::Close, false}),
                         [](const testing::TestParamInfo<TStopCase>& info) { return std::string(info.param.name); });

// Esc asks nothing while no application or roll back runs: choosing and loading only read.
TEST_F(StepsTest, EscAsksNothingWithoutALongStep)
{
    steps_.StopWork();
    ASSERT_NO_FATAL_FAILURE(Choose(Target(), Patch()));
    view_.Answer(Patch());
    steps_.ChoosePatch();
    steps_.StopWork();
    ASSERT_TRUE(view_.Settle(steps_));
    steps_.StopWork();
    EXPECT_EQ(view_.stopQuestions, 0);
    EXPECT_EQ(steps_.State().text, "не применён");
}

} // namespace
} // namespace korvel
