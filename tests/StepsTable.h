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
    // patch-nocode (a patch without a code section), patch-missing, patch-cancel, apply, rollback.
    std::vector<std::string> events;
    // btnChoosePatch, btnApply and btnRollBack after the last event, each "on" or "off".
    std::string states;
    TLastBox lastBox;
};

inline const std::vector<TStepsCase>& StepsCases()
{
    using enum TLastBox;
    static const std::vector<TStepsCase> cases = {
        {"program start", {}, "off off off", None},
        {"target dialog confirmed", {"target"}, "on off off", None},
        {"target dialog cancelled", {"target-cancel"}, "off off off", None},
        {"patch dialog confirmed", {"target", "patch"}, "on on off", None},
        {"patch dialog cancelled", {"target", "patch", "patch-cancel"}, "on off off", None},
        {"patch that cannot be loaded", {"target", "patch", "patch-missing"}, "on off off", Error},
        {"application ended with success", {"target", "patch", "apply"}, "on off on", Success},
        {"application ended with the errors message", {"target", "patch-nocode", "apply"}, "on off on", Errors},
        {"roll back ended with success", {"target", "patch", "apply", "rollback"}, "on on off", Success},
        {"roll back ended with the errors message",
         {"target", "patch-nocode", "apply", "rollback"}, "on on off", Errors},
        {"application stopped by an error", {"target", "patch", "missing-target", "apply"}, "on on off", Error},
        {"roll back stopped by an error",
         {"target", "patch", "apply", "missing-target", "rollback"}, "on off on", Error},
        {"target chosen again after an application", {"target", "patch", "apply", "target"}, "on off on", None},
        {"target dialog cancelled after an application",
         {"target", "patch", "apply", "target-cancel"}, "on off on", None},
        {"patch confirmed after an application", {"target", "patch", "apply", "patch"}, "on on on", None},
        {"patch cancelled after an application",
         {"target", "patch", "apply", "patch-cancel"}, "on off on", None},
    };
    return cases;
}

} // namespace korvel::test
