// One engine operation per process, so the benchmark can time each one and read its peak
// memory on its own. Prints the messages the operation shows, one per line, as kvpatch does;
// load prints the count of lines, and on stderr how long the load call itself took, which is
// the process's time less its start and end.
//
//   korvel-bench-op load PATCH
//   korvel-bench-op apply TARGET PATCH
//   korvel-bench-op rollback TARGET PATCH
//   korvel-bench-op status TARGET PATCH
//   korvel-bench-op create ORIGINAL MODIFIED PATCH
//
// --progress before the command has apply and rollback report their figure to a front end
// that only keeps the last one, as a window or kvpatch's line would take it: the benchmark
// weighs what following a run costs.

#include "FileAccess.h"
#include "Messages.h"
#include "PatchMaker.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "RunControl.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: korvel-bench-op [--progress] load PATCH | apply TARGET PATCH | rollback TARGET PATCH | "
                         "status TARGET PATCH | create ORIGINAL MODIFIED PATCH\n");
    return 64;
}

// Takes the figure and never asks to stop.
class TFollower final : public korvel::IRunControl {
public:
    void Progress(const korvel::TRunProgress& progress) override { last_ = progress; }
    bool StopAsked() override { return false; }

private:
    korvel::TRunProgress last_;
};

} // namespace

int main(int argc, char* argv[])
{
    TFollower follower;
    korvel::IRunControl* control = nullptr;
    if (argc > 1 && std::string_view(argv[1]) == "--progress") {
        control = &follower;
        --argc;
        ++argv;
    }
    if (argc < 3)
        return Usage();
    const std::string_view command = argv[1];
    try {
        if (command == "load" && argc == 3) {
            const auto start = std::chrono::steady_clock::now();
            const korvel::TLineList patch = korvel::LoadPatchList(argv[2]);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::printf("%zu lines\n", patch.Count());
            std::fprintf(stderr, "load call %.9f s\n", took.count());
            return 0;
        }
        if (command == "create" && argc == 5) {
            korvel::TReplacement patch(argv[4], korvel::TReplaceMode::CreateNew);
            korvel::CreatePatch(argv[2], argv[3], {}, korvel::kDefaultLineBytes, korvel::TUndoSection::Include,
                                [&](std::string_view text) { patch.Write(text); }, argv[4]);
            patch.Commit();
            return 0;
        }
        if (argc != 4)
            return Usage();
        korvel::TLineList patch = korvel::LoadPatchList(argv[3]);
        korvel::TStreamMessages messages(std::cout);
        if (command == "apply") {
            korvel::TLineList undo;
            return korvel::ApplyPatch(argv[2], patch, argv[3], undo, messages, control) ? 0 : 1;
        }
        if (command == "rollback")
            return korvel::RollBackPatch(argv[2], patch, argv[3], messages, control) ? 0 : 1;
        if (command == "status")
            return korvel::CheckPatchStatus(argv[2], patch, argv[3]).State() == korvel::TPatchState::Applied ? 0 : 3;
        return Usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
