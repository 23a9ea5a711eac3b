#include "Errors.h"
#include "Messages.h"
#include "ProgramArguments.h"
#include "Steps.h"
#include "StepsTable.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::StepsCases;
using test::TLastBox;
using test::TStepsCase;
using ui::TButtonStates;

// A front end that answers its dialogs from a queue and records every box it is asked to show,
// the engine's messages and the error box alike, in order.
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
    void SetPatchChoice(const std::string& fileName, int) override { patch_ = fileName; }
    std::string TargetFileName() const override { return target_; }
    std::string PatchFileName() const override { return patch_; }
    void ShowPatchInfo(const TLineList&) override { ++infoShown; }
    void ShowErrorBox(const std::string& text) override { boxes.push_back({TLastBox::Error, text}); }
    void ShowButtons(const TButtonStates& shown) override { buttons = shown; }
    void ShowState(const ui::TStateText&) override {}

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
    int infoShown = 0;
    int unexpectedDialogs = 0;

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
        return answer.has_value();
    }

    std::string target_;
    std::string patch_;
    std::deque<std::optional<std::string>> answers_;
};

std::string OnOff(const TButtonStates& buttons)
{
    const auto word = [](bool on) { return on ? "on" : "off"; };
    return std::string(word(buttons.choosePatch)) + " " + word(buttons.apply) + " " + word(buttons.rollBack);
}

class StepsTableTest : public testing::TestWithParam<TStepsCase> {
protected:
    void SetUp() override
    {
        test::WriteFile(dir_.File("прошивка.smg"), std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8));
        test::WriteFile(dir_.File("патч.kv"), "Firmware=CG\r\n[Patch_Code]\r\n00000002:AABB\r\n");
        test::WriteFile(dir_.File("nocode.kv"), "Author=x\r\n");
    }

    void Perform(const std::string& event)
    {
        const std::size_t boxesBefore = view_.boxes.size();
        if (event.ends_with("target") || event == "target-cancel") {
            if (event == "target-cancel")
                view_.Answer(std::nullopt);
            else
                view_.Answer(dir_.File(event == "target" ? "прошивка.smg" : "absent.smg"));
            steps_.OpenTarget();
        } else if (event.starts_with("patch")) {
            if (event == "patch")
                view_.Answer(dir_.File("патч.kv"));
            else if (event == "patch-nocode")
                view_.Answer(dir_.File("nocode.kv"));
            else if (event == "patch-missing")
                view_.Answer(dir_.File("absent.kv"));
            else
                view_.Answer(std::nullopt);
            steps_.ChoosePatch();
        } else if (event == "apply" || event == "rollback") {
            // A disabled button cannot be clicked.
            ASSERT_TRUE(event == "apply" ? steps_.Buttons().apply : steps_.Buttons().rollBack) << event;
            event == "apply" ? steps_.Apply() : steps_.RollBack();
        } else {
            FAIL() << "unknown event " << event;
        }
        // Every step ends by showing the buttons as they now are.
        EXPECT_EQ(view_.buttons, steps_.Buttons()) << event;
        lastEventBoxes_.assign(view_.boxes.begin() + std::ptrdiff_t(boxesBefore), view_.boxes.end());
    }

    test::TTempDir dir_;
    TFakeView view_;
    ui::TSteps steps_{view_, view_};
    // The boxes the last event showed.
    std::vector<TFakeView::TBox> lastEventBoxes_;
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
    EXPECT_EQ(view_.unexpectedDialogs, 0);
    EXPECT_EQ(view_.UnusedAnswers(), 0u);

    if (row.lastBox == TLastBox::None) {
        EXPECT_TRUE(lastEventBoxes_.empty());
        return;
    }
    ASSERT_FALSE(lastEventBoxes_.empty());
    EXPECT_EQ(lastEventBoxes_.back().kind, row.lastBox);
    if (row.lastBox == TLastBox::Error) {
        EXPECT_NE(lastEventBoxes_.back().text, "");
        // The error guard: an operation stopped by an error changes no button. A patch that
        // cannot be loaded is the one exception: apply stays off.
        TButtonStates expected = before;
        if (row.events.back() == "patch-missing")
            expected.apply = false;
        EXPECT_EQ(steps_.Buttons(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, StepsTableTest, testing::ValuesIn(StepsCases()),
                         [](const testing::TestParamInfo<TStepsCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(StepsTest, FailedLoadShowsNoInfoAndLeavesNoPatchToApply)
{
    test::TTempDir dir;
    test::WriteFile(dir.File("t.smg"), std::string(8, '\0'));
    test::WriteFile(dir.File("p.kv"), "[Patch_Code]\r\n00000002:AA\r\n");
    TFakeView view;
    ui::TSteps steps(view, view);
    view.Answer(dir.File("t.smg"));
    steps.OpenTarget();
    view.Answer(dir.File("p.kv"));
    steps.ChoosePatch();
    EXPECT_EQ(view.infoShown, 1);
    view.Answer(dir.File("absent.kv"));
    steps.ChoosePatch();
    EXPECT_EQ(view.infoShown, 1);
    EXPECT_FALSE(steps.Buttons().apply);
    EXPECT_EQ(view.PatchFileName(), dir.File("absent.kv"));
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
};

// Files named on the command line are taken as a drop of them, in either order; when a drop
// would not take them, the error box says what is taken and nothing is chosen.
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
    EXPECT_EQ(view.TargetFileName(), inFolder(row.target));
    EXPECT_EQ(view.PatchFileName(), inFolder(row.patch));
    EXPECT_EQ(OnOff(steps.Buttons()), row.states);
    EXPECT_EQ(view.buttons, steps.Buttons());
    EXPECT_EQ(view.infoShown, row.states == "on on off" ? 1 : 0);
    EXPECT_EQ(view.unexpectedDialogs, 0);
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
        TStartCase{"none", {}, "", "", "off off off", ""},
        TStartCase{"target", {"прошивка.smg"}, "прошивка.smg", "", "on off off", ""},
        TStartCase{"target_then_patch", {"прошивка.smg", "патч.kv"}, "прошивка.smg", "патч.kv", "on on off", ""},
        TStartCase{"patch_then_target", {"патч.kv", "FW.SMG"}, "FW.SMG", "патч.kv", "on on off", ""},
        TStartCase{"patch_alone", {"патч.kv"}, "", "", "off off off", kRefused},
        TStartCase{"two_targets", {"прошивка.smg", "FW.SMG"}, "", "", "off off off", kRefused},
        TStartCase{"another_kind", {"прошивка.smg", "notes.txt"}, "", "", "off off off", kRefused},
        TStartCase{"not_a_file", {""}, "", "", "off off off", kRefused},
        TStartCase{"three_files", {"прошивка.smg", "патч.kv", "патч.kv"}, "", "", "off off off", kRefused},
        // Taken as its dialog takes a name; loading it is what fails, with the engine's error.
        TStartCase{"missing_patch", {"прошивка.smg", "absent.kv"}, "прошивка.smg", "absent.kv", "on off off",
                   "Cannot open file"}),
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
                                         TGuardCase{"empty", 7, {""}}),
                         test::CaseName);

} // namespace
} // namespace korvel
