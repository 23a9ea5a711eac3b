// What Windows itself enforces and reports: the share modes each operation opens its files
// with, held against by another open of the file (the system enforces them within one process
// as between two).

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

using test::ErrorOf;
using test::kFresh;
using test::kSection;
using test::PrintTo;
using test::ReadFile;
using test::Stock;
using test::THold;
using test::TOperation;

using UndoSafety = test::TPatchFiles;


// ---- Share modes: another open holds the target or the patch file ----

enum class THeld { Target, Patch };
enum class TStep { LoadPatch, Status, FirstApplication, Reapplication, RollBack };

struct TShareCase {
    const char* name;
    THeld held;
    THold hold;
    TStep step;
    // "" for success, "in use" for "Cannot open file" of the held file with the system's
    // reason, otherwise the error's text.
    std::string outcome;
};

class ShareMode : public UndoSafety, public ::testing::WithParamInterface<TShareCase> {};

TEST_P(ShareMode, DecidesWhoMayOpenTheFile)
{
    const TShareCase& c = GetParam();
    GivenFor(c.step == TStep::FirstApplication ? TOperation::FirstApplication
             : c.step == TStep::RollBack       ? TOperation::RollBack
                                               : TOperation::Reapplication);
    const std::string targetBefore = ReadFile(target), patchBefore = ReadFile(patch);
    const std::string heldPath = c.held == THeld::Target ? target : patch;
    std::string error;
    {
        const test::THeldLock other(heldPath, c.hold);
        error = ErrorOf([&] {
            switch (c.step) {
            case TStep::LoadPatch: LoadPatchList(patch); break;
            // Not applied, as the files are given: what counts is that it can look.
            case TStep::Status: Run(TOperation::Status); break;
            case TStep::FirstApplication: EXPECT_TRUE(Run(TOperation::FirstApplication)); break;
            case TStep::Reapplication: EXPECT_TRUE(Run(TOperation::Reapplication)); break;
            case TStep::RollBack: EXPECT_TRUE(Run(TOperation::RollBack)); break;
            }
        });
    }
    const std::string inUse = "Cannot open file \"" + heldPath + "\". " + test::SystemReason(test::TSystemFailure::InUse);
    EXPECT_EQ(error, c.outcome.empty() ? "(no error)" : c.outcome == "in use" ? inUse : c.outcome);
    if (!c.outcome.empty()) {
        EXPECT_EQ(ReadFile(target), targetBefore);
        EXPECT_EQ(ReadFile(patch), patchBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ShareMode,
    ::testing::Values(
        // Nobody else may open the target: reading it is refused too.
        TShareCase{"TargetUnshared_LoadPatch", THeld::Target, THold::Exclusive, TStep::LoadPatch, ""},
        TShareCase{"TargetUnshared_Status", THeld::Target, THold::Exclusive, TStep::Status, "in use"},
        TShareCase{"TargetUnshared_FirstApplication", THeld::Target, THold::Exclusive, TStep::FirstApplication, "in use"},
        TShareCase{"TargetUnshared_Reapplication", THeld::Target, THold::Exclusive, TStep::Reapplication, "in use"},
        TShareCase{"TargetUnshared_RollBack", THeld::Target, THold::Exclusive, TStep::RollBack, "in use"},
        // Another reader of the target: it may be read alongside, never written.
        TShareCase{"TargetRead_Status", THeld::Target, THold::Shared, TStep::Status, ""},
        TShareCase{"TargetRead_FirstApplication", THeld::Target, THold::Shared, TStep::FirstApplication, "in use"},
        TShareCase{"TargetRead_Reapplication", THeld::Target, THold::Shared, TStep::Reapplication, "in use"},
        TShareCase{"TargetRead_RollBack", THeld::Target, THold::Shared, TStep::RollBack, "in use"},
        // Nobody else may open the patch file. The status reads only the list already loaded.
        TShareCase{"PatchUnshared_LoadPatch", THeld::Patch, THold::Exclusive, TStep::LoadPatch, "in use"},
        TShareCase{"PatchUnshared_Status", THeld::Patch, THold::Exclusive, TStep::Status, ""},
        TShareCase{"PatchUnshared_FirstApplication", THeld::Patch, THold::Exclusive, TStep::FirstApplication, "I/O error 32"},
        TShareCase{"PatchUnshared_Reapplication", THeld::Patch, THold::Exclusive, TStep::Reapplication, "in use"},
        TShareCase{"PatchUnshared_RollBack", THeld::Patch, THold::Exclusive, TStep::RollBack, "in use"},
        // Another reader of the patch file: everything reads alongside it, but the undo
        // section is not added under a reader that lets nobody write.
        TShareCase{"PatchRead_LoadPatch", THeld::Patch, THold::Shared, TStep::LoadPatch, ""},
        TShareCase{"PatchRead_Status", THeld::Patch, THold::Shared, TStep::Status, ""},
        TShareCase{"PatchRead_FirstApplication", THeld::Patch, THold::Shared, TStep::FirstApplication, "I/O error 32"},
        TShareCase{"PatchRead_Reapplication", THeld::Patch, THold::Shared, TStep::Reapplication, ""},
        TShareCase{"PatchRead_RollBack", THeld::Patch, THold::Shared, TStep::RollBack, ""}),
    test::CaseName);

// While an operation holds its files, they are nobody else's to write, and the target is
// nobody else's to read either.
TEST_F(UndoSafety, FilesInUseAreHeldWithTheirShareModes)
{
    Given(kFresh, Stock());
    std::string targetOpen, patchWrite;
    SetFileCallInterceptor([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call == TFileCall::Rename && path == patch) {
            targetOpen = ErrorOf([&] { TFile other(target, TOpenMode::ReadShared); });
            patchWrite = ErrorOf([&] { TFile other(patch, TOpenMode::ReadWriteExclusive); });
        }
        return TCallVerdict{size, 0};
    });
    EXPECT_TRUE(Run(TOperation::FirstApplication));
    const std::string inUse = test::SystemReason(test::TSystemFailure::InUse);
    EXPECT_EQ(targetOpen, "Cannot open file \"" + target + "\". " + inUse);
    EXPECT_EQ(patchWrite, "Cannot open file \"" + patch + "\". " + inUse);
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
}

} // namespace
} // namespace korvel
