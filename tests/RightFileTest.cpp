// The undo data belongs to one firmware file and one patch: a re-application or a roll back
// writes only bytes whose originals are stored, and never over bytes that another file or
// another patch owns. Tried as firmware users work: several dumps, several patches, undo
// sections cut short. After each, every file is compared byte for byte.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::CountingBytes;
using test::ErrorOf;
using test::FolderNames;
using test::kFresh;
using test::kPatched;
using test::kSection;
using test::kSuccess;
using test::Mismatch;
using test::Patched;
using test::PrintTo;
using test::ReadFile;
using test::Replaced;
using test::SameVersionOtherDump;
using test::Stock;
using test::TOperation;
using test::WriteFile;

using RightFile = test::TPatchFiles;

// ---- The undo data was taken from another file ----

struct TForeignCase {
    const char* name;
    // The file the fresh patch was first applied to, which its undo data comes from.
    std::string appliedTo;
    // The file the run then meets.
    std::string target;
    TOperation operation;
    // The refusal, "{target}" and "{patch}" standing for the files' full paths; empty: the
    // run goes through and leaves the target as expected.
    std::string error;
    std::string expected = {};
};

class ForeignTarget : public RightFile, public ::testing::WithParamInterface<TForeignCase> {};

TEST_P(ForeignTarget, IsRefusedWithEveryFileUntouched)
{
    const TForeignCase& c = GetParam();
    const std::string first = dir.File("first.smg");
    Given(kFresh, c.target);
    WriteFile(first, c.appliedTo);
    ASSERT_TRUE(Run(TOperation::FirstApplication, first, patch));
    patchList = LoadPatchList(patch);
    messages.shown.clear();
    const std::string firstAfter = ReadFile(first), patchAfter = ReadFile(patch);

    const std::string error = ErrorOf([&] { Run(c.operation); });
    EXPECT_EQ(ReadFile(patch), patchAfter);
    EXPECT_EQ(ReadFile(first), firstAfter);
    if (c.error.empty()) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(messages.shown, std::vector<std::string>{kSuccess});
        EXPECT_EQ(ReadFile(target), c.expected);
        return;
    }
    EXPECT_EQ(error, Replaced(Replaced(c.error, "{target}", FullPath(target)), "{patch}", FullPath(patch)));
    EXPECT_EQ(ReadFile(target), c.target);
    EXPECT_TRUE(messages.shown.empty());
}

const std::string kOtherVersion = CountingBytes(64, 0x80);
const std::string kUnrelated(64, '\xFF');

INSTANTIATE_TEST_SUITE_P(
    Files, ForeignTarget,
    ::testing::Values(
        // The wording once in full; the other rows are held to the same words.
        TForeignCase{"AnotherVersionReapplied", Stock(), kOtherVersion, TOperation::Reapplication,
                     "The target file \"{target}\" holds another byte at offset 00000010 than the patch \"{patch}\" "
                     "writes there or its undo data restores (found 90, expected AA or 50): this is not the firmware "
                     "file the patch's undo data was taken from (another version or another dump), another patch "
                     "changed this byte since, or the patch's code lines were changed after its undo data was taken. "
                     "Choose the firmware file the patch was made for, or the copy of the patch that was applied; or "
                     "roll back the later patch first. No file was changed."},
        TForeignCase{"AnotherVersionRolledBack", Stock(), kOtherVersion, TOperation::RollBack,
                     Mismatch(0x10, 0x90, 0xAA, 0x50)},
        // Applied to the wrong file first: the right one's bytes would be stored nowhere.
        TForeignCase{"TheWrongFileFirst", kOtherVersion, Stock(), TOperation::Reapplication,
                     Mismatch(0x10, 0x50, 0xAA, 0x90)},
        TForeignCase{"AnUnrelatedFileReapplied", Stock(), kUnrelated, TOperation::Reapplication,
                     Mismatch(0x10, 0xFF, 0xAA, 0x50)},
        TForeignCase{"AnUnrelatedFileRolledBack", Stock(), kUnrelated, TOperation::RollBack,
                     Mismatch(0x10, 0xFF, 0xAA, 0x50)},
        // The undo data holds this file's bytes too, so both operations are sound.
        TForeignCase{"AnotherDumpOfTheSameVersionReapplied", Stock(), SameVersionOtherDump(),
                     TOperation::Reapplication, "",
                     Patched(Patched(SameVersionOtherDump(), 0x10, "\xAA\xBB"), 0x20, "\xCC")},
        // Partly applied: one line in, one not.
        TForeignCase{"AnotherDumpOfTheSameVersionRolledBack", Stock(),
                     Patched(SameVersionOtherDump(), 0x10, "\xAA\xBB"), TOperation::RollBack, "",
                     SameVersionOtherDump()}),
    test::CaseName);

// ---- The undo data does not cover the code lines ----

struct TUndoDataCase {
    const char* name;
    std::string patchText;
    std::string targetBytes;
    TOperation operation;
    // The refusal, "{patch}" standing for the patch file's full path; empty: the run goes
    // through and leaves expected.
    std::string error;
    std::string expected = {};
};

class IncompleteUndoData : public RightFile, public ::testing::WithParamInterface<TUndoDataCase> {};

TEST_P(IncompleteUndoData, IsRefusedWhereALineWouldBeWrittenWithoutItsOriginal)
{
    const TUndoDataCase& c = GetParam();
    Given(c.patchText, c.targetBytes);
    const std::string error = ErrorOf([&] { Run(c.operation); });
    EXPECT_EQ(ReadFile(patch), c.patchText);
    if (c.error.empty()) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(ReadFile(target), c.expected);
        return;
    }
    EXPECT_EQ(error, Replaced(c.error, "{patch}", FullPath(patch)));
    EXPECT_EQ(ReadFile(target), c.targetBytes);
    EXPECT_TRUE(messages.shown.empty());
}

const std::string kCutShort =
    "The undo section of the patch file \"{patch}\" holds no line for the code line at offset 00000020, so the "
    "bytes that line would replace would be stored nowhere: the section was cut short (by a run that stopped at a "
    "line it could not read, or by a copy made in part). Roll back, then delete the undo section (\"[Patch_Undo]\" "
    "and the lines after it) from the patch file and apply it again.";
const std::string kOneUndoLine = kFresh + "\r\n[Patch_Undo]\r\n10:5051\r\n";
const std::string kOverUnpaired =
    "The undo section of the patch file \"{patch}\" was cut short: it holds no line for a code line that writes the "
    "byte at offset 00000011, which an undo line would put back without knowing whose it is now. Restore the "
    "firmware file from a copy made before the patch was applied.";
const std::string kFirstLineIn = Patched(Stock(), 0x10, "\xAA\xBB");

INSTANTIATE_TEST_SUITE_P(
    Sections, IncompleteUndoData,
    ::testing::Values(
        // A first run stopped at a line without ":", storing one undo line; the line was then
        // taken out, so both code lines run again.
        TUndoDataCase{"StoppedAtABadLineThenMended", kOneUndoLine, kFirstLineIn, TOperation::Reapplication, kCutShort},
        TUndoDataCase{"CutShortByACopy", kOneUndoLine, Stock(), TOperation::Reapplication, kCutShort},
        TUndoDataCase{"NoUndoLineAtAll", kFresh + "\r\n[Patch_Undo]\r\n", Stock(), TOperation::Reapplication,
                      Replaced(kCutShort, "00000020", "00000010")},
        TUndoDataCase{"UndoLineOfAnotherSize", kFresh + "\r\n[Patch_Undo]\r\n10:50\r\n20:60\r\n", Stock(),
                      TOperation::Reapplication,
                      "The undo line at offset 00000010 (1 bytes) of the patch file \"{patch}\" does not match its "
                      "code line at offset 00000010 (2 bytes): the code section was changed after the patch was "
                      "applied. Use the copy of the patch that was applied."},
        TUndoDataCase{"UndoLineAtAnotherOffsetRolledBack", kFresh + "\r\n[Patch_Undo]\r\n10:5051\r\n21:61\r\n",
                      kPatched, TOperation::RollBack,
                      "The undo line at offset 00000021 (1 bytes) of the patch file \"{patch}\" does not match its "
                      "code line at offset 00000020 (1 bytes): the code section was changed after the patch was "
                      "applied. Use the copy of the patch that was applied."},
        TUndoDataCase{"UndoLineWithoutACodeLine", kFresh + kSection + "30:70\r\n", kPatched, TOperation::RollBack,
                      "The undo line at offset 00000030 of the patch file \"{patch}\" has no code line: the code "
                      "section was changed after the patch was applied. Use the copy of the patch that was applied."},
        // The second line is in, and nothing could bring its old byte back.
        TUndoDataCase{"AppliedLineWithoutUndoLineRolledBack", kOneUndoLine, kPatched, TOperation::RollBack,
                      "The code line at offset 00000020 of the patch file \"{patch}\" is applied, but the undo "
                      "section holds no line for it, so a roll back would leave it in: the section was cut short. "
                      "Restore the firmware file from a copy made before the patch was applied."},
        // What the first error's advice leads to: the roll back brings back what was written.
        TUndoDataCase{"LineNeverWrittenWithoutUndoLineRolledBack", kOneUndoLine, kFirstLineIn, TOperation::RollBack,
                      "", Stock()},
        // The undo line of 10..11 would put back 11, which the later code line, with no undo
        // line, writes last: another patch's byte there, or the later line's own, cannot be
        // told from what the undo line restores.
        TUndoDataCase{"UndoLineOverALaterLineWithoutOneAnotherPatchsByte",
                      "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n11:CC\r\n\r\n[Patch_Undo]\r\n10:5051\r\n",
                      Patched(Stock(), 0x10, "\xAA\x77"), TOperation::RollBack, kOverUnpaired},
        TUndoDataCase{"UndoLineOverALaterLineWithoutOneItsOwnByte",
                      "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n11:CC\r\n\r\n[Patch_Undo]\r\n10:5051\r\n",
                      Patched(Stock(), 0x10, "\xAA\xCC"), TOperation::RollBack, kOverUnpaired}),
    test::CaseName);

// ---- Patches stacked on one firmware file ----

// Patch A writes 10..11, patch B 11..12: they share the byte 11.
const std::string kPatchA = "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n";
const std::string kPatchB = "Firmware=X\r\n[Patch_Code]\r\n11:CCDD\r\n";

struct TStackStep {
    char patch;  // 'A' or 'B'
    TOperation operation;
    bool refused;
};

struct TStackCase {
    const char* name;
    std::vector<TStackStep> steps;
    // The target after the last step, from Stock() with these bytes at 10.
    std::string endsWith;
    std::string patchAText = kPatchA;
};

class StackedPatches : public RightFile, public ::testing::WithParamInterface<TStackCase> {};

TEST_P(StackedPatches, NeverClobberEachOther)
{
    const std::string patchA = dir.File("a.kv"), patchB = dir.File("b.kv");
    WriteFile(target, Stock());
    WriteFile(patchA, GetParam().patchAText);
    WriteFile(patchB, kPatchB);
    for (const TStackStep& step : GetParam().steps) {
        const std::string& stepPatch = step.patch == 'A' ? patchA : patchB;
        patchList = LoadPatchList(stepPatch);
        const std::string targetBefore = ReadFile(target), patchBefore = ReadFile(stepPatch);
        const std::string error = ErrorOf([&] { Run(step.operation, target, stepPatch); });
        if (step.refused) {
            EXPECT_EQ(error.rfind("The target file \"" + FullPath(target) + "\" holds another byte at offset 00000011", 0),
                      0u)
                << step.patch << " " << OperationName(step.operation) << ": " << error;
            EXPECT_EQ(ReadFile(target), targetBefore);
            EXPECT_EQ(ReadFile(stepPatch), patchBefore);
        } else {
            EXPECT_EQ(error, "(no error)") << step.patch << " " << OperationName(step.operation);
        }
    }
    EXPECT_EQ(ReadFile(target), Patched(Stock(), 0x10, GetParam().endsWith));
}

constexpr TOperation kApply = TOperation::FirstApplication;
constexpr TOperation kReapply = TOperation::Reapplication;
constexpr TOperation kRollBack = TOperation::RollBack;

INSTANTIATE_TEST_SUITE_P(
    Orders, StackedPatches,
    ::testing::Values(
        TStackCase{"RolledBackLastFirst",
                   {{'A', kApply, false}, {'B', kApply, false}, {'B', kRollBack, false}, {'A', kRollBack, false}},
                   "\x50\x51\x52"},
        // A's old byte at 11 would go over B's: refused until B is out.
        TStackCase{"RolledBackFirstFirst",
                   {{'A', kApply, false},
                    {'B', kApply, false},
                    {'A', kRollBack, true},
                    {'B', kRollBack, false},
                    {'A', kRollBack, false}},
                   "\x50\x51\x52"},
        TStackCase{"EarlierReappliedOverTheLater",
                   {{'A', kApply, false}, {'B', kApply, false}, {'A', kReapply, true}},
                   "\xAA\xCC\xDD"},
        // A's undo section comes from a copy of the file; this file never had A, but has B now.
        TStackCase{"RolledBackWhereItWasNeverApplied",
                   {{'B', kApply, false}, {'A', kRollBack, true}},
                   "\x50\xCC\xDD",
                   kPatchA + "\r\n[Patch_Undo]\r\n10:5051\r\n"},
        TStackCase{"AppliedAgainAfterTheLaterCameOut",
                   {{'A', kApply, false}, {'B', kApply, false}, {'B', kRollBack, false}, {'A', kReapply, false}},
                   "\xAA\xBB\x52"}),
    test::CaseName);

// Where nothing else changed the bytes, a file the patch was never applied to already holds
// what a roll back writes: it goes through and changes nothing.
TEST_F(RightFile, ARollBackWhereThePatchWasNeverAppliedChangesNothing)
{
    Given(kFresh + kSection, Stock());
    EXPECT_TRUE(RollBack());
    EXPECT_EQ(ReadFile(target), Stock());
}

// ---- Any name the file system takes ----

class LongPatchName : public RightFile, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LongPatchName, TakesItsUndoSection)
{
    // Names of up to 255 bytes, in two-byte letters too: the hidden new content's name must
    // stay within the same limit.
    const std::size_t bytes = GetParam();
    std::string name(bytes - 3 - 2 * 10, 'p');
    for (int i = 0; i < 10; ++i)
        name += "\xD1\x8F";
    name += ".kv";
    const std::string longPatch = dir.File(name);
    WriteFile(longPatch, kFresh);
    WriteFile(target, Stock());
    patchList = LoadPatchList(longPatch);
    EXPECT_TRUE(Run(TOperation::FirstApplication, target, longPatch));
    EXPECT_EQ(ReadFile(longPatch), kFresh + kSection);
    EXPECT_EQ(ReadFile(target), kPatched);
    EXPECT_EQ(FolderNames(dir.Path().string()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Bytes, LongPatchName, ::testing::Values(200, 236, 237, 250, 254, 255));

} // namespace
} // namespace korvel
