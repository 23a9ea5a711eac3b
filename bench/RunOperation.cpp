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

#include "FileAccess.h"
#include "Messages.h"
#include "PatchMaker.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: korvel-bench-op load PATCH | apply TARGET PATCH | rollback TARGET PATCH | "
                         "status TARGET PATCH | create ORIGINAL MODIFIED PATCH\n");
    return 64;
}

} // namespace

int main(int argc, char* argv[])
{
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
            return korvel::ApplyPatch(argv[2], patch, argv[3], undo, messages) ? 0 : 1;
        }
        if (command == "rollback")
            return korvel::RollBackPatch(argv[2], patch, argv[3], messages) ? 0 : 1;
        if (command == "status")
            return korvel::CheckPatchStatus(argv[2], patch, argv[3]).State() == korvel::TPatchState::Applied ? 0 : 3;
        return Usage();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}
