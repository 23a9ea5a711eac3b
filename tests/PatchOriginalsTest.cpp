// A patch that knows its firmware. One that carries the bytes its lines replace (recorded when
// it was made or bound, or by its first application) is held to that firmware from its first
// use, and its file is only read; one that does not refuses to take its undo data from a file
// that holds the patch already. After each case every file is compared byte for byte.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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
using test::WriteFile;

using Originals = test::TPatchFiles;

// kFresh carrying Stock()'s bytes under its lines, as kvpatch create or bind records them.
const std::string kBound = kFresh + kSection;

// The files' full paths put in for "{target}" and "{patch}".
std::string Named(const std::string& text, const std::string& target, const std::string& patch)
{
    return Replaced(Replaced(text, "{target}", FullPath(target)), "{patch}", FullPath(patch));
}

std::string AlreadyApplied(EAlreadyAppliedError::TPurpose purpose)
{
    return EAlreadyAppliedError("{target}", "{patch}", purpose).what();
}

// ---- The first use of a patch that carries its originals ----

struct TFirstUseCase {
    const char* name;
    std::string target;
    TPatchState status;
    // The refusal ("{target}", "{patch}" for the full paths); empty: the patch goes in.
    std::string error;
};

class FirstUse : public Originals, public ::testing::WithParamInterface<TFirstUseCase> {};

TEST_P(FirstUse, IsHeldToTheFirmwareAndNeverWritesThePatchFile)
{
    const TFirstUseCase& c = GetParam();
    Given(kBound, c.target);
    EXPECT_EQ(CheckPatchStatus(target, patchList, patch).State(), c.status);

    const std::string error = ErrorOf([&] { Apply(); });
    EXPECT_EQ(ReadFile(patch), kBound);
    ExpectNoStrayFiles();
    if (c.error.empty()) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(messages.shown, std::vector<std::string>{kSuccess});
        EXPECT_EQ(ReadFile(target), Patched(Patched(c.target, 0x10, "\xAA\xBB"), 0x20, "\xCC"));
        return;
    }
    EXPECT_EQ(error, Named(c.error, target, patch));
    EXPECT_EQ(ReadFile(target), c.target);
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Dumps, FirstUse,
    ::testing::Values(
        TFirstUseCase{"TheFirmwareItWasMadeFor", Stock(), TPatchState::NotApplied, ""},
        TFirstUseCase{"AnotherDumpDifferingOutsideItsLines", SameVersionOtherDump(), TPatchState::NotApplied, ""},
        TFirstUseCase{"AnotherVersion", CountingBytes(64, 0x80), TPatchState::Differs, Mismatch(0x10, 0x90, 0xAA, 0x50)},
        // One byte inside the second byte of a line is enough.
        TFirstUseCase{"OneByteInsideALineDiffers", Patched(Stock(), 0x11, "\x07"), TPatchState::Differs,
                      Mismatch(0x11, 0x07, 0xBB, 0x51)},
        TFirstUseCase{"AnUnrelatedFile", std::string(64, '\xFF'), TPatchState::Differs,
                      Mismatch(0x10, 0xFF, 0xAA, 0x50)},
        TFirstUseCase{"AlreadyPatched", kPatched, TPatchState::Applied, ""}),
    test::CaseName);

TEST_F(Originals, OnePatchServesTwoDumps)
{
    const std::string second = dir.File("second.smg");
    Given(kBound, Stock());
    WriteFile(second, SameVersionOtherDump());
    for (const std::string& dump : {target, second}) {
        EXPECT_TRUE(ApplyPatch(dump, patchList, patch, undoList, messages)) << dump;
        EXPECT_EQ(CheckPatchStatus(dump, patchList, patch).State(), TPatchState::Applied) << dump;
    }
    for (const std::string& dump : {target, second})
        EXPECT_TRUE(RollBackPatch(dump, patchList, patch, messages)) << dump;
    EXPECT_EQ(ReadFile(target), Stock());
    EXPECT_EQ(ReadFile(second), SameVersionOtherDump());
    EXPECT_EQ(ReadFile(patch), kBound);
    EXPECT_EQ(messages.shown, std::vector<std::string>(4, kSuccess));
}

// ---- A first application of a patch without its originals ----

struct TFirstApplicationCase {
    const char* name;
    std::string patchText;
    std::string target;
    // The refusal; empty: the patch goes in, the undo section added holds these lines.
    std::string error;
    std::string undoLines = {};
};

class FirstApplication : public Originals, public ::testing::WithParamInterface<TFirstApplicationCase> {};

TEST_P(FirstApplication, TakesNoUndoDataFromAFileThatHoldsThePatch)
{
    const TFirstApplicationCase& c = GetParam();
    Given(c.patchText, c.target);
    const std::string error = ErrorOf([&] { Apply(); });
    ExpectNoStrayFiles();
    if (c.error.empty()) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(ReadFile(patch), c.patchText + "\r\n[Patch_Undo]\r\n" + c.undoLines);
        return;
    }
    EXPECT_EQ(error, Named(c.error, target, patch));
    EXPECT_EQ(ReadFile(patch), c.patchText);
    EXPECT_EQ(ReadFile(target), c.target);
    EXPECT_TRUE(messages.shown.empty());
}

const std::string kOverlapping = "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n11:CC\r\n";

INSTANTIATE_TEST_SUITE_P(
    Targets, FirstApplication,
    ::testing::Values(
        // A fresh copy of a patch, over the file it was applied to.
        TFirstApplicationCase{"EveryByteThere", kFresh, kPatched,
                              AlreadyApplied(EAlreadyAppliedError::TPurpose::Application)},
        // Judged by what the lines leave: the later line owns 11.
        TFirstApplicationCase{"OverlappingLinesThere", kOverlapping, Patched(Stock(), 0x10, "\xAA\xCC"),
                              AlreadyApplied(EAlreadyAppliedError::TPurpose::Application)},
        TFirstApplicationCase{"OneLineThereTheOtherNot", kFresh, Patched(Stock(), 0x10, "\xAA\xBB"), "",
                              "10:AABB\r\n20:60\r\n"},
        TFirstApplicationCase{"OverlappingLinesOneByteNot", kOverlapping, Patched(Stock(), 0x10, "\xAA\xBB"), "",
                              "10:AABB\r\n11:BB\r\n"},
        TFirstApplicationCase{"NothingThere", kFresh, Stock(), "", "10:5051\r\n20:60\r\n"}),
    test::CaseName);

// ---- Binding a patch to its firmware ----

struct TBindCase {
    const char* name;
    std::string patchText;
    std::string firmware;
    // The refusal; empty: the patch gains this text.
    std::string error;
    std::string added = {};
};

class Bind : public Originals, public ::testing::WithParamInterface<TBindCase> {};

TEST_P(Bind, RecordsTheOriginalsOrLeavesBothFiles)
{
    const TBindCase& c = GetParam();
    Given(c.patchText, c.firmware);
    const std::string error = ErrorOf([&] { BindPatch(target, patchList, patch); });
    EXPECT_EQ(ReadFile(target), c.firmware);
    ExpectNoStrayFiles();
    if (c.error.empty()) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(ReadFile(patch), c.patchText + c.added);
        ExpectListFollowsFile();
        return;
    }
    EXPECT_EQ(error, Named(c.error, target, patch));
    EXPECT_EQ(ReadFile(patch), c.patchText);
}

INSTANTIATE_TEST_SUITE_P(
    Firmware, Bind,
    ::testing::Values(
        TBindCase{"TheOriginal", kFresh, Stock(), "", kSection},
        TBindCase{"APatchedOne", kFresh, kPatched, AlreadyApplied(EAlreadyAppliedError::TPurpose::Binding)},
        TBindCase{"OneLineInAlready", kFresh, Patched(Stock(), 0x20, "\xCC"), "",
                  "\r\n[Patch_Undo]\r\n10:5051\r\n20:CC\r\n"},
        TBindCase{"BoundAlready", kBound, Stock(),
                  "The patch file \"{patch}\" has an undo section already, so the bytes it replaces are recorded. To "
                  "bind the patch to another firmware file, use a copy of it without its undo section "
                  "(\"[Patch_Undo]\" and the lines after it)."},
        TBindCase{"TooShort", kFresh, Stock().substr(0, 0x20),
                  "Stream read error: the line at offset 20 writes 1 byte, up to 00000021, past the end of the target "
                  "file, which is 32 bytes long (00000020)"}),
    test::CaseName);

// Every file call of a bind failed in turn: the patch file is old or whole, never in between,
// and no temporary file is left.
TEST_F(Originals, BindFailingAtAnyCallLeavesThePatchOldOrWhole)
{
    int calls = 0;
    Given(kFresh, Stock());
    TFileSeam counter([&](TFileCall, const std::string&, std::uint64_t, std::size_t size) {
        ++calls;
        return TCallVerdict{size, 0};
    });
    BindPatch(target, patchList, patch, &counter);
    const int total = calls;
    ASSERT_GT(total, 3);
    for (int failing = 1; failing <= total; ++failing) {
        SCOPED_TRACE("call " + std::to_string(failing) + " of " + std::to_string(total) + " fails");
        Given(kFresh, Stock());
        calls = 0;
        TFileSeam fault([&](TFileCall, const std::string&, std::uint64_t, std::size_t size) {
            return ++calls == failing ? TCallVerdict{0, test::kDeviceError} : TCallVerdict{size, 0};
        });
        const std::string error = ErrorOf([&] { BindPatch(target, patchList, patch, &fault); });
        const std::string after = ReadFile(patch);
        // A failure once the new content is in place (the folder's sync) leaves it whole.
        EXPECT_TRUE(after == kFresh || after == kBound) << error;
        if (error == "(no error)") {
            EXPECT_EQ(after, kBound);
        }
        EXPECT_EQ(ReadFile(target), Stock());
        ExpectNoStrayFiles();
    }
}

#ifndef _WIN32

// A team's shared patch: another user's, read-only, in a folder the user cannot write. Carrying
// its originals, it serves an ordinary user; without them, the first application must write it.
TEST_F(Originals, ReadOnlyPatchOfAnotherUserServesAnOrdinaryUser)
{
    const std::string shared = dir.File("shared");
    const std::string bound = shared + "/bound.kv", fresh = shared + "/fresh.kv";
    std::filesystem::create_directory(shared);
    WriteFile(bound, kBound);
    WriteFile(fresh, kFresh);
    WriteFile(target, Stock());
    for (const std::string& file : {bound, fresh})
        ASSERT_EQ(::chown(file.c_str(), test::kStrangerId, test::kStrangerId) | ::chmod(file.c_str(), 0444), 0);
    ASSERT_EQ(::chown(shared.c_str(), test::kStrangerId, test::kStrangerId) | ::chmod(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chown(target.c_str(), test::kUserId, test::kUserGroup), 0);

    const std::optional<std::string> result = test::AsOrdinaryUser([&] {
        test::TRecordedMessages shown;
        TLineList list = LoadPatchList(bound), undo;
        std::string text = ApplyPatch(target, list, bound, undo, shown) ? "applied" : "not applied";
        text += "|" + ReadFile(target);
        text += "|" + std::string(RollBackPatch(target, list, bound, shown) ? "rolled back" : "not rolled back");
        TLineList freshList = LoadPatchList(fresh);
        return text + "|" + ErrorOf([&] { ApplyPatch(target, freshList, fresh, undo, shown); });
    });
    if (!result)
        GTEST_SKIP() << "only root can become an ordinary user";
    EXPECT_EQ(*result, "applied|" + kPatched + "|rolled back|" + test::PatchNotWritable(FullPath(fresh)));
    EXPECT_EQ(ReadFile(target), Stock());
    EXPECT_EQ(ReadFile(bound), kBound);
    EXPECT_EQ(ReadFile(fresh), kFresh);
    EXPECT_EQ(FolderNames(shared), (std::vector<std::string>{"bound.kv", "fresh.kv"}));
}

#endif

} // namespace
} // namespace korvel
