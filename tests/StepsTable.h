#pragma once

// The tables of the main window's toolkit-free logic: the button states that events leave,
// what the state label says, what a drop takes and where the windows go. Shared by the test of
// the steps (on Linux and under Wine) and the tests of each front end's window.

#include "FormDesign.h"
#include "Placement.h"

#include <string>
#include <vector>

namespace korvel::test {

// Which box, if any, the last event ended with. ErrorsAndWhy: the errors message, then the error
// box saying why the run ended so.
enum class TLastBox { None, Success, Errors, Error, ErrorsAndWhy };

struct TStepsCase {
    std::string name;
    // target, target-cancel, missing-target (a confirmed target that does not exist), patch,
    // patch-nocode (a patch without a code section), patch-missing, patch-other (a patch that
    // writes other bytes, never applied), patch-cancel, apply, rollback; target-changed
    // (another program changed the target, and the window came back to the front) and
    // undo-lines (another program put back every byte the patch replaced: a roll back in a
    // shell); start-patch (the patch named alone on the command line as the program starts: a
    // double-click on it). Each event's work has ended before the next; a last event ending in
    // "-running" is looked at while its work is under way.
    std::vector<std::string> events;
    // btnOpenCG, btnChoosePatch, btnApply and btnRollBack after the last event, each "on" or
    // "off".
    std::string states;
    TLastBox lastBox;
    // What the state label says, where it matters.
    std::string label = {};
    // The button the last event handed the keyboard focus to, so that Enter takes the next
    // step; empty when it handed it none (the focus stays where it was).
    std::string focus = {};
};

inline const std::vector<TStepsCase>& StepsCases()
{
    using enum TLastBox;
    static const std::vector<TStepsCase> cases = {
        {"program start", {}, "on off off off", None},
        {"target dialog confirmed", {"target"}, "on on off off", None, "", "btnChoosePatch"},
        // A patch opened alone is chosen and shown, with no box; the firmware is asked for next.
        {"patch opened alone", {"start-patch"}, "on off off off", None, "", "btnOpenCG"},
        {"target chosen for a patch opened alone", {"start-patch", "target"}, "on on on off", None, "", "btnApply"},
        {"patch opened alone, then applied", {"start-patch", "target", "apply"}, "on on off on", Success, "",
         "btnRollBack"},
        // After a cancel or an error the focus stays on the button pressed, so Enter tries again.
        {"target dialog cancelled", {"target-cancel"}, "on off off off", None, "", "btnOpenCG"},
        {"patch dialog confirmed", {"target", "patch"}, "on on on off", None, "", "btnApply"},
        {"patch dialog cancelled", {"target", "patch", "patch-cancel"}, "on on off off", None, "",
         "btnChoosePatch"},
        {"patch that cannot be loaded", {"target", "patch", "patch-missing"}, "on on off off", Error, "",
         "btnChoosePatch"},
        {"application ended with success", {"target", "patch", "apply"}, "on on off on", Success, "", "btnRollBack"},
        {"application ended with the errors message", {"target", "patch-nocode", "apply"}, "on on off on", ErrorsAndWhy, "",
         "btnRollBack"},
        {"roll back ended with success", {"target", "patch", "apply", "rollback"}, "on on on off", Success, "",
         "btnApply"},
        {"roll back ended with the errors message",
         {"target", "patch-nocode", "apply", "rollback"}, "on on on off", ErrorsAndWhy, "", "btnApply"},
        {"application stopped by an error", {"target", "patch", "missing-target", "apply"}, "on on on off", Error, "",
         "btnApply"},
        {"roll back stopped by an error",
         {"target", "patch", "apply", "missing-target", "rollback"}, "on on off on", Error, "", "btnRollBack"},
        // With both operations on, the one refused keeps the focus: Enter must not run the other.
        {"application refused with roll back on",
         {"target", "patch", "apply", "patch", "missing-target", "apply"}, "on on on on", Error, "", "btnApply"},
        {"roll back refused with apply on",
         {"target", "patch", "apply", "patch", "missing-target", "rollback"}, "on on on on", Error, "",
         "btnRollBack"},
        {"target chosen again after an application", {"target", "patch", "apply", "target"}, "on on off on", None,
         "", "btnChoosePatch"},
        {"target dialog cancelled after an application",
         {"target", "patch", "apply", "target-cancel"}, "on on off on", None, "", "btnOpenCG"},
        {"patch confirmed after an application", {"target", "patch", "apply", "patch"}, "on on on on", None, "",
         "btnApply"},
        {"patch cancelled after an application",
         {"target", "patch", "apply", "patch-cancel"}, "on on off on", None, "", "btnChoosePatch"},
        // While a step runs no button can start another; a read of the state holds none back.
        {"while the patch loads", {"target", "patch-running"}, "off off off off", None, "загрузка…"},
        {"while an application runs", {"target", "patch", "apply-running"}, "off off off off", None, "применение…"},
        {"while a roll back runs", {"target", "patch", "apply", "rollback-running"}, "off off off off", None, "откат…"},
        {"while the state is read", {"target", "patch", "target-changed-running"}, "on on on off", None, "проверка…"},
        {"target changed behind the window's back", {"target", "patch", "apply", "target-changed"}, "on on off on",
         None, "не совпадает"},
        // The buttons follow what the state read found where a file changed outside the window.
        {"rolled back outside the window", {"target", "patch", "apply", "undo-lines"}, "on on on off", None,
         "не применён"},
        {"patch never applied chosen after an application", {"target", "patch", "apply", "patch-other"},
         "on on on off", None, "не применён", "btnApply"},
        {"patch that cannot be loaded after an application", {"target", "patch", "apply", "patch-missing"},
         "on on off off", Error, "", "btnChoosePatch"},
    };
    return cases;
}

// The files the step, label and drop tables work on, by name in one folder: the target of 16
// bytes 00 01 02 .. 0F, the patch for it of two code lines (00000002:AABB, 0000000A:CC) with a
// Windows-1251 header whose author is "Иван Петров", another patch for it, and a patch without
// a code section. Events
// as in the step table, and: undo-second-line (another program puts the second line's old byte
// back), overwrite-first-line (it writes FF at the first line's offset) and cut-target-short (it
// cuts the target after 8 bytes); each comes with the window back in front.
inline constexpr char kLabelTarget[] = "прошивка.smg";
inline constexpr char kLabelPatch[] = "патч.kv";
inline constexpr char kLabelNoCode[] = "nocode.kv";
// A patch of the same target that writes other bytes (00000005:EE).
inline constexpr char kLabelOtherPatch[] = "другой.kv";
inline constexpr char kLabelOtherPatchText[] = "Firmware=CG-7\r\n[Patch_Code]\r\n00000005:EE\r\n";

struct TStateLabelCase {
    std::string name;
    std::vector<std::string> events;
    std::string text;
    // "missing": the open error of the missing target, without its closing ".".
    std::string toolTip;
};

inline const std::vector<TStateLabelCase>& StateLabelCases()
{
    static const std::string title = "Korvel Patcher";
    static const std::string noneApplied = "Строк кода: 2\nне применены: 2";
    static const std::string allApplied = "Строк кода: 2\nприменены: 2";
    static const std::vector<TStateLabelCase> cases = {
        {"program start", {}, title, ""},
        {"target chosen", {"target"}, title, ""},
        {"patch chosen", {"target", "patch"}, "не применён", noneApplied},
        {"applied", {"target", "patch", "apply"}, "применён", allApplied},
        {"rolled back", {"target", "patch", "apply", "rollback"}, "не применён", noneApplied},
        {"applied again", {"target", "patch", "apply", "rollback", "apply"}, "применён", allApplied},
        {"patch dialog cancelled after an application", {"target", "patch", "apply", "patch-cancel"}, "применён",
         allApplied},
        {"another program undid one line", {"target", "patch", "apply", "undo-second-line"}, "частично",
         "Строк кода: 2\nприменены: 1\nне применены: 1"},
        {"another program overwrote a patched byte", {"target", "patch", "apply", "overwrite-first-line"},
         "не совпадает", "Строк кода: 2\nприменены: 1\nне совпадают: 1"},
        {"another program cut the target short", {"target", "patch", "apply", "cut-target-short"}, "не совпадает",
         "Строк кода: 2\nприменены: 1\nне совпадают: 1"},
        {"patch that cannot be loaded", {"target", "patch", "patch-missing"}, title, ""},
        {"patch without code lines", {"target", "patch-nocode"}, "?",
         "The patch has no code lines to compare with the target"},
        {"target that cannot be opened", {"target", "patch", "missing-target"}, "?", "missing"},
    };
    return cases;
}

// A drop on the main window. Dropped are file names in the folder of the label table's files,
// beside FW.SMG (a target), fix.fpa (the patch again), notes.txt and a folder folder.smg; or
// addresses with a scheme; no names at all stands for a dropped text.
struct TDropCase {
    std::string name;
    std::vector<std::string> before;
    std::vector<std::string> dropped;
    bool taken;
    std::string states;
    // The dialogs' files afterwards, by name in the folder; empty for none.
    std::string targetFile;
    std::string patchFile;
    int patchFilter;
};

inline const std::vector<TDropCase>& DropCases()
{
    static const std::string target = kLabelTarget;
    static const std::string patch = kLabelPatch;
    static const std::vector<TDropCase> cases = {
        {"target", {}, {target}, true, "on on off off", target, "", 1},
        {"target named in capitals", {}, {"FW.SMG"}, true, "on on off off", "FW.SMG", "", 1},
        {"patch before a target", {}, {patch}, false, "on off off off", "", "", 1},
        {"patch after a target", {"target"}, {patch}, true, "on on on off", target, patch, 1},
        {"FPA patch after a target", {"target"}, {"fix.fpa"}, true, "on on on off", target, "fix.fpa", 2},
        {"patch and target at once", {}, {patch, "FW.SMG"}, true, "on on on off", "FW.SMG", patch, 1},
        // Not in the new target: nothing there to roll back.
        {"target and patch after an application", {"target", "patch", "apply"}, {"FW.SMG", "fix.fpa"}, true,
         "on on on off", "FW.SMG", "fix.fpa", 2},
        {"two targets", {}, {target, "FW.SMG"}, false, "on off off off", "", "", 1},
        {"two patches", {"target"}, {patch, "fix.fpa"}, false, "on on off off", target, "", 1},
        {"another kind of file", {"target"}, {"notes.txt"}, false, "on on off off", target, "", 1},
        {"target with another kind of file", {}, {"FW.SMG", "notes.txt"}, false, "on off off off", "", "", 1},
        {"folder named like a target", {}, {"folder.smg"}, false, "on off off off", "", "", 1},
        {"web address", {}, {"https://example.com/fw.smg"}, false, "on off off off", "", "", 1},
        {"text", {}, {}, false, "on off off off", "", "", 1},
    };
    return cases;
}

// Where the two windows go. Both as a window manager frames them: 3 px borders at the sides and
// a 26 px title bar above, its border included; the main window's buttons from its frame's top
// left corner.
inline constexpr int kSideBorder = 3, kTitleBar = 26;
inline constexpr int kMainFrameWidth = ui::design::kMainClientWidth + 2 * kSideBorder;
inline constexpr int kMainFrameHeight = ui::design::kMainClientHeight + kTitleBar;
inline constexpr int kInfoFrameWidth = ui::design::kInfoClientWidth + 2 * kSideBorder;
inline constexpr int kInfoFrameHeight = ui::design::kInfoClientHeight + kTitleBar;
inline constexpr ui::TRect kButtonsInFrame{kSideBorder + ui::design::kButtons.front().place.left,
                                           kTitleBar + ui::design::kButtons.front().place.top,
                                           ui::design::kButtons.front().place.width,
                                           ui::design::kButtons.back().place.Bottom() -
                                               ui::design::kButtons.front().place.top};
// The places below were worked out for these frames.
static_assert(kMainFrameWidth == 103 && kMainFrameHeight == 192 && kInfoFrameWidth == 334 && kInfoFrameHeight == 167);
static_assert(kButtonsInFrame == ui::TRect{11, 34, 81, 118});

struct TPlacementCase {
    std::string name;
    // The screens' free areas in the desktop's coordinates, which are the screens' pixels
    // divided by the scale factor.
    std::vector<ui::TRect> areas;
    ui::TPoint main;
    ui::TPoint info;
    // Whether the information window can keep clear of the main window's buttons there.
    bool buttonsClear = true;
};

inline const std::vector<TPlacementCase>& PlacementCases()
{
    static const std::vector<TPlacementCase> cases = {
        {"1920x1080 at 1x, task bar below", {{0, 0, 1920, 1040}}, {549, 350}, {660, 350}},
        {"1280x1024 at 1x", {{0, 0, 1280, 1024}}, {549, 350}, {660, 350}},
        {"task bar on the left at 1x", {{48, 0, 1872, 1080}}, {549, 350}, {660, 350}},
        // Too low by 22 px; the information window's close button is off the right edge.
        {"1920x1080 at 2x, task bar below", {{0, 0, 960, 520}}, {549, 328}, {207, 328}},
        {"1280x1024 at 2x", {{0, 0, 640, 512}}, {537, 320}, {195, 320}},
        {"1366x768 at 2x, panel above", {{0, 14, 683, 370}}, {549, 192}, {207, 192}},
        {"800x600 at 1.5x", {{0, 0, 533, 400}}, {430, 208}, {88, 208}},
        // The usual place is on no screen at all.
        {"1024x768 at 2x", {{0, 0, 512, 384}}, {409, 192}, {67, 192}},
        // No room on any side, and every place inside covers the buttons: the least move wins.
        {"640x480 at 2x", {{0, 0, 320, 240}}, {217, 48}, {0, 48}, false},
        // Each usual place is wholly on one of the two screens.
        {"second screen starts right of the main window", {{0, 0, 660, 768}, {660, 0, 1920, 1080}}, {549, 350},
         {660, 350}},
        // Usual place across two screens, room to the left on the first.
        {"800x600 beside a larger screen", {{0, 0, 800, 600}, {800, 0, 1920, 1080}}, {549, 350}, {207, 350}},
        // The main window is mostly on the second screen, so it is moved into that one.
        {"second screen left of the first at 2x", {{-960, 0, 960, 540}, {0, 0, 600, 500}}, {497, 308},
         {155, 308}},
        {"wide and low", {{0, 0, 700, 300}}, {549, 108}, {207, 108}},
        // No room beside the main window, but room below it that leaves its buttons free.
        {"narrow and tall", {{0, 0, 400, 900}}, {297, 350}, {66, 550}},
    };
    return cases;
}

} // namespace korvel::test
