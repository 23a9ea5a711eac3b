#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::string_literals;
using test::CountingBytes;
using test::ErrorOf;
using test::kDeviceError;
using test::kDiskFull;
using test::kErrors;
using test::kNoUndo;
using test::kSuccess;
using test::Lines;
using test::Patched;
using test::PrintTo;
using test::ReadFile;
using test::TOperation;

using PatchOps = test::TPatchFiles;

// ---- A first application ----

struct TFirstCase {
    const char* name;
    std::string patchText;
    std::string appended;
};

class FirstApplication : public PatchOps, public ::testing::WithParamInterface<TFirstCase> {};

TEST_P(FirstApplication, BacksUpAppendsThenWrites)
{
    Given(GetParam().patchText);
    messages.Watch(target);
    EXPECT_TRUE(Apply());

    const std::string expectedTarget = Patched(Patched(CountingBytes(64), 0x10, "\xDE\xAD"s), 0x20, "\xCC"s);
    EXPECT_EQ(ReadFile(target), expectedTarget);
    EXPECT_EQ(ReadFile(patch), GetParam().patchText + GetParam().appended);
    ASSERT_EQ(messages.shown, (std::vector<std::string>{kNoUndo, kSuccess}));
    // The success message comes only once every byte has reached the target. Before, the
    // target is as it was, or on Windows nobody else's to read.
#ifdef _WIN32
    EXPECT_EQ(messages.watchedWhenShown[0], std::nullopt);
#else
    EXPECT_EQ(messages.watchedWhenShown[0], CountingBytes(64));
#endif
    EXPECT_EQ(messages.watchedWhenShown[1], expectedTarget);
    EXPECT_EQ(Lines(undoList), (std::vector<std::string>{"0010:1011", "20:20"}));
    ExpectListFollowsFile();
    ExpectFilesReleased();
}

INSTANTIATE_TEST_SUITE_P(
    PatchFileEndings, FirstApplication,
    ::testing::Values(
        TFirstCase{"EndsWithCrLf", "Firmware=X\r\n[Patch_Code]\r\n0010 : de ad\r\n20:CC\r\n",
                   "\r\n[Patch_Undo]\r\n0010:1011\r\n20:20\r\n"},
        TFirstCase{"EndsWithoutLineBreak", "Firmware=X\r\n[Patch_Code]\r\n0010 : de ad\r\n20:CC",
                   "\r\n[Patch_Undo]\r\n0010:1011\r\n20:20\r\n"},
        TFirstCase{"EndsWithLoneLf", "Firmware=X\r\n[Patch_Code]\n0010:DEAD\n20:cc\n", "\r\n[Patch_Undo]\r\n0010:1011\r\n20:20\r\n"},
        TFirstCase{"EndsWithLoneCr", "Firmware=X\r\n[Patch_Code]\r0010:DEAD\r20:CC\r", "\r\n[Patch_Undo]\r\n0010:1011\r\n20:20\r\n"},
        TFirstCase{"ClosingEmptyLines", "Firmware=X\r\n[Patch_Code]\r\n0010:DEAD\r\n20:CC\r\n\r\n\r\n",
                   "\r\n[Patch_Undo]\r\n0010:1011\r\n20:20\r\n"}),
    test::CaseName);

TEST_F(PatchOps, UndoLinesKeepTheOffsetAsWrittenWithoutSpaces)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n 0 1a : de ad\r\n");
    EXPECT_TRUE(Apply());
    EXPECT_EQ(Lines(undoList), (std::vector<std::string>{"01a:1A1B"}));
}

// Each undo line here is 3 bytes longer than its patch line without its break, the most it
// can be (one digit becomes two, CR LF follows, the last patch line has no break at all): the
// undo text is sized from that bound.
TEST_F(PatchOps, UndoLinesAtTheirLongestAgainstThePatchText)
{
    Given("Firmware=X\r\n[Patch_Code]\n1:F\n2:F\r3:F");
    EXPECT_TRUE(Apply());
    EXPECT_EQ(Lines(undoList), (std::vector<std::string>{"1:01", "2:02", "3:03"}));
    EXPECT_EQ(ReadFile(patch), "Firmware=X\r\n[Patch_Code]\n1:F\n2:F\r3:F\r\n[Patch_Undo]\r\n1:01\r\n2:02\r\n3:03\r\n");
}

TEST_F(PatchOps, ReapplicationWritesAgainAndLeavesThePatchFileAlone)
{
    // As the program leaves a patch file that ended with a line break: an empty line before
    // the marker, which closes the code section instead of ending the run with an error.
    const std::string applied = "Firmware=X\r\n[Patch_Code]\r\n10:DEAD\r\n\r\n[Patch_Undo]\r\n10:1011\r\n";
    Given(applied);
    EXPECT_TRUE(Apply());
    EXPECT_EQ(ReadFile(target), Patched(CountingBytes(64), 0x10, "\xDE\xAD"s));
    EXPECT_EQ(ReadFile(patch), applied);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kSuccess}));
    EXPECT_TRUE(undoList.Empty());
}

TEST_F(PatchOps, RollBackRightAfterTheApplicationRestoresTheTarget)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n10:DEAD\r\n3E:FFFF\r\n");
    ASSERT_TRUE(Apply());
    EXPECT_TRUE(RollBack());
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kNoUndo, kSuccess, kSuccess}));
}

TEST_F(PatchOps, RollBackOfALoadedUndoSection)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n10:DEAD\r\n[Patch_Undo]\r\n10:1011\r\n\r\n", Patched(CountingBytes(64), 0x10, "\xDE\xAD"s));
    EXPECT_TRUE(RollBack());
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kSuccess}));
}

TEST_F(PatchOps, SecondApplicationInOneRunFindsItsOwnUndoSection)
{
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:DEAD\r\n";
    Given(text);
    ASSERT_TRUE(Apply());
    ASSERT_TRUE(RollBack());
    EXPECT_TRUE(Apply());
    EXPECT_EQ(ReadFile(patch), text + "\r\n[Patch_Undo]\r\n10:1011\r\n");
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kNoUndo, kSuccess, kSuccess, kSuccess}));
    ASSERT_TRUE(RollBack());
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
}

TEST_F(PatchOps, OverlappingLinesRollBackToTheOriginalBytes)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n10:AABBCC\r\n11:DD\r\n0F:EEFF\r\n");
    ASSERT_TRUE(Apply());
    // Later lines win where they overlap earlier ones.
    EXPECT_EQ(ReadFile(target), Patched(CountingBytes(64), 0x0F, "\xEE\xFF\xDD\xCC"s));
    EXPECT_EQ(Lines(undoList), (std::vector<std::string>{"10:101112", "11:11", "0F:0F10"}));
    ASSERT_TRUE(RollBack());
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
}

TEST_F(PatchOps, RunEndsAtALineWithoutColon)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n10:AA\r\nnot a patch line\r\n20:BB\r\n");
    EXPECT_FALSE(Apply());
    EXPECT_EQ(ReadFile(target), Patched(CountingBytes(64), 0x10, "\xAA"s));
    EXPECT_EQ(Lines(undoList), (std::vector<std::string>{"10:10"}));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kNoUndo, kErrors}));
    ExpectListFollowsFile();
}

TEST_F(PatchOps, EmptyLineInsideTheUndoSectionEndsTheRollBack)
{
    // Both offsets hold other bytes than their undo lines, so the target shows which were written.
    const std::string applied = Patched(Patched(CountingBytes(64), 0x10, "\xAA"s), 0x20, "\xBB"s);
    Given("Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n[Patch_Undo]\r\n10:10\r\n\r\n20:20\r\n", applied);
    EXPECT_FALSE(RollBack());
    EXPECT_EQ(ReadFile(target), Patched(CountingBytes(64), 0x20, "\xBB"s));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kErrors}));
}

TEST_F(PatchOps, ZeroByteLinePastTheEndWritesNothing)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n1000:\r\n10:AA\r\n");
    EXPECT_TRUE(Apply());
    EXPECT_EQ(ReadFile(target), Patched(CountingBytes(64), 0x10, "\xAA"s));
    EXPECT_EQ(Lines(undoList), (std::vector<std::string>{"1000:", "10:10"}));
}

// ---- A run writes only where the target does not hold its bytes yet: the target's time of
// last write tells whether it was written ----

struct TInPlaceCase {
    const char* name;
    TOperation operation;
    std::string targetBefore;
    std::string targetAfter;
    bool written;
};

class BytesInPlace : public PatchOps, public ::testing::WithParamInterface<TInPlaceCase> {};

TEST_P(BytesInPlace, AreNotWrittenAgain)
{
    const TInPlaceCase& c = GetParam();
    Given(test::kFresh + test::kSection, c.targetBefore);
    // Read back as stored: a file system may keep a time less finely than it was given.
    std::filesystem::last_write_time(target, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    const auto longAgo = std::filesystem::last_write_time(target);

    EXPECT_TRUE(Run(c.operation));
    EXPECT_EQ(ReadFile(target), c.targetAfter);
    EXPECT_EQ(std::filesystem::last_write_time(target) != longAgo, c.written);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kSuccess}));
}

INSTANTIATE_TEST_SUITE_P(
    RunsOverTheStockTarget, BytesInPlace,
    ::testing::Values(TInPlaceCase{"ApplyingAgain", TOperation::Reapplication, test::kPatched, test::kPatched, false},
                      TInPlaceCase{"ApplyingWhatIsHalfIn", TOperation::Reapplication,
                                   Patched(test::Stock(), 0x10, "\xAA\xBB"s), test::kPatched, true},
                      TInPlaceCase{"ApplyingToTheOriginal", TOperation::Reapplication, test::Stock(), test::kPatched,
                                   true},
                      TInPlaceCase{"RollingBack", TOperation::RollBack, test::kPatched, test::Stock(), true},
                      TInPlaceCase{"RollingBackWhatIsOut", TOperation::RollBack, test::Stock(), test::Stock(), false}),
    test::CaseName);

// ---- Runs that change neither file: they end at once with the errors message, or raise an
// error for a bad line before its first byte is written ----

struct TUntouchedCase {
    const char* name;
    std::string patchText;
    TOperation operation;
    // The error raised; none where the run ends with the errors message instead.
    std::string error = {};
};

class BothFilesUntouched : public PatchOps, public ::testing::WithParamInterface<TUntouchedCase> {};

TEST_P(BothFilesUntouched, AndTheRunSaysSo)
{
    const TUntouchedCase& c = GetParam();
    Given(c.patchText);
    std::optional<bool> outcome;
    EXPECT_EQ(ErrorOf([&] { outcome = Run(c.operation); }), c.error.empty() ? "(no error)" : c.error);
    EXPECT_EQ(outcome, c.error.empty() ? std::optional(false) : std::nullopt);
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    EXPECT_EQ(ReadFile(patch), c.patchText);
    // Only a run that nothing refused says that it adds undo data.
    std::vector<std::string> expected;
    if (c.error.empty() && c.operation != TOperation::RollBack && FindLine(patchList, kUndoMarker) == -1)
        expected.push_back(kNoUndo);
    if (c.error.empty())
        expected.push_back(kErrors);
    EXPECT_EQ(messages.shown, expected);
    ExpectListFollowsFile();
    ExpectFilesReleased();
}

INSTANTIATE_TEST_SUITE_P(
    NothingToWrite, BothFilesUntouched,
    ::testing::Values(
        TUntouchedCase{"NoMarkers", "Firmware=X\r\n10:AA\r\n", TOperation::FirstApplication},
        TUntouchedCase{"CodeMarkerOnFirstLine", "[Patch_Code]\r\n10:AA\r\n", TOperation::FirstApplication},
        TUntouchedCase{"NoCodeLines", "Firmware=X\r\n[Patch_Code]\r\n", TOperation::FirstApplication},
        TUntouchedCase{"OnlyEmptyLinesAfterMarker", "Firmware=X\r\n[Patch_Code]\r\n\r\n\r\n",
                       TOperation::FirstApplication},
        TUntouchedCase{"RunEndsOnItsFirstLine", "Firmware=X\r\n[Patch_Code]\r\njunk\r\n10:AA\r\n",
                       TOperation::FirstApplication},
        TUntouchedCase{"EmptyFile", "", TOperation::FirstApplication},
        TUntouchedCase{"UndoMarkerBeforeCodeMarker", "x\r\n[Patch_Undo]\r\n[Patch_Code]\r\n10:AA\r\n",
                       TOperation::Reapplication},
        TUntouchedCase{"UndoMarkerOnFirstLineCountsAsPresent", "[Patch_Undo]\r\n[Patch_Code]\r\n10:AA\r\n",
                       TOperation::Reapplication},
        TUntouchedCase{"RollBackWithoutUndoMarker", "x\r\n[Patch_Code]\r\n10:AA\r\n", TOperation::RollBack},
        TUntouchedCase{"RollBackUndoMarkerOnFirstLine", "[Patch_Undo]\r\n10:AA\r\n", TOperation::RollBack},
        TUntouchedCase{"RollBackNoUndoLines", "x\r\n[Patch_Code]\r\n10:AA\r\n[Patch_Undo]\r\n\r\n",
                       TOperation::RollBack}),
    test::CaseName);

const std::string kLines = "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n";
const std::string kUndo = "\r\n[Patch_Undo]\r\n10:10\r\n";

INSTANTIATE_TEST_SUITE_P(
    BadLine, BothFilesUntouched,
    ::testing::Values(
        TUntouchedCase{"BadBytesInTheMiddle", kLines + "11:G1\r\n12:BB\r\n", TOperation::FirstApplication,
                       "'$G1' is not a valid integer value"},
        TUntouchedCase{"BadOffsetInTheMiddle", kLines + "0x11:BB\r\n12:BB\r\n", TOperation::FirstApplication,
                       "'$0x11' is not a valid integer value"},
        TUntouchedCase{"EmptyOffset", kLines + ":BB\r\n", TOperation::FirstApplication,
                       "'$' is not a valid integer value"},
        TUntouchedCase{"OffsetTooLarge", kLines + "100000000:BB\r\n", TOperation::FirstApplication,
                       "'$100000000' is not a valid integer value"},
        TUntouchedCase{"BytesReportedBeforeOffset", kLines + "zz:G1\r\n", TOperation::FirstApplication,
                       "'$G1' is not a valid integer value"},
        TUntouchedCase{"PastTheEndInAFirstApplication", kLines + "3F:AABB\r\n", TOperation::FirstApplication,
                       "Stream read error: the line at offset 3F writes 2 bytes, up to 00000041, past the end of "
                       "the target file, which is 64 bytes long (00000040)"},
        TUntouchedCase{"PastTheEndInAReapplication", kLines + "3F:AABB" + kUndo, TOperation::Reapplication,
                       "The bytes of the line at offset 3F reach past the end of the target file"},
        TUntouchedCase{"PastTheEndInARollBack", kLines + kUndo + "4 0:00\r\n", TOperation::RollBack,
                       "The bytes of the line at offset 40 reach past the end of the target file"},
        TUntouchedCase{"NegativeOffsetInAFirstApplication", kLines + "80000000:AA\r\n", TOperation::FirstApplication,
                       "Offset 80000000 is out of range: the largest offset a patch line can name is 7FFFFFFF"},
        TUntouchedCase{"NegativeOffsetInAReapplication", kLines + "FFFFFFFF:AA" + kUndo, TOperation::Reapplication,
                       "Offset FFFFFFFF is out of range: the largest offset a patch line can name is 7FFFFFFF"},
        TUntouchedCase{"NegativeEmptyLineInARollBack", kLines + kUndo + "fffffff0:\r\n", TOperation::RollBack,
                       "Offset fffffff0 is out of range: the largest offset a patch line can name is 7FFFFFFF"},
        TUntouchedCase{"LongOffsetIsCutShortInTheMessage", kLines + std::string(70, '0') + "80000000:AA\r\n",
                       TOperation::FirstApplication,
                       "Offset " + std::string(64, '0') +
                           "\u2026 is out of range: the largest offset a patch line can name is 7FFFFFFF"},
        TUntouchedCase{"BadLineInARollBack", kLines + kUndo + "11:XY\r\n", TOperation::RollBack,
                       "'$XY' is not a valid integer value"},
        TUntouchedCase{"NulInThePatchFile", kLines + "\0junk"s, TOperation::FirstApplication,
                       "The patch file holds a NUL byte: undo data added after it could never be read back. "
                       "Remove the NUL byte and choose the patch again."}),
    test::CaseName);

// ---- The target cannot be had: nothing happens to either file ----

enum class TTargetFault { Missing, HeldByAnotherProgram, ReadOnly };

struct TTargetFaultCase {
    const char* name;
    TTargetFault fault;
    TOperation operation;
};

class TargetFault : public PatchOps, public ::testing::WithParamInterface<TTargetFaultCase> {};

TEST_P(TargetFault, StopsBeforeAnythingAndChangesNoFile)
{
    const TTargetFaultCase& c = GetParam();
    const std::string text = c.operation == TOperation::FirstApplication ? kLines : kLines + kUndo;
    Given(text);

    std::string error, reason;
    switch (c.fault) {
    case TTargetFault::Missing:
        std::filesystem::remove(test::Utf8Path(target));
        error = ErrorOf([&] { Run(c.operation); });
        reason = test::SystemReason(test::TSystemFailure::NoSuchFile);
        EXPECT_FALSE(std::filesystem::exists(test::Utf8Path(target)));
        break;
    case TTargetFault::HeldByAnotherProgram: {
        test::THeldLock otherProgram(target);
        error = ErrorOf([&] { Run(c.operation); });
        reason = test::SystemReason(test::TSystemFailure::InUse);
        break;
    }
    case TTargetFault::ReadOnly: {
        test::TReadOnlyFile readOnly(target);
        if (!readOnly.Holds())
            GTEST_SKIP() << "this system lets us write read-only files";
        error = ErrorOf([&] { Run(c.operation); });
        reason = readOnly.Reason();
        break;
    }
    }
    EXPECT_EQ(error, "Cannot open file \"" + target + "\". " + reason);
    if (c.fault != TTargetFault::Missing) {
        EXPECT_EQ(ReadFile(target), CountingBytes(64));
    }
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TargetFault,
    ::testing::Values(
        TTargetFaultCase{"MissingFirstApplication", TTargetFault::Missing, TOperation::FirstApplication},
        TTargetFaultCase{"MissingReapplication", TTargetFault::Missing, TOperation::Reapplication},
        TTargetFaultCase{"MissingRollBack", TTargetFault::Missing, TOperation::RollBack},
        TTargetFaultCase{"LockedFirstApplication", TTargetFault::HeldByAnotherProgram, TOperation::FirstApplication},
        TTargetFaultCase{"LockedReapplication", TTargetFault::HeldByAnotherProgram, TOperation::Reapplication},
        TTargetFaultCase{"LockedRollBack", TTargetFault::HeldByAnotherProgram, TOperation::RollBack},
        TTargetFaultCase{"ReadOnlyFirstApplication", TTargetFault::ReadOnly, TOperation::FirstApplication},
        TTargetFaultCase{"ReadOnlyReapplication", TTargetFault::ReadOnly, TOperation::Reapplication},
        TTargetFaultCase{"ReadOnlyRollBack", TTargetFault::ReadOnly, TOperation::RollBack}),
    test::CaseName);

// ---- The undo section cannot be stored: the target stays as it was ----

TEST_F(PatchOps, ReadOnlyPatchFile)
{
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n";
    Given(text);
    test::TReadOnlyFile readOnly(patch);
    if (!readOnly.Holds())
        GTEST_SKIP() << "this system lets us write read-only files";
    EXPECT_EQ(ErrorOf([&] { Apply(); }), test::PatchNotWritable(FullPath(patch)));
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_EQ(FindLine(patchList, kUndoMarker), -1);
}

TEST_F(PatchOps, PatchFileGoneSinceItWasLoaded)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n");
    std::filesystem::remove(patch);
    EXPECT_EQ(ErrorOf([&] { Apply(); }), test::IoError(test::TSystemFailure::NoSuchFile, "opening", FullPath(patch)));
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    EXPECT_FALSE(std::filesystem::exists(patch));
}

TEST_F(PatchOps, PatchFileHeldByAnotherProgramKeepsTheTarget)
{
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n";
    Given(text);
    {
        test::THeldLock otherProgram(patch);
#ifdef _WIN32
        // Waited for a while, then named as held: any program may keep a file open there.
        EXPECT_EQ(ErrorOf([&] { Apply(); }), EPatchInUseError(patch).what());
#else
        // Only a run of ours takes the lock, and it holds it until its own section is in.
        EXPECT_EQ(ErrorOf([&] { Apply(); }), test::IoError(test::TSystemFailure::InUse, "opening", FullPath(patch)));
#endif
    }
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_EQ(FindLine(patchList, kUndoMarker), -1);
    EXPECT_TRUE(messages.shown.empty());
}

struct TPartialCase {
    const char* name;
    std::size_t bytesStored;
    int error;
};

class UndoSectionCutShort : public PatchOps, public ::testing::WithParamInterface<TPartialCase> {};

TEST_P(UndoSectionCutShort, IsRemovedAgainAndTheTargetIsUntouched)
{
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n11:BB\r\n12:CC\r\n";
    Given(text);
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        return call == TFileCall::Write && test::IsNewContentOf(path, patch)
                   ? TCallVerdict{GetParam().bytesStored, GetParam().error}
                   : TCallVerdict{size, 0};
    });
    EXPECT_EQ(ErrorOf([&] { Apply(&seam); }),
              test::IoError(GetParam().error, "storing the new content of", FullPath(patch)));
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    EXPECT_EQ(FindLine(patchList, kUndoMarker), -1);
    ExpectFilesReleased();

    // Once there is room again, the application goes through with the original bytes.
    EXPECT_TRUE(Apply());
    EXPECT_EQ(ReadFile(patch), text + "\r\n[Patch_Undo]\r\n10:10\r\n11:11\r\n12:12\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UndoSectionCutShort,
    ::testing::Values(TPartialCase{"DiskFullBeforeAnything", 0, kDiskFull},
                      TPartialCase{"DiskFullAfterTheMarker", 17, kDiskFull},
#ifndef _WIN32
                      TPartialCase{"FileSizeLimitMidLine", 20, EFBIG},
#endif
                      TPartialCase{"DeviceError", 5, kDeviceError}),
    test::CaseName);

// ---- The target's writes fail: the undo data is already safe ----

TEST_F(PatchOps, TargetWriteFailingMidwayIsPutBack)
{
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n30:BBCC\r\n";
    Given(text);
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        // Of each write, one byte lands, then the disk is full.
        return call == TFileCall::Write && path == target ? TCallVerdict{1, kDiskFull} : TCallVerdict{size, 0};
    });
    EXPECT_EQ(ErrorOf([&] { Apply(&seam); }), test::IoError(kDiskFull, "writing", FullPath(target)));
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kNoUndo}));
    EXPECT_EQ(ReadFile(patch), text + "\r\n[Patch_Undo]\r\n10:10\r\n30:3031\r\n");
    // The byte that landed went back, one byte at a time.
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
    ExpectListFollowsFile();
    ExpectFilesReleased();

    EXPECT_TRUE(Apply());
    EXPECT_TRUE(RollBack());
    EXPECT_EQ(ReadFile(target), CountingBytes(64));
}

TEST_F(PatchOps, FailedRollBackWriteIsNeverReportedAsSuccess)
{
    Given("Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n[Patch_Undo]\r\n10:10\r\n");
    TFileSeam seam([](TFileCall call, const std::string&, std::uint64_t, std::size_t size) {
        return call == TFileCall::Write ? TCallVerdict{0, kDeviceError} : TCallVerdict{size, 0};
    });
    EXPECT_EQ(ErrorOf([&] { RollBack(&seam); }), test::IoError(kDeviceError, "writing", FullPath(target)));
    EXPECT_TRUE(messages.shown.empty());
}

// ---- Large targets and many lines: the batched passes against a plain model ----

// Lines that overlap are walked apart from lines that do not (whose stretches need no list),
// so both kinds are run against the model.
class LargeTargetModel : public PatchOps, public ::testing::WithParamInterface<bool> {};

TEST_P(LargeTargetModel, ManyLinesMatchAPlainModel)
{
    // Sizes chosen so lines cross the stretches the target is passed through, cluster,
    // overlap (or not) and stand alone, and so many lines that they are sorted by radix (from
    // 4,096); the model applies each line in order, one at a time.
    const bool overlapping = GetParam();
    const std::size_t size = 11u << 20;
    std::mt19937 random(7);
    std::string original(size, '\0');
    for (auto& byte : original)
        byte = static_cast<char>(random());
    std::string patchText = "Firmware=X\r\n[Patch_Code]\r\n";
    std::string expected = original;
    std::vector<bool> taken(size);
    auto addLine = [&](std::size_t offset, std::size_t length) {
        std::string bytes(length, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        char offsetText[16];
        std::snprintf(offsetText, sizeof offsetText, "%zX", offset);
        patchText += offsetText + ":"s + test::Hex(bytes) + "\r\n";
        expected.replace(offset, length, bytes);
        std::fill_n(taken.begin() + static_cast<std::ptrdiff_t>(offset), length, true);
    };
    // Without overlaps, a line is only added where no byte of it is taken yet.
    auto addFreeLine = [&](std::size_t offset, std::size_t length) {
        if (overlapping || std::none_of(taken.begin() + static_cast<std::ptrdiff_t>(offset),
                                        taken.begin() + static_cast<std::ptrdiff_t>(offset + length),
                                        [](bool b) { return b; }))
            addLine(offset, length);
    };
    addLine(4u << 20, 5u << 20);              // crosses two stretch edges
    addFreeLine((4u << 20) + 100, 8);         // inside the long line, later: wins
    addLine(size - 3, 3);                     // the very end
    addLine(0, 1);                            // the very start
    addLine((9u << 20) + 5, 2);               // just after the long line, in its last stretch
    for (int i = 0; i < 6000; ++i)            // dense and sparse
        addFreeLine(random() % (size - 64), 1 + random() % 40);
    for (int i = 0; i < 200; ++i)             // adjacent runs
        addFreeLine((2u << 20) + 4 * static_cast<std::size_t>(i), 4);
    Given(patchText, original);

    ASSERT_TRUE(Apply());
    EXPECT_TRUE(ReadFile(target) == expected);
    ASSERT_TRUE(RollBack());
    EXPECT_TRUE(ReadFile(target) == original);
    // A re-application writes the same bytes again.
    patchList = LoadPatchList(patch);
    ASSERT_TRUE(Apply());
    EXPECT_TRUE(ReadFile(target) == expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, LargeTargetModel, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Overlapping" : "NotOverlapping"; });

} // namespace
} // namespace korvel
