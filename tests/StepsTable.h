#pragma once

// The button-state table of the main window as events and the states they leave, shared by the
// test of the toolkit-free steps and the tests of each front end's window.

#include <string>
#include <vector>

namespace korvel::test {

// Which box, if any, the last event ended with.
enum class TLastBox { None, Success, Errors, Error };

struct TStepsCase {
    std::string name;
    // target, target-cancel, missing-target (a confirmed target that does not exist), patch,
    // patch-nocode (a patch without a code section), patch-missing, patch-cancel, apply,
    // rollback, and target-changed (another program changed the target, and the window came
    // back to the front). Each event's work has ended before the next; a last event ending in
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
        {"target dialog cancelled", {"target-cancel"}, "on off off off", None},
        {"patch dialog confirmed", {"target", "patch"}, "on on on off", None, "", "btnApply"},
        {"patch dialog cancelled", {"target", "patch", "patch-cancel"}, "on on off off", None},
        {"patch that cannot be loaded", {"target", "patch", "patch-missing"}, "on on off off", Error},
        {"application ended with success", {"target", "patch", "apply"}, "on on off on", Success, "", "btnRollBack"},
        {"application ended with the errors message", {"target", "patch-nocode", "apply"}, "on on off on", Errors, "",
         "btnRollBack"},
        {"roll back ended with success", {"target", "patch", "apply", "rollback"}, "on on on off", Success, "",
         "btnApply"},
        {"roll back ended with the errors message",
         {"target", "patch-nocode", "apply", "rollback"}, "on on on off", Errors, "", "btnApply"},
        {"application stopped by an error", {"target", "patch", "missing-target", "apply"}, "on on on off", Error},
        {"roll back stopped by an error",
         {"target", "patch", "apply", "missing-target", "rollback"}, "on on off on", Error},
        {"target chosen again after an application", {"target", "patch", "apply", "target"}, "on on off on", None,
         "", "btnChoosePatch"},
        {"target dialog cancelled after an application",
         {"target", "patch", "apply", "target-cancel"}, "on on off on", None},
        {"patch confirmed after an application", {"target", "patch", "apply", "patch"}, "on on on on", None, "",
         "btnApply"},
        {"patch cancelled after an application",
         {"target", "patch", "apply", "patch-cancel"}, "on on off on", None},
        // While a step runs no button can start another; a read of the state holds none back.
        {"while the patch loads", {"target", "patch-running"}, "off off off off", None, "загрузка…"},
        {"while an application runs", {"target", "patch", "apply-running"}, "off off off off", None, "применение…"},
        {"while a roll back runs", {"target", "patch", "apply", "rollback-running"}, "off off off off", None, "откат…"},
        {"while the state is read", {"target", "patch", "target-changed-running"}, "on on on off", None, "проверка…"},
        {"target changed behind the window's back", {"target", "patch", "apply", "target-changed"}, "on on off on",
         None, "не совпадает"},
    };
    return cases;
}

} // namespace korvel::test
