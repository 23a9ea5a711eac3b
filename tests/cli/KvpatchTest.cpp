/*
 * Runs the kvpatch program in temporary folders and checks its standard output, its error text,
 * its exit code and the bytes of the files it leaves. Most cases are rows of a table: a struct
 * holds the input files, the arguments and the expected results, a parameterized test writes the
 * files, starts the program and compares, and an INSTANTIATE_TEST_SUITE_P block supplies the rows.
 * The shared strings at the top are built from one another, so a change to the header or to the
 * stock bytes moves the line numbers, offsets and hex values spelled out in the rows below.
 * Expected texts carry placeholders for the folder's path, as the rows are built before a folder
 * exists. The plain tests near the end run several commands in turn on the same files, and there
 * the order of the steps matters.
 */
#include "RunProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace korvel {
namespace {

using namespace std::string_literals;
using test::Patched;
using test::Replaced;
using test::PrintTo;
using test::ReadFile;
using test::RunProgram;
using test::TProgramRun;
using test::TTempDir;
using test::WriteFile;

// dir's full path with a separator, as kvpatch names the files in it.
std::string FolderText(const TTempDir& dir)
{
    // canonical() resolves symbolic links and relative parts, so the text matches the full path in
    // kvpatch's messages even where the temporary folder is reached through a link. Joining with
    // an empty path appends the separator. The folder must exist, or canonical() throws.
    return (std::filesystem::canonical(dir.Path()) / "").string();
}

// Printed when a patch without an undo section is applied and one is added to it. This and the
// next two messages are compared in Russian whatever the locale is; the language tests further
// down hold kvpatch to that.
const std::string kNoUndoData = "Нет данных для отката. Добавляю.\n";
// Ends an operation that went through, with exit code 0. With several patches, or in a dry run,
// the patch's name and a colon come before it.
const std::string kSuccess = "Операция завершена успешно!\n";
// Goes to standard output with exit code 1, while the reason goes to standard error. Errors that
// refuse the whole run leave standard output empty and give 2 instead.
const std::string kErrors = "Возникли ошибки!\n";

// The bytes 00..0F: a firmware as it comes from its maker.
const std::string kStock = test::CountingBytes(16);

// The inner call writes DE AD at offset 2 and the outer one BE EF at offset 8, which gives 00 01
// DE AD 04 05 06 07 BE EF 0A 0B 0C 0D 0E 0F. Both calls replace bytes in place, so the length
// stays 16.
const std::string kPatched = Patched(Patched(kStock, 2, "\xDE\xAD"), 8, "\xBE\xEF");

// "Иван" in Windows-1251.
const std::string kHeader = "Firmware=CG-1\r\nauthor=\xC8\xE2\xE0\xED\r\nVersion=1.2\r\nDescription=Speed=fast\r\n";
const std::string kCode = kHeader + "[Patch_Code]\r\n";
// The second line is written loosely, with blanks around the colon, a blank between the bytes and
// small letters, so the cases that apply it also prove that such a line is read. The undo line
// recorded for it comes out in the plain form, 0008:0809.
const std::string kFreshPatch = kCode + "0002:DEAD\r\n0008 : be ef\r\n";
// kFreshPatch as a first application leaves it.
const std::string kAppliedPatch = kFreshPatch + "\r\n[Patch_Undo]\r\n0002:0203\r\n0008:0809\r\n";

// Follows the problem line in each usage error of apply. The language test cuts the first seven
// characters, "usage: ", and puts the Russian word in their place, so this text must keep that
// beginning.
const std::string kApplyForm = "usage: kvpatch apply [--dry-run] [--progress | -q] [-o NEW [--force]]\n"
                               "                     TARGET PATCH...\n";

// Shown when no known command was given, since kvpatch then cannot tell which single form to
// print. A mistake made after a known command is answered with that command's form alone. A new
// command or option has to be added here as well as in the form of its command.
const std::string kAllForms = "usage: kvpatch info PATCH\n"
                              "       kvpatch apply [--dry-run] [--progress | -q] [-o NEW [--force]]\n"
                              "                     TARGET PATCH...\n"
                              "       kvpatch rollback [--dry-run] [--progress | -q] TARGET PATCH...\n"
                              "       kvpatch status [--verbose] TARGET PATCH...\n"
                              "       kvpatch create ORIGINAL MODIFIED [-o PATCH [--force]] [--line-bytes N]\n"
                              "                      [--no-undo] [--firmware TEXT] [--author TEXT]\n"
                              "                      [--version TEXT] [--description TEXT]\n"
                              "       kvpatch bind FIRMWARE PATCH\n"
                              "       kvpatch --help | --version\n";

// What info prints of kHeader.
const std::string kInfoHeader = "Firmware:     CG-1\nAuthor:       Иван\nVersion:      1.2\nDescription:  Speed=fast\n";

// One run of kvpatch in a fresh folder holding the target t.smg and the patch p.kv.
struct TInvocation {
    // Handed to test::CaseName with the rest of the row. gtest wants test names that are unique
    // within one instantiation and made of letters, digits and underscores, so names here are
    // single words.
    const char* name;
    // Raw bytes, not text: they are written to the target before the run, and compared with it
    // afterwards when targetAfter is empty. A row whose arguments name another file still gets
    // this one, which shows that it was left alone.
    std::string target;
    std::string patch;
    // The arguments after the program's name, each passed as one item. File names in them are
    // relative, because the program is started with the temporary folder as its working folder.
    std::vector<std::string> args;
    std::string out;
    // "{dir}/" stands for the folder's full path and a separator, "{no such file}" for the
    // system's words for a missing file.
    std::string err;
    // The codes the rows expect: 0 for success or applied, 1 for a run that ended with the error
    // message, 2 for a raised error, 3, 4 and 5 for status (not applied, partly applied, differs)
    // and 64 for a usage mistake.
    int exitCode;
    // The files afterwards; none means unchanged.
    std::optional<std::string> targetAfter = std::nullopt;
    // Set in the rows where an undo section is added to the patch, by apply or by bind. Left
    // empty, the row demands that the patch file keeps each byte it had.
    std::optional<std::string> patchAfter = std::nullopt;
    // Changed by one row, which needs a target whose name begins with a dash to prove that "--"
    // ends the options.
    const char* targetName = "t.smg";
};

// Needs no set-up of its own: each row builds its folder inside the test body. Info, Apply,
// RollBack, Bind, Status and Usage are all instantiated on this one fixture, so they share the
// same checks.
class Kvpatch : public ::testing::TestWithParam<TInvocation> {};

// One body serves all single-patch commands. It uses EXPECT and not ASSERT, so one failing row
// reports the output, the error text, the exit code and both files together, which shows whether a
// wrong message came with a wrong write.
TEST_P(Kvpatch, PrintsExitsAndLeavesTheFiles)
{
    // The row belongs to gtest and outlives the body, so a reference is enough. Nothing here may
    // change it.
    const TInvocation& c = GetParam();
    TTempDir dir;
    // The full path is for this test's own reading and writing. The program gets the short name
    // from the row's arguments and finds the same file through its working folder.
    const std::string target = dir.File(c.targetName);
    const std::string patch = dir.File("p.kv");
    WriteFile(target, c.target);
    WriteFile(patch, c.patch);

    // Both files must be closed on disk by now, as the program reads them as a separate process.
    // Passing the folder as the working folder is what lets the rows say "p.kv" and not a path
    // that changes from run to run.
    const TProgramRun run = RunProgram(KVPATCH_PATH, c.args, dir.Path().string());

    EXPECT_EQ(run.out, c.out);
    // The inner call puts in the folder's path and the outer one the system's wording for a
    // missing file, which differs between platforms. A row without placeholders passes through as
    // it is. The patch's name before a line number, as in "p.kv:7", is not replaced, because
    // kvpatch prints it as it was typed.
    EXPECT_EQ(run.err, Replaced(Replaced(c.err, "{dir}/", FolderText(dir)),
                                "{no such file}", test::SystemReason(test::TSystemFailure::NoSuchFile)));
    EXPECT_EQ(run.exitCode, c.exitCode);
    // value_or turns an empty optional into "as before". So each row checks both files, also the
    // rows for commands that only read and the rows that fail, where a half-done write would show.
    EXPECT_EQ(ReadFile(target), c.targetAfter.value_or(c.target));
    // For a first application of kFreshPatch this is kAppliedPatch: an empty line, the undo
    // marker, then 0002:0203 and 0008:0809, the bytes the target held before the write.
    EXPECT_EQ(ReadFile(patch), c.patchAfter.value_or(c.patch));
}

// ---- info ----

INSTANTIATE_TEST_SUITE_P(
    Info, Kvpatch,
    ::testing::Values(
        TInvocation{"FreshPatch", kStock, kFreshPatch, {"info", "p.kv"},
                    kInfoHeader +
                    "Code lines:   2\n"
                    "Undo section: no\n"
                    "Undo lines:   0\n",
                    "", 0},
        TInvocation{"AppliedPatch", kStock, kAppliedPatch, {"info", "p.kv"},
                    kInfoHeader +
                    "Code lines:   2\n"
                    "Undo section: yes\n"
                    "Undo lines:   2\n",
                    "", 0},
        // No operation would write a byte of a file without a code section.
        TInvocation{"NoHeaderNoSections", kStock, "just text\r\n", {"info", "p.kv"}, "",
                    "kvpatch: p.kv: This is no patch file: it has no \"[Patch_Code]\" line\n", 2},
        TInvocation{"AFirmwareFile", kStock, "CG-1\0\x01\x02[Patch_Code]\r\n0:00"s, {"info", "p.kv"}, "",
                    "kvpatch: p.kv: This is no patch file: it has no \"[Patch_Code]\" line, and its text ends at a "
                    "NUL byte, as a firmware file's does\n",
                    2},
#ifndef _WIN32
        // A device with no end: read up to its first NUL, which ends a patch's text.
        TInvocation{"EndlessDevice", kStock, kFreshPatch, {"info", "/dev/zero"}, "",
                    "kvpatch: /dev/zero: This is no patch file: it has no \"[Patch_Code]\" line, and its text ends at a "
                    "NUL byte, as a firmware file's does\n",
                    2},
#endif
        TInvocation{"CodeMarkerOnTheFirstLine", kStock, "[Patch_Code]\r\n0002:DEAD\r\n", {"info", "p.kv"}, "",
                    "kvpatch: p.kv: The \"[Patch_Code]\" line is the first line of the file, where it starts no code "
                    "section: the header lines come before it\n",
                    2},
        // The lines an operation takes, as it takes them; a patch line it never reaches is named.
        TInvocation{"EmptyLineEndsTheCode", kStock, kCode + "0002:DEAD\r\n\r\n0008:BEEF\r\nnote\r\n", {"info", "p.kv"},
                    kInfoHeader +
                    "Code lines:   1\n"
                    "Undo section: no\n"
                    "Undo lines:   0\n",
                    "kvpatch: p.kv:8: warning: This line reads as a patch line, but the run over its section ends "
                    "before it, at line 7 (an empty line), so no operation reads it\n",
                    0},
        TInvocation{"TextAfterTheCodeIsNoWarning", kStock, kCode + "0002:DEAD\r\n\r\nSee: the manual\r\n",
                    {"info", "p.kv"},
                    kInfoHeader +
                    "Code lines:   1\n"
                    "Undo section: no\n"
                    "Undo lines:   0\n",
                    "", 0},
        TInvocation{"EmptyUndoSection", kStock, kFreshPatch + "[Patch_Undo]\r\n\r\n", {"info", "p.kv"},
                    kInfoHeader +
                    "Code lines:   2\n"
                    "Undo section: yes\n"
                    "Undo lines:   0\n",
                    "", 0},
        TInvocation{"MissingPatch", kStock, kFreshPatch, {"info", "missing.kv"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.kv\". {no such file}\n", 2}),
    test::CaseName);

// ---- apply and rollback ----

INSTANTIATE_TEST_SUITE_P(
    Apply, Kvpatch,
    ::testing::Values(
        TInvocation{"FirstApplicationAddsTheUndoSection", kStock, kFreshPatch, {"apply", "t.smg", "p.kv"},
                    kNoUndoData + kSuccess, "", 0, kPatched, kAppliedPatch},
        TInvocation{"ReApplicationLeavesThePatch", kStock, kAppliedPatch, {"apply", "t.smg", "p.kv"}, kSuccess, "", 0,
                    kPatched},
        TInvocation{"LineWithoutColonEndsTheRun", kStock, kCode + "0002:DEAD\r\nbroken\r\n0008:BEEF\r\n",
                    {"apply", "t.smg", "p.kv"}, kNoUndoData + kErrors,
                    "kvpatch: p.kv:7: This line has no \":\" between an offset and bytes, so the run ends here\n"
                    "kvpatch: Line 8 after it reads as a patch line, but no run reaches it: it was not written.\n",
                    1, Patched(kStock, 2, "\xDE\xAD"),
                    kCode + "0002:DEAD\r\nbroken\r\n0008:BEEF\r\n\r\n[Patch_Undo]\r\n0002:0203\r\n"},
        TInvocation{"NoCodeMarker", kStock, "Firmware=CG-1\r\n", {"apply", "t.smg", "p.kv"}, kNoUndoData + kErrors,
                    "kvpatch: p.kv: The patch has no code lines to write\n", 1},
        TInvocation{"BadBytePair", kStock, kCode + "0002:G1\r\n", {"apply", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv:6: '$G1' is not a valid integer value\n", 2},
        TInvocation{"LinePastTheEnd", kStock, kCode + "0002:DEAD\r\n000F:AABB\r\n", {"apply", "t.smg", "p.kv"},
                    "",
                    "kvpatch: p.kv:7: Stream read error: the line at offset 000F writes 2 bytes, up to 00000011, past "
                    "the end of the target file, which is 16 bytes long (00000010)\n",
                    2},
        // Its bytes are not the ones the patch replaced: undo data taken from it would undo nothing.
        TInvocation{"FirstApplicationToAPatchedFile", kPatched, kFreshPatch, {"apply", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv: The firmware file \"{dir}/t.smg\" already holds every byte the patch \"{dir}/p.kv\" "
                    "writes, so the bytes the patch replaced are not in it: undo data taken from it now would undo "
                    "nothing. To undo the patch, roll it back with the copy of the patch file that was used to apply "
                    "it; to apply it, choose the original firmware file. No file was changed.\n",
                    2},
        // A line that writes what is there already is no sign of a patched file while others change bytes.
        TInvocation{"FirstApplicationWithALineAlreadyIn", Patched(kStock, 2, "\xDE\xAD"), kFreshPatch,
                    {"apply", "t.smg", "p.kv"}, kNoUndoData + kSuccess, "", 0, kPatched,
                    kFreshPatch + "\r\n[Patch_Undo]\r\n0002:DEAD\r\n0008:0809\r\n"},
        // A patch that carries its originals: held to its firmware, its file never written.
        TInvocation{"PatchWithItsOriginalsFirstUse", kStock, kAppliedPatch, {"apply", "t.smg", "p.kv"}, kSuccess, "",
                    0, kPatched},
        TInvocation{"PatchWithItsOriginalsOnAnotherFirmware", Patched(kStock, 8, "\x77"), kAppliedPatch,
                    {"apply", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv:7: The target file \"{dir}/t.smg\" holds another byte at offset 00000008 than the "
                    "patch \"{dir}/p.kv\" writes there or its undo data restores (found 77, expected BE or 08): this is "
                    "not the firmware file the patch's undo data was taken from (another version or another dump), "
                    "another patch changed this byte since, or the patch's code lines were changed after its undo "
                    "data was taken. Choose the firmware file the patch was made for, or the copy of the patch that "
                    "was applied; or roll back the later patch first. No file was changed.\n",
                    2},
        // Bytes outside the patch's lines may differ: another dump of the same version.
        TInvocation{"PatchWithItsOriginalsOnAnotherDump", Patched(kStock, 12, "\x77"), kAppliedPatch,
                    {"apply", "t.smg", "p.kv"}, kSuccess, "", 0, Patched(kPatched, 12, "\x77")},
        TInvocation{"MissingTarget", kStock, kFreshPatch, {"apply", "missing.smg", "p.kv"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.smg\". {no such file}\n", 2},
        TInvocation{"MissingPatch", kStock, kFreshPatch, {"apply", "t.smg", "missing.kv"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.kv\". {no such file}\n", 2}),
    test::CaseName);

// The undo lines are what is written: on kPatched, 0203 goes back to offset 2 and 0809 to offset
// 8, which gives kStock. The patch file keeps its undo section, as patchAfter is left empty. A
// patch with nothing to write back ends with the error message and code 1, while a missing file
// raises an error and gives 2.
INSTANTIATE_TEST_SUITE_P(
    RollBack, Kvpatch,
    ::testing::Values(
        TInvocation{"WritesTheOldBytesBack", kPatched, kAppliedPatch, {"rollback", "t.smg", "p.kv"}, kSuccess, "", 0,
                    kStock},
        TInvocation{"NoUndoSection", kPatched, kFreshPatch, {"rollback", "t.smg", "p.kv"}, kErrors,
                    "kvpatch: p.kv: The patch has no undo lines: it holds no bytes to write back\n", 1},
        TInvocation{"MissingTarget", kPatched, kAppliedPatch, {"rollback", "missing.smg", "p.kv"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.smg\". {no such file}\n", 2}),
    test::CaseName);

// ---- bind: the firmware is only read ----

INSTANTIATE_TEST_SUITE_P(
    Bind, Kvpatch,
    ::testing::Values(
        TInvocation{"RecordsTheOriginals", kStock, kFreshPatch, {"bind", "t.smg", "p.kv"},
                    "p.kv: 2 undo lines recorded from t.smg\n", "", 0, std::nullopt, kAppliedPatch},
        TInvocation{"PatchWithoutALineBreakAtItsEnd", kStock, kCode + "0002:DEAD", {"bind", "t.smg", "p.kv"},
                    "p.kv: 1 undo line recorded from t.smg\n", "", 0, std::nullopt,
                    kCode + "0002:DEAD\r\n[Patch_Undo]\r\n0002:0203\r\n"},
        TInvocation{"PatchWithAnUndoSection", kStock, kAppliedPatch, {"bind", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv: The patch file \"{dir}/p.kv\" has an undo section already, so the bytes it "
                    "replaces are recorded. To bind the patch to another firmware file, use a copy of it without its "
                    "undo section (\"[Patch_Undo]\" and the lines after it).\n",
                    2},
        TInvocation{"PatchedFirmware", kPatched, kFreshPatch, {"bind", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv: The firmware file \"{dir}/t.smg\" already holds every byte the patch \"{dir}/p.kv\" "
                    "writes, so the bytes the patch replaces are not in it. Bind the patch to the firmware file as "
                    "it was before the patch was applied. No file was changed.\n",
                    2},
        TInvocation{"LinePastTheEnd", kStock, kCode + "0002:DEAD\r\n000F:AABB\r\n", {"bind", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv:7: Stream read error: the line at offset 000F writes 2 bytes, up to 00000011, past "
                    "the end of the target file, which is 16 bytes long (00000010)\n",
                    2},
        TInvocation{"RunStopsEarly", kStock, kCode + "0002:DEAD\r\n\r\n0008:BEEF\r\n", {"bind", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv:7: This line has no \":\" between an offset and bytes, so the run ends here\n"
                    "kvpatch: Line 8 after it reads as a patch line, but no run reaches it: it was not written.\n",
                    2},
        TInvocation{"NoPatch", kStock, "just text\r\n", {"bind", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv: This is no patch file: it has no \"[Patch_Code]\" line\n", 2},
        TInvocation{"NoBytesToRecord", kStock, kCode + "0002:\r\n", {"bind", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv: The code lines of the patch write no byte, so there is nothing to record\n", 2},
        TInvocation{"SameFileTwice", kStock, kFreshPatch, {"bind", "p.kv", "p.kv"}, "",
                    "kvpatch: p.kv: The target file \"{dir}/p.kv\" and the patch file \"{dir}/p.kv\" are the same file. "
                    "Choose the firmware file as the target.\n",
                    2},
        TInvocation{"MissingFirmware", kStock, kFreshPatch, {"bind", "missing.smg", "p.kv"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.smg\". {no such file}\n", 2},
        TInvocation{"PatchFromStandardInput", kStock, kFreshPatch, {"bind", "t.smg", "-"}, "",
                    "kvpatch: a patch read from standard input ('-') is for info and status only: bind works on the "
                    "patch file itself\nusage: kvpatch bind FIRMWARE PATCH\n",
                    64}),
    test::CaseName);

// ---- status: every case also proves that status changes neither file ----

const std::string kOverlapCode = kCode + "0002:DEADBEEF\r\n0004:1122\r\n0004:3344\r\n";
// What a first application of kOverlapCode records: every backup is read before any write.
const std::string kOverlapPatch = kOverlapCode + "\r\n[Patch_Undo]\r\n0002:02030405\r\n0004:0405\r\n0004:0405\r\n";

// A line is applied when the target holds its new bytes, not applied when it holds the old ones,
// and differs when it holds neither. Overlaps, traced with kOverlapPatch on DE AD 33 44 at offset
// 2: the first line covers offsets 2 to 5 but is judged on 2 and 3 only, so it is applied; the
// second is wholly covered by the third, so it has no byte left to judge and reads "unchanged";
// the third finds 33 44 and is applied. An unchanged line does not count towards the summary.
INSTANTIATE_TEST_SUITE_P(
    Status, Kvpatch,
    ::testing::Values(
        TInvocation{"Applied", kPatched, kAppliedPatch, {"status", "--verbose", "t.smg", "p.kv"},
                    "applied\n"
                    "00000002  applied\n"
                    "00000008  applied\n",
                    "", 0},
        TInvocation{"NotApplied", kStock, kAppliedPatch, {"status", "--verbose", "t.smg", "p.kv"},
                    "not applied\n"
                    "00000002  not applied\n"
                    "00000008  not applied\n",
                    "", 3},
        TInvocation{"PartlyApplied", Patched(kStock, 2, "\xDE\xAD"), kAppliedPatch, {"status", "--verbose", "t.smg", "p.kv"},
                    "partly applied\n"
                    "00000002  applied\n"
                    "00000008  not applied\n",
                    "", 4},
        TInvocation{"DiffersWhenNeitherNewNorOldBytes", Patched(kPatched, 2, "\x99\x98"), kAppliedPatch,
                    {"status", "--verbose", "t.smg", "p.kv"},
                    "differs\n"
                    "00000002  differs  expected DEAD or 0203, found 9998\n"
                    "00000008  applied\n",
                    "", 5},
        TInvocation{"WithoutVerboseOnlyTheSummary", Patched(kPatched, 2, "\x99\x98"), kAppliedPatch,
                    {"status", "t.smg", "p.kv"}, "differs\n", "", 5},
        TInvocation{"LinePartlyPastTheEnd", kStock, kCode + "0002:DEAD\r\n000E:AABBCC\r\n",
                    {"status", "--verbose", "t.smg", "p.kv"},
                    "differs\n"
                    "00000002  not applied\n"
                    "0000000E  differs  expected AABBCC, found 0E0F (past the end of the file)\n",
                    "", 5},
        TInvocation{"LineWhollyPastTheEnd", kPatched, kFreshPatch + "0020:AA\r\n",
                    {"status", "--verbose", "t.smg", "p.kv"},
                    "differs\n"
                    "00000002  applied\n"
                    "00000008  applied\n"
                    "00000020  differs  expected AA, found nothing (past the end of the file)\n",
                    "", 5},
        // With nothing to compare against, other bytes cannot be told from the original ones.
        TInvocation{"FreshPatchOnOtherBytes", Patched(kStock, 2, "\x99\x98"), kFreshPatch, {"status", "t.smg", "p.kv"},
                    "not applied\n", "", 3},
        TInvocation{"FreshPatchOnPatchedTarget", kPatched, kFreshPatch, {"status", "t.smg", "p.kv"}, "applied\n", "", 0},
        TInvocation{"ZeroByteLineMatches", kPatched, kFreshPatch + "0004:\r\n", {"status", "--verbose", "t.smg", "p.kv"},
                    "applied\n"
                    "00000002  applied\n"
                    "00000008  applied\n"
                    "00000004  unchanged\n",
                    "", 0},
        // A line that puts back the bytes already there must not make a rolled-back patch look partly applied.
        TInvocation{"LineWithItsOwnOldBytes", kStock,
                    kCode + "0002:0203\r\n0008:BEEF\r\n\r\n[Patch_Undo]\r\n0002:0203\r\n0008:0809\r\n",
                    {"status", "--verbose", "t.smg", "p.kv"},
                    "not applied\n"
                    "00000002  unchanged\n"
                    "00000008  not applied\n",
                    "", 3},
        // Overlapping lines: each byte is judged by the last line that writes it.
        TInvocation{"OverlappingLinesApplied", Patched(kStock, 2, "\xDE\xAD\x33\x44"), kOverlapPatch,
                    {"status", "--verbose", "t.smg", "p.kv"},
                    "applied\n"
                    "00000002  applied\n"
                    "00000004  unchanged\n"
                    "00000004  applied\n",
                    "", 0},
        TInvocation{"OverlappingLinesNotApplied", kStock, kOverlapPatch, {"status", "t.smg", "p.kv"}, "not applied\n",
                    "", 3},
        // Undo data for another offset is no undo data for this line.
        TInvocation{"UndoLineForAnotherOffset", Patched(kStock, 2, "\x99\x98"),
                    kFreshPatch + "\r\n[Patch_Undo]\r\n0003:0304\r\n0008:0809\r\n", {"status", "--verbose", "t.smg", "p.kv"},
                    "not applied\n"
                    "00000002  not applied\n"
                    "00000008  not applied\n",
                    "", 3},
        TInvocation{"VerboseBetweenTheFiles", kPatched, kAppliedPatch, {"status", "t.smg", "--verbose", "p.kv"},
                    "applied\n00000002  applied\n00000008  applied\n", "", 0},
        TInvocation{"VerboseAtTheEnd", kPatched, kAppliedPatch, {"status", "t.smg", "p.kv", "--verbose"},
                    "applied\n00000002  applied\n00000008  applied\n", "", 0},
        TInvocation{"VerboseShortened", kPatched, kAppliedPatch, {"status", "--verb", "t.smg", "p.kv"},
                    "applied\n00000002  applied\n00000008  applied\n", "", 0},
        TInvocation{"DoubleDashEndsOptions", kPatched, kAppliedPatch, {"status", "--", "-t.smg", "p.kv"}, "applied\n",
                    "", 0, std::nullopt, std::nullopt, "-t.smg"},
        TInvocation{"PatchLineAfterTheRunWarned", kPatched, kCode + "0002:DEAD\r\n\r\n0008:BEEF\r\n",
                    {"status", "t.smg", "p.kv"}, "applied\n",
                    "kvpatch: p.kv:8: warning: This line reads as a patch line, but the run over its section ends "
                    "before it, at line 7 (an empty line), so no operation reads it\n",
                    0},
        TInvocation{"PatchWithItsOriginalsOnAnotherFirmware", Patched(kStock, 8, "\x77"), kAppliedPatch,
                    {"status", "--verbose", "t.smg", "p.kv"},
                    "differs\n"
                    "00000002  not applied\n"
                    "00000008  differs  expected BEEF or 0809, found 7709\n",
                    "", 5},
        TInvocation{"NoCodeLines", kStock, kCode + "\r\n", {"status", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv: The patch has no code lines to compare with the target\n", 2},
        TInvocation{"BadOffset", kStock, kCode + "0x2:DEAD\r\n", {"status", "t.smg", "p.kv"}, "",
                    "kvpatch: p.kv:6: '$0x2' is not a valid integer value\n", 2},
        TInvocation{"MissingTarget", kStock, kAppliedPatch, {"status", "missing.smg", "p.kv"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.smg\". {no such file}\n", 2}),
    test::CaseName);

// ---- several patches: every file checked byte for byte ----

// Patches for kStock, each with its first code line on line 6. a and b write apart; c writes
// a byte of a; bad has a bad line; odd holds undo data from another firmware.
const std::string kA = kCode + "0002:DEAD\r\n";
// The patch as its first application to kStock leaves it: offset 2 held 02 03. Rows use it both as
// an input that is bound to its firmware and as the expected text of a.kv afterwards.
const std::string kAApplied = kA + "\r\n[Patch_Undo]\r\n0002:0203\r\n";
// Writes offsets 8 and 9, clear of the two bytes at 2 and 3 that kA writes. Both together turn
// kStock into kPatched, so rows with the two patches can reuse that value.
const std::string kB = kCode + "0008:BEEF\r\n";
// kStock holds 08 09 at offset 8, so those are the bytes recorded. Sets mix this with the fresh
// form to have one patch that needs an undo section and one that does not.
const std::string kBApplied = kB + "\r\n[Patch_Undo]\r\n0008:0809\r\n";
// Writes offsets 3 and 4. kA writes 2 and 3, so the two share offset 3 and no other, which is the
// offset the overlap messages name.
const std::string kC = kCode + "0003:1122\r\n";
const std::string kBad = kCode + "000A:11\r\n000C:GG\r\n";
// Its undo data says offset 4 held 99 99, but kStock has 04 05 there, and its code bytes 55 66 are
// not there either. So the target matches neither state. It writes clear of kA, so that an overlap
// cannot be the reason for refusing the pair.
const std::string kOdd = kCode + "0004:5566\r\n\r\n[Patch_Undo]\r\n0004:9999\r\n";
const std::string kNoColon = kCode + "000A:11\r\nbroken\r\n";
// The state with a.kv applied and b.kv not, which a set's status reports as 4. It is also a target
// on which applying a.kv again changes nothing.
const std::string kWithA = Patched(kStock, 2, "\xDE\xAD");

// Writes the target t.smg and the patches into dir; their names.
std::vector<std::string> WriteTargetAndPatches(const TTempDir& dir, const std::string& target,
                                               const std::vector<std::pair<std::string, std::string>>& patches)
{
    // The target's name is fixed, because Set and CopyArgs put "t.smg" on the command line
    // themselves.
    WriteFile(dir.File("t.smg"), target);
    // Collects the names in the order of writing, not of the alphabet. The callers sort the list
    // before they compare it with the folder's contents, after adding the names of files they make
    // themselves.
    std::vector<std::string> names = {"t.smg"};
    for (const auto& [name, text] : patches) {
        WriteFile(dir.File(name), text);
        names.push_back(name);
    }
    // The list is what the folder should hold after a run that adds no file. A temporary file left
    // behind by kvpatch makes the comparison fail.
    return names;
}

// One run of kvpatch in a fresh folder holding the target t.smg and the patches given. Every
// file is compared afterwards, and nothing else may be left in the folder.
struct TSetCase {
    // Unique within its instantiation. The same name may come back in another one, as "AllFresh"
    // does under Status and Apply, since the instantiation's prefix is part of the full test name.
    const char* name;
    std::string target;
    // Pairs of file name and text. The order here is the order of writing and says nothing of the
    // command line, which args gives. The first pair has one special part: it is the file that
    // gets the second name when linked is set.
    std::vector<std::pair<std::string, std::string>> patches;
    // Mostly built with Set, which adds the command and the target. The order of the patches in it
    // counts: status prints its rows in that order, and rollback works through them from the last
    // to the first.
    std::vector<std::string> args;
    // Each line carries the name of its patch, as typed, so the text also fixes the order in which
    // the patches were handled. Empty for a refused set: no patch may report success before all of
    // them are checked.
    std::string out;
    // "{dir}/" stands for the folder's full path and a separator.
    std::string err;
    // For status over a set: 0 when all are applied, 3 when none is, 4 when some are and 5 as soon
    // as one differs. A refused set gives 2.
    int exitCode;
    // Empty in each row that is refused and in each dry run, which turns the comparison into a
    // proof that the target was not touched.
    std::optional<std::string> targetAfter = std::nullopt;
    // The patches that change, and their text afterwards.
    std::vector<std::pair<std::string, std::string>> patchesAfter = {};
    // The first patch is given a second name, t2.kv (a hard link), before the run.
    bool linked = false;
};

// Apart from the Kvpatch fixture because a set has any number of patch files, some of which change
// while others must not, and because the folder's listing is checked as well.
class KvpatchSet : public ::testing::TestWithParam<TSetCase> {};

// Proves that a set is handled whole or not at all. For a refused row, targetAfter and
// patchesAfter are empty, so a single byte written by the patches that came before the bad one
// makes the test fail.
TEST_P(KvpatchSet, PrintsExitsAndLeavesEveryFile)
{
    const TSetCase& c = GetParam();
    TTempDir dir;
    std::vector<std::string> names = WriteTargetAndPatches(dir, c.target, c.patches);
    if (c.linked) {
        // Both names now lead to one file with a link count of 2. It has to happen before the run,
        // as it is the link count that makes kvpatch refuse to write the file anew. The new name
        // joins the list, for it must still be there afterwards.
        std::filesystem::create_hard_link(dir.File(c.patches[0].first), dir.File("t2.kv"));
        names.push_back("t2.kv");
    }
    // The comparison at the end is between vectors and so depends on the order. Sorting here
    // covers rows that write b.kv before a.kv and the added t2.kv.
    std::sort(names.begin(), names.end());

    const TProgramRun run = RunProgram(KVPATCH_PATH, c.args, dir.Path().string());

    EXPECT_EQ(run.out, c.out);
    // The set rows need just the folder's path filled in; none of them expects the system's own
    // words for a missing file.
    EXPECT_EQ(run.err, Replaced(c.err, "{dir}/", FolderText(dir)));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(ReadFile(dir.File("t.smg")), c.targetAfter.value_or(c.target));
    for (const auto& [name, text] : c.patches) {
        // Starts from the text the patch had and is replaced when patchesAfter names the file. In
        // the Apply row "OneAppliedAlready", a.kv is not named and must keep its text, while b.kv
        // is named and must have gained its undo section. A name in patchesAfter has to be spelled
        // as in patches to take effect.
        std::string expected = text;
        for (const auto& [changed, after] : c.patchesAfter)
            if (changed == name)
                expected = after;
        // The name is added to the failure text, since the loop runs over several files and the
        // values alone would not tell which one is wrong.
        EXPECT_EQ(ReadFile(dir.File(name)), expected) << name;
    }
    // Catches what the byte comparisons cannot: files that should not exist at all, such as a
    // temporary copy that was not removed after a refusal.
    EXPECT_EQ(test::FolderNames(dir.Path().string()), names);
}

// Puts the command and the target in front of the given list, so Set("status", {"--verbose",
// "a.kv"}) gives status t.smg --verbose a.kv. Options therefore stand after the target, and one
// dry-run row has its option at the very end; kvpatch must accept them in both places. The list is
// taken by value and changed in place.
std::vector<std::string> Set(const char* command, std::vector<std::string> patches)
{
    patches.insert(patches.begin(), {command, "t.smg"});
    return patches;
}

// a.kv covers offsets 2 and 3 and c.kv covers 3 and 4, so 3 is the first byte both write. Apply,
// rollback, the dry run and the copy all expect this same text, so a change of wording is made
// here once.
const std::string kOverlapAC = "kvpatch: The patches \"{dir}/a.kv\" and \"{dir}/c.kv\" both write the byte at offset "
                               "00000003, so one would overwrite the other and its undo data would no longer give "
                               "back the file. Leave one of them out of the set.\n";
const std::string kOddMismatch =
    "kvpatch: o.kv:6: The target file \"{dir}/t.smg\" holds another byte at offset 00000004 than the patch "
    "\"{dir}/o.kv\" writes there or its undo data restores (found 04, expected 55 or 99): this is not the firmware "
    "file the patch's undo data was taken from (another version or another dump), another patch changed this byte "
    "since, or the patch's code lines were changed after its undo data was taken. Choose the firmware file the "
    "patch was made for, or the copy of the patch that was applied; or roll back the later patch first. No file "
    "was changed.\n";

// The state is padded to 16 columns before the name, so the expected strings need their exact
// blanks. An overlap adds a row after the patches but leaves the code alone: three patches not
// applied still give 3. One unreadable patch suppresses all rows, also that of the good patch
// before it, so a caller never sees half a report.
INSTANTIATE_TEST_SUITE_P(
    Status, KvpatchSet,
    ::testing::Values(
        TSetCase{"AllFresh", kStock, {{"a.kv", kA}, {"b.kv", kB}}, Set("status", {"a.kv", "b.kv"}),
                 "not applied     a.kv\n"
                 "not applied     b.kv\n",
                 "", 3},
        TSetCase{"SomeApplied", kWithA, {{"a.kv", kAApplied}, {"b.kv", kB}}, Set("status", {"a.kv", "b.kv"}),
                 "applied         a.kv\n"
                 "not applied     b.kv\n",
                 "", 4},
        TSetCase{"AllApplied", Patched(kWithA, 8, "\xBE\xEF"), {{"a.kv", kAApplied}, {"b.kv", kBApplied}},
                 Set("status", {"b.kv", "a.kv"}),
                 "applied         b.kv\n"
                 "applied         a.kv\n",
                 "", 0},
        TSetCase{"VerboseRowsUnderEachPatch", kWithA, {{"a.kv", kAApplied}, {"b.kv", kB}},
                 Set("status", {"--verbose", "a.kv", "b.kv"}),
                 "applied         a.kv\n"
                 "00000002  applied\n"
                 "not applied     b.kv\n"
                 "00000008  not applied\n",
                 "", 4},
        TSetCase{"OverlapRow", kStock, {{"a.kv", kA}, {"b.kv", kB}, {"c.kv", kC}}, Set("status", {"a.kv", "b.kv", "c.kv"}),
                 "not applied     a.kv\n"
                 "not applied     b.kv\n"
                 "not applied     c.kv\n"
                 "overlap         a.kv and c.kv, first at 00000003\n",
                 "", 3},
        TSetCase{"OneFromAnotherFirmwareDiffers", kWithA, {{"a.kv", kAApplied}, {"o.kv", kOdd}},
                 Set("status", {"a.kv", "o.kv"}),
                 "applied         a.kv\n"
                 "differs         o.kv\n",
                 "", 5},
        TSetCase{"OneBadPrintsNoRow", kStock, {{"a.kv", kA}, {"bad.kv", kBad}}, Set("status", {"a.kv", "bad.kv"}), "",
                 "kvpatch: bad.kv:7: '$GG' is not a valid integer value\n", 2}),
    test::CaseName);

// The notices about missing undo data come for all patches before the first success line, and a
// patch that has its undo section prints no notice. Each refusal expects empty output and
// unchanged files even when the faulty patch is the last one named. "./a.kv" and "a.kv" count as
// the same patch, so the check goes by the file and not by the spelling.
INSTANTIATE_TEST_SUITE_P(
    Apply, KvpatchSet,
    ::testing::Values(
        TSetCase{"AllFresh", kStock, {{"a.kv", kA}, {"b.kv", kB}}, Set("apply", {"a.kv", "b.kv"}),
                 "a.kv: " + kNoUndoData + "b.kv: " + kNoUndoData + "a.kv: " + kSuccess + "b.kv: " + kSuccess, "", 0,
                 kPatched, {{"a.kv", kAApplied}, {"b.kv", kBApplied}}},
        TSetCase{"OneAppliedAlready", kWithA, {{"a.kv", kAApplied}, {"b.kv", kB}}, Set("apply", {"a.kv", "b.kv"}),
                 "b.kv: " + kNoUndoData + "a.kv: " + kSuccess + "b.kv: " + kSuccess, "", 0, kPatched,
                 {{"b.kv", kBApplied}}},
        TSetCase{"OverlapRefusedWhole", kStock, {{"a.kv", kA}, {"b.kv", kB}, {"c.kv", kC}},
                 Set("apply", {"a.kv", "b.kv", "c.kv"}), "", kOverlapAC, 2},
        TSetCase{"BadLineRefusedWhole", kStock, {{"a.kv", kA}, {"bad.kv", kBad}}, Set("apply", {"a.kv", "bad.kv"}), "",
                 "kvpatch: bad.kv:7: '$GG' is not a valid integer value\n", 2},
        // Alone, such a patch writes the lines before the break and ends with "Возникли ошибки!".
        TSetCase{"RunThatWouldStopRefusedWhole", kStock, {{"a.kv", kA}, {"n.kv", kNoColon}},
                 Set("apply", {"a.kv", "n.kv"}), "",
                 "kvpatch: n.kv:7: This line has no \":\" between an offset and bytes, so the run ends here\n", 2},
        TSetCase{"OneFromAnotherFirmwareRefusedWhole", kStock, {{"a.kv", kA}, {"o.kv", kOdd}},
                 Set("apply", {"a.kv", "o.kv"}), "", kOddMismatch, 2},
        TSetCase{"SamePatchTwiceRefused", kStock, {{"a.kv", kA}}, Set("apply", {"a.kv", "./a.kv"}), "",
                 "kvpatch: ./a.kv: The patch file \"{dir}/a.kv\" is named twice in the set\n", 2},
        TSetCase{"TargetAmongThePatchesRefused", kStock, {{"a.kv", kA}}, Set("apply", {"a.kv", "t.smg"}), "",
                 "kvpatch: t.smg: The target file \"{dir}/t.smg\" and the patch file \"{dir}/t.smg\" are the same "
                 "file. Choose the firmware file as the target.\n",
                 2}),
    test::CaseName);

// The patches are undone from the last named to the first, which the order of the success lines
// shows. A patch without undo lines gives 2 here, where alone it gives 1, because the whole set is
// refused. In the overlap row the target holds AD at offset 3, as both patches write it, so
// neither fails the check of its bytes and the shared offset is the sole ground for refusal.
INSTANTIATE_TEST_SUITE_P(
    RollBack, KvpatchSet,
    ::testing::Values(
        TSetCase{"InReverseOrder", kPatched, {{"a.kv", kAApplied}, {"b.kv", kBApplied}},
                 Set("rollback", {"a.kv", "b.kv"}), "b.kv: " + kSuccess + "a.kv: " + kSuccess, "", 0, kStock},
        TSetCase{"OneWithoutUndoDataRefusedWhole", kPatched, {{"a.kv", kAApplied}, {"b.kv", kB}},
                 Set("rollback", {"a.kv", "b.kv"}), "",
                 "kvpatch: b.kv: The patch has no undo lines: it holds no bytes to write back\n", 2},
        // Both applied: c writes at 3 the byte a wrote there.
        TSetCase{"OverlapRefusedWhole", kWithA, {{"a.kv", kAApplied}, {"c.kv", kCode + "0003:AD\r\n\r\n[Patch_Undo]\r\n0003:03\r\n"}},
                 Set("rollback", {"a.kv", "c.kv"}), "", kOverlapAC, 2},
        TSetCase{"OneFromAnotherFirmwareRefusedWhole", kWithA, {{"a.kv", kAApplied}, {"o.kv", kOdd}},
                 Set("rollback", {"a.kv", "o.kv"}), "", kOddMismatch, 2}),
    test::CaseName);

// The counts fit kA and kB alike, as each has one line of two bytes. Rows that use another patch
// spell out their own text.
const std::string kAddsUndo = "Операция завершена успешно! (would write 1 line, 2 bytes; would add an undo section)\n";
// For a patch that has its undo section already, and for a rollback, where no section would be
// added. kAddsUndo differs from it in the last clause only.
const std::string kWrites = "Операция завершена успешно! (would write 1 line, 2 bytes)\n";

// A dry run makes the same checks and gives the same exit codes as the real run, but no row sets
// targetAfter or patchesAfter, so any write fails the test. The name is printed even for a single
// patch. The counts are sums over the lines: kB plus 000A:0B0C0D is two lines with 2 + 3 = 5
// bytes, and kNoColon gives one line and one byte, since what follows the break is not counted. A
// count of one takes the singular.
INSTANTIATE_TEST_SUITE_P(
    DryRun, KvpatchSet,
    ::testing::Values(
        TSetCase{"ApplyAllFresh", kStock, {{"a.kv", kA}, {"b.kv", kB}}, Set("apply", {"--dry-run", "a.kv", "b.kv"}),
                 "a.kv: " + kAddsUndo + "b.kv: " + kAddsUndo, "", 0},
        TSetCase{"ApplySomeApplied", kWithA, {{"a.kv", kAApplied}, {"b.kv", kB}},
                 Set("apply", {"a.kv", "b.kv", "--dry-run"}), "a.kv: " + kWrites + "b.kv: " + kAddsUndo, "", 0},
        TSetCase{"ApplyOverlapRefused", kStock, {{"a.kv", kA}, {"c.kv", kC}}, Set("apply", {"--dry-run", "a.kv", "c.kv"}),
                 "", kOverlapAC, 2},
        TSetCase{"ApplyOneBadRefused", kStock, {{"a.kv", kA}, {"bad.kv", kBad}},
                 Set("apply", {"--dry-run", "a.kv", "bad.kv"}), "",
                 "kvpatch: bad.kv:7: '$GG' is not a valid integer value\n", 2},
        TSetCase{"ApplyOneFromAnotherFirmwareRefused", kStock, {{"a.kv", kA}, {"o.kv", kOdd}},
                 Set("apply", {"--dry-run", "a.kv", "o.kv"}), "", kOddMismatch, 2},
        TSetCase{"ApplyOnePatch", kStock, {{"b.kv", kB + "000A:0B0C0D\r\n"}}, Set("apply", {"--dry-run", "b.kv"}),
                 "b.kv: Операция завершена успешно! (would write 2 lines, 5 bytes; would add an undo section)\n", "",
                 0},
        // Alone, the patch would end with the error message, and the dry run says so.
        TSetCase{"ApplyOnePatchThatWouldStop", kStock, {{"n.kv", kNoColon}}, Set("apply", {"--dry-run", "n.kv"}),
                 "n.kv: Возникли ошибки! (would write 1 line, 1 byte; would add an undo section)\n",
                 "kvpatch: n.kv:7: This line has no \":\" between an offset and bytes, so the run ends here\n", 1},
        TSetCase{"RollBackInReverseOrder", kPatched, {{"a.kv", kAApplied}, {"b.kv", kBApplied}},
                 Set("rollback", {"--dry-run", "a.kv", "b.kv"}), "b.kv: " + kWrites + "a.kv: " + kWrites, "", 0},
        TSetCase{"RollBackOneWithoutUndoData", kPatched, {{"b.kv", kB}}, Set("rollback", {"--dry-run", "b.kv"}),
                 "b.kv: Возникли ошибки! (would write 0 lines, 0 bytes)\n",
                 "kvpatch: b.kv: The patch has no undo lines: it holds no bytes to write back\n", 1}),
    test::CaseName);

#ifndef _WIN32
// A patch file with a second name would lose it when its undo section is stored.
INSTANTIATE_TEST_SUITE_P(
    Protections, KvpatchSet,
    ::testing::Values(TSetCase{"ProtectedPatchRefusedWhole", kStock, {{"b.kv", kB}, {"a.kv", kA}},
                               Set("apply", {"a.kv", "b.kv"}), "",
                               "kvpatch: b.kv: The file \"{dir}/b.kv\" cannot be written anew with what its owner "
                               "set on it kept: it has 2 names (hard links), and the others would keep the old "
                               "text. Copy it to a file of your own and choose the copy.\n",
                               2, std::nullopt, {}, true},
                      TSetCase{"ProtectedPatchRefusedInADryRun", kStock, {{"b.kv", kB}, {"a.kv", kA}},
                               Set("apply", {"--dry-run", "a.kv", "b.kv"}), "",
                               "kvpatch: b.kv: The file \"{dir}/b.kv\" cannot be written anew with what its owner "
                               "set on it kept: it has 2 names (hard links), and the others would keep the old "
                               "text. Copy it to a file of your own and choose the copy.\n",
                               2, std::nullopt, {}, true}),
    test::CaseName);
#endif

// ---- apply -o: a patched copy, the target and every patch only read ----

// One run of kvpatch apply -o in a fresh folder holding t.smg, the patches given and, when
// given, n.smg. The target and every patch must be byte for byte as before, and nothing but
// n.smg may be added to the folder.
struct TCopyCase {
    // Shown by gtest as the parameter's part of the test name, so it must not repeat within the
    // Copy rows.
    const char* name;
    // Also the expected content of t.smg after the run. There is no field for a changed target,
    // because apply -o must never write to it.
    std::string target;
    // Name and text of each patch. As with the target, the text is both input and expected result:
    // no undo section may be stored even for a patch that has none.
    std::vector<std::pair<std::string, std::string>> patches;
    // Built with CopyArgs except where the target itself has to be missing. The rows spell the
    // option in several ways, "-o n.smg", "-on.smg" and "--output=n.smg", and expect the same
    // result.
    std::vector<std::string> args;
    // Never holds the notice about added undo data, as nothing is added to a patch here. Empty
    // when the run is refused or when -q is given.
    std::string out;
    // "{dir}/" stands for the folder's full path and a separator.
    std::string err;
    // 0 or 2 in these rows. A run that stops early, which gives 1 when the target itself is
    // patched, counts as an error for a copy.
    int exitCode;
    // n.smg before and after the run; none: absent.
    std::optional<std::string> copyBefore = std::nullopt;
    // Empty means that n.smg must not exist after the run. A refusal with an existing copy
    // therefore repeats copyBefore here, to state that the old file survives unchanged.
    std::optional<std::string> copyAfter = std::nullopt;
    // n.smg is made another name of this file (a hard link) before the run.
    const char* linkedTo = nullptr;
};

// Apart from KvpatchSet because here the inputs may never change, and the one file that may appear
// or be replaced is the copy.
class KvpatchCopy : public ::testing::TestWithParam<TCopyCase> {};

// Checks two promises at once: the copy is either complete or not there, and the target and the
// patches keep their bytes whether the run succeeds or not.
TEST_P(KvpatchCopy, WritesTheCopyWholeAndLeavesTheInputs)
{
    const TCopyCase& c = GetParam();
    TTempDir dir;
    std::vector<std::string> names = WriteTargetAndPatches(dir, c.target, c.patches);
    if (c.copyBefore)
        WriteFile(dir.File("n.smg"), *c.copyBefore);
    // Makes n.smg another name of an input, so that writing the copy would overwrite that input.
    // The row expects a refusal even with --force, which shows that the files are compared by
    // identity and not by their names. Such a row leaves copyBefore empty, as the link could not
    // be created over an existing file.
    if (c.linkedTo != nullptr)
        std::filesystem::create_hard_link(dir.File(c.linkedTo), dir.File("n.smg"));
    // n.smg belongs in the listing when the row expects a copy or has linked one beforehand.
    // Otherwise the final comparison demands that it is absent, which covers dry runs and refused
    // runs.
    if (c.copyAfter || c.linkedTo != nullptr)
        names.push_back("n.smg");
    // The names come in the order of writing, with n.smg last, while the listing is compared as an
    // ordered vector.
    std::sort(names.begin(), names.end());

    const TProgramRun run = RunProgram(KVPATCH_PATH, c.args, dir.Path().string());

    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, Replaced(c.err, "{dir}/", FolderText(dir)));
    EXPECT_EQ(run.exitCode, c.exitCode);
    // Reads t.smg and compares it with the input, also after a refusal. For the linked row this
    // matters most, since a write to n.smg would arrive here.
    EXPECT_EQ(ReadFile(dir.File("t.smg")), c.target);
    for (const auto& [name, text] : c.patches)
        EXPECT_EQ(ReadFile(dir.File(name)), text) << name;
    // Without an expected copy there is nothing to read; that n.smg is absent is left to the
    // listing below.
    if (c.copyAfter) {
        EXPECT_EQ(ReadFile(dir.File("n.smg")), *c.copyAfter);
    }
    EXPECT_EQ(test::FolderNames(dir.Path().string()), names);
}

// Puts "apply" before the options and the target and the patches after them: CopyArgs({"-o",
// "n.smg"}) gives apply -o n.smg t.smg p.kv. Here the options stand before the target, unlike in
// Set, so between them the two helpers cover both positions.
std::vector<std::string> CopyArgs(std::vector<std::string> options, std::vector<std::string> patches = {"p.kv"})
{
    options.insert(options.begin(), "apply");
    options.push_back("t.smg");
    options.insert(options.end(), patches.begin(), patches.end());
    return options;
}

// Its sole need is to differ from kPatched, so that a kept copy and a replaced one can be told
// apart.
const std::string kKeptCopy = "an earlier copy";

// Each patch's success line comes without the notice of missing undo data. An existing n.smg is
// refused unless --force is given, and a dry run refuses it as well, so it foretells the real
// result. --force does not lift the ban on writing over an input. "EmptyTarget" has a code line
// with no bytes at offset 0, which fits a file of length 0 and gives an empty copy. In
// "LinePastTheEnd" two bytes from 0F would reach offset 10, one past the last byte.
INSTANTIATE_TEST_SUITE_P(
    Copy, KvpatchCopy,
    ::testing::Values(
        // No undo section is stored: the target keeps the bytes the patch replaces.
        TCopyCase{"FreshPatch", kStock, {{"p.kv", kFreshPatch}}, CopyArgs({"-o", "n.smg"}), kSuccess, "", 0,
                  std::nullopt, kPatched},
        TCopyCase{"PatchWithUndoData", kStock, {{"p.kv", kAppliedPatch}}, CopyArgs({"--output=n.smg"}), kSuccess, "",
                  0, std::nullopt, kPatched},
        // The copy is what applying the patch again gives: the target holds it already.
        TCopyCase{"TargetAppliedAlready", kPatched, {{"p.kv", kAppliedPatch}}, CopyArgs({"-on.smg"}), kSuccess, "", 0,
                  std::nullopt, kPatched},
        TCopyCase{"Set", kStock, {{"a.kv", kA}, {"b.kv", kB}}, CopyArgs({"-o", "n.smg"}, {"a.kv", "b.kv"}),
                  "a.kv: " + kSuccess + "b.kv: " + kSuccess, "", 0, std::nullopt, kPatched},
        TCopyCase{"Quiet", kStock, {{"p.kv", kFreshPatch}}, CopyArgs({"-q", "-o", "n.smg"}), "", "", 0, std::nullopt,
                  kPatched},
        TCopyCase{"EmptyTarget", "", {{"p.kv", kCode + "0000:\r\n"}}, CopyArgs({"-o", "n.smg"}), kSuccess, "", 0,
                  std::nullopt, ""},
        TCopyCase{"ExistingCopyKept", kStock, {{"p.kv", kFreshPatch}}, CopyArgs({"-o", "n.smg"}), "",
                  "kvpatch: The file \"{dir}/n.smg\" already exists\n", 2, kKeptCopy, kKeptCopy},
        TCopyCase{"ForceReplaces", kStock, {{"p.kv", kFreshPatch}}, CopyArgs({"-o", "n.smg", "--force"}), kSuccess,
                  "", 0, kKeptCopy, kPatched},
        TCopyCase{"DryRun", kStock, {{"a.kv", kA}, {"b.kv", kBApplied}},
                  CopyArgs({"--dry-run", "-o", "n.smg"}, {"a.kv", "b.kv"}),
                  "a.kv: Операция завершена успешно! (would write 1 line, 2 bytes)\n"
                  "b.kv: Операция завершена успешно! (would write 1 line, 2 bytes)\n",
                  "", 0},
        TCopyCase{"DryRunExistingCopy", kStock, {{"p.kv", kFreshPatch}}, CopyArgs({"--dry-run", "-o", "n.smg"}), "",
                  "kvpatch: The file \"{dir}/n.smg\" already exists\n", 2, kKeptCopy, kKeptCopy},
        TCopyCase{"DryRunForce", kStock, {{"p.kv", kFreshPatch}}, CopyArgs({"--dry-run", "--force", "-o", "n.smg"}),
                  "p.kv: Операция завершена успешно! (would write 2 lines, 4 bytes)\n", "", 0, kKeptCopy, kKeptCopy},
        TCopyCase{"CopyIsTheTarget", kStock, {{"p.kv", kFreshPatch}}, CopyArgs({"-o", "t.smg", "--force"}), "",
                  "kvpatch: The patched copy \"{dir}/t.smg\" would be written over the target file \"{dir}/t.smg\" "
                  "(they are the same file), which the copy is made from. Name a new file for the copy.\n",
                  2},
        TCopyCase{"CopyIsTheTargetByAnotherName", kStock, {{"p.kv", kFreshPatch}},
                  CopyArgs({"-o", "n.smg", "--force"}), "",
                  "kvpatch: The patched copy \"{dir}/n.smg\" would be written over the target file \"{dir}/t.smg\" "
                  "(they are the same file), which the copy is made from. Name a new file for the copy.\n",
                  2, std::nullopt, kStock, "t.smg"},
        TCopyCase{"CopyIsAPatch", kStock, {{"a.kv", kA}, {"b.kv", kB}},
                  CopyArgs({"-o", "b.kv", "--force"}, {"a.kv", "b.kv"}), "",
                  "kvpatch: The patched copy \"{dir}/b.kv\" would be written over the patch file \"{dir}/b.kv\" "
                  "(they are the same file), which the copy is made from. Name a new file for the copy.\n",
                  2},
        TCopyCase{"PatchForAnotherFirmware", kStock, {{"o.kv", kOdd}}, CopyArgs({"-o", "n.smg"}, {"o.kv"}), "",
                  kOddMismatch, 2},
        TCopyCase{"OverlappingPatches", kStock, {{"a.kv", kA}, {"c.kv", kC}},
                  CopyArgs({"-o", "n.smg"}, {"a.kv", "c.kv"}), "", kOverlapAC, 2},
        // A patch alone whose run stops early gives no copy: half a patch is of no use.
        TCopyCase{"RunStopsEarly", kStock, {{"p.kv", kNoColon}}, CopyArgs({"-o", "n.smg"}), "",
                  "kvpatch: p.kv:7: This line has no \":\" between an offset and bytes, so the run ends here\n", 2},
        TCopyCase{"LinePastTheEnd", kStock, {{"p.kv", kCode + "000F:1122\r\n"}}, CopyArgs({"-o", "n.smg"}), "",
                  "kvpatch: p.kv:6: The bytes of the line at offset 000F reach past the end of the target file\n", 2},
        TCopyCase{"MissingTarget", kStock, {{"p.kv", kFreshPatch}}, {"apply", "-o", "n.smg", "none.smg", "p.kv"}, "",
                  "kvpatch: Cannot open file \"{dir}/none.smg\". " +
                      test::SystemReason(test::TSystemFailure::NoSuchFile) + "\n",
                  2}),
    test::CaseName);

#ifndef _WIN32
// Runs once with no n.smg and once with --force over an existing one, because a new file and a
// replaced file could get their permissions in different ways. Both must end with those of the
// target. POSIX only, as it needs chmod and stat.
TEST(KvpatchCopyPermissions, AreTheTargets)
{
    for (const bool existing : {false, true}) {
        TTempDir dir;
        WriteFile(dir.File("t.smg"), kStock);
        WriteFile(dir.File("p.kv"), kFreshPatch);
        // Owner rwx, group r-x, others --x. It is unlike the 0600 given to the old copy below, so
        // a copy that kept the replaced file's permissions would be noticed. ASSERT is used
        // because without this mode the rest would prove nothing.
        ASSERT_EQ(::chmod(dir.File("t.smg").c_str(), 0751), 0);
        if (existing) {
            WriteFile(dir.File("n.smg"), kKeptCopy);
            ASSERT_EQ(::chmod(dir.File("n.smg").c_str(), 0600), 0);
        }
        std::vector<std::string> args = {"apply", "-o", "n.smg", "t.smg", "p.kv"};
        // Without --force the second round would end with "already exists" and code 2.
        if (existing)
            args.push_back("--force");

        const TProgramRun run = RunProgram(KVPATCH_PATH, args, dir.Path().string());

        // Stops here on a failed run, with kvpatch's error text in the report, since the stat call
        // below needs the copy to exist.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The word struct is needed, as stat is also the name of the function called on the next
        // line. The braces set all fields to zero.
        struct stat info {};
        ASSERT_EQ(::stat(dir.File("n.smg").c_str(), &info), 0);
        // st_mode also holds the file's type; the mask 07777 leaves the permission bits together
        // with set-user-ID, set-group-ID and sticky. The added word tells which of the two rounds
        // failed.
        EXPECT_EQ(info.st_mode & 07777, 0751u) << (existing ? "replacing" : "new");
        EXPECT_EQ(ReadFile(dir.File("n.smg")), kPatched);
    }
}
#endif

// ---- usage mistakes: nothing runs, nothing changes ----

TInvocation Misuse(const char* name, std::vector<std::string> args, std::string err)
{
    // The values go into TInvocation in the order of its fields, so a field added in the middle of
    // that struct would shift them. Output is empty and the code is 64. targetAfter and patchAfter
    // stay empty, so the shared test also proves that a mistaken call changes neither file.
    return {name, kStock, kFreshPatch, std::move(args), "", std::move(err), 64};
}

// An error is one line with the problem and then a usage text: that of the command when it was
// recognized, all forms when it was not. So "--verbose status" prints all forms, because an option
// stands where the command should be. A dash for standard input is refused for apply, which has to
// write the patch file, and accepted once for status.
INSTANTIATE_TEST_SUITE_P(
    Usage, Kvpatch,
    ::testing::Values(
        Misuse("NoCommand", {}, "kvpatch: no command given\n" + kAllForms),
        Misuse("UnknownCommand", {"patch", "t.smg", "p.kv"}, "kvpatch: unknown command 'patch'\n" + kAllForms),
        Misuse("CommandsAreCaseSensitive", {"Apply", "t.smg", "p.kv"}, "kvpatch: unknown command 'Apply'\n" + kAllForms),
        Misuse("OptionInsteadOfCommand", {"--verbose", "status", "t.smg", "p.kv"},
               "kvpatch: unknown option '--verbose'\n" + kAllForms),
        Misuse("InfoWithoutPatch", {"info"},
               "kvpatch: wrong number of arguments for info\nusage: kvpatch info PATCH\n"),
        Misuse("InfoWithTwoFiles", {"info", "p.kv", "t.smg"},
               "kvpatch: wrong number of arguments for info\nusage: kvpatch info PATCH\n"),
        Misuse("ApplyWithOneFile", {"apply", "t.smg"},
               "kvpatch: wrong number of arguments for apply\n" + kApplyForm),
        Misuse("RollbackWithOneFile", {"rollback", "t.smg"},
               "kvpatch: wrong number of arguments for rollback\nusage: kvpatch rollback [--dry-run] [--progress | -q] TARGET PATCH...\n"),
        Misuse("StatusWithOneFile", {"status", "--verbose", "t.smg"},
               "kvpatch: wrong number of arguments for status\nusage: kvpatch status [--verbose] TARGET PATCH...\n"),
        Misuse("VerboseIsForStatusOnly", {"apply", "--verbose", "t.smg", "p.kv"},
               "kvpatch: unknown option '--verbose' for apply\n" + kApplyForm),
        Misuse("ProgressAndQuiet", {"rollback", "--progress", "-q", "t.smg", "p.kv"},
               "kvpatch: --progress and --quiet ask for opposite things\nusage: kvpatch rollback [--dry-run] "
               "[--progress | -q] TARGET PATCH...\n"),
        Misuse("QuietIsForApplyAndRollbackOnly", {"status", "-q", "t.smg", "p.kv"},
               "kvpatch: unknown option '-q' for status\nusage: kvpatch status [--verbose] TARGET PATCH...\n"),
        Misuse("UnknownStatusOption", {"status", "-v", "t.smg", "p.kv"},
               "kvpatch: unknown option '-v' for status\nusage: kvpatch status [--verbose] TARGET PATCH...\n"),
        Misuse("OptionTakesNoValue", {"status", "--verbose=yes", "t.smg", "p.kv"},
               "kvpatch: --verbose takes no value\nusage: kvpatch status [--verbose] TARGET PATCH...\n"),
        Misuse("StandardInputForApply", {"apply", "t.smg", "-"},
               "kvpatch: a patch read from standard input ('-') is for info and status only: apply works on the "
               "patch file itself\n" + kApplyForm),
        Misuse("StandardInputTwice", {"status", "t.smg", "-", "-"},
               "kvpatch: standard input ('-') can be read once only\nusage: kvpatch status [--verbose] TARGET "
               "PATCH...\n"),
        Misuse("ForceWithoutCopy", {"apply", "--force", "t.smg", "p.kv"},
               "kvpatch: --force goes with -o only\n" + kApplyForm),
        Misuse("CopyToStandardOutput", {"apply", "-o", "-", "t.smg", "p.kv"},
               "kvpatch: -o needs the name of the file the patched copy goes to\n" + kApplyForm),
        Misuse("TwoCopies", {"apply", "-o", "a.smg", "-o", "b.smg", "t.smg", "p.kv"},
               "kvpatch: -o is given twice\n" + kApplyForm),
        Misuse("RollbackMakesNoCopy", {"rollback", "-o", "n.smg", "t.smg", "p.kv"},
               "kvpatch: unknown option '-o' for rollback\nusage: kvpatch rollback [--dry-run] [--progress | -q] "
               "TARGET PATCH...\n"),
        Misuse("VersionTakesNoArguments", {"--version", "p.kv"},
               "kvpatch: --version takes no arguments\nusage: kvpatch --version\n"),
        Misuse("HelpTakesNoArguments", {"--help", "apply"},
               "kvpatch: --help takes no arguments\nusage: kvpatch --help\n")),
    test::CaseName);

// ---- create ----

const std::string kCreateForm = "usage: kvpatch create ORIGINAL MODIFIED [-o PATCH [--force]] [--line-bytes N]\n"
                                "                      [--no-undo] [--firmware TEXT] [--author TEXT]\n"
                                "                      [--version TEXT] [--description TEXT]\n";
const std::string kEmptyHeader = "Firmware=\r\nAuthor=\r\nVersion=\r\nDescription=\r\n[Patch_Code]\r\n";
// kStock to kPatched, as create writes it with kHeader's values: the code lines, and the
// original's bytes under them as the undo section.
const std::string kCreatedBare = "Firmware=CG-1\r\nAuthor=\xC8\xE2\xE0\xED\r\nVersion=1.2\r\nDescription=Speed=fast\r\n"
                                 "[Patch_Code]\r\n00000002: DE AD\r\n00000008: BE EF\r\n";
// Code lines have a blank after the colon and between the bytes, while the undo lines below them
// have neither. Both forms use eight hex digits for the offset. The empty line between the two
// sections ends the code.
const std::string kCreated = kCreatedBare + "\r\n[Patch_Undo]\r\n00000002:0203\r\n00000008:0809\r\n";
// The author is given in UTF-8, as this source file stores it, and must come out as C8 E2 E0 ED in
// Windows-1251. "Speed=fast" holds an equals sign of its own, so the value may not be cut at it,
// also in the form --description=Speed=fast.
const std::vector<std::string> kHeaderOptions = {"--firmware", "CG-1",    "--author",      "Иван",
                                                 "--version",  "1.2",     "--description", "Speed=fast"};
// A run of seven bytes from offset 0 and the last byte.
const std::string kSevenAndLast = Patched(Patched(kStock, 0, "\x11\x22\x33\x44\x55\x66\x77"), 15, "\xFF");

// One run of kvpatch create in a fresh folder holding a.smg (the original), b.smg (the
// modified file), link.smg (a symbolic link to a.smg) and, when given, o.kv.
// The cases below name Linux's files and words (/dev/null, errno texts, symbolic links).
#ifndef _WIN32
struct TCreateCase {
    // Must be unique within the instantiation; Create and CreateUsage are apart, so a name could
    // return in the other.
    const char* name;
    // Written to a.smg. It is also the source of the undo lines, since create records the
    // original's bytes and not the modified file's.
    std::string original;
    // Written to b.smg. Where it differs from the original, its bytes become the code lines, so it
    // needs the original's length; the row "DifferentSizes" gives it one byte more to have the run
    // refused.
    std::string modified;
    // Without the command: the test puts "create" in front. Rows may thus begin with an option as
    // well as with a file name.
    std::vector<std::string> args;
    // The patch itself when no output file is named, or "-" is. It stays empty with -o, so success
    // is silent there.
    std::string out;
    // "{dir}" stands for the folder's full path.
    std::string err;
    // 0, 2 or 64. Create has no outcome like apply's 1, because it either makes the whole patch or
    // raises an error.
    int exitCode;
    // The old o.kv, if there is to be one. Together with outputAfter it gives four cases: created,
    // replaced with --force, kept with an error, and never made.
    std::optional<std::string> outputBefore = std::nullopt;
    // o.kv afterwards; none means absent. Nothing else may be left in the folder.
    std::optional<std::string> outputAfter = std::nullopt;
};

// The folder's fixed part, two files and a link, is the same for each row, so rows can name
// link.smg without asking for it.
class KvpatchCreate : public ::testing::TestWithParam<TCreateCase> {};

// A patch file may appear only when the run succeeds. Rows that fail with -o leave outputAfter
// empty, or equal to the old text, so a partly written o.kv or a left-over temporary file makes
// them fail.
TEST_P(KvpatchCreate, PrintsExitsAndWritesWholeOrNothing)
{
    const TCreateCase& c = GetParam();
    TTempDir dir;
    WriteFile(dir.File("a.smg"), c.original);
    WriteFile(dir.File("b.smg"), c.modified);
    // The link's target is relative and is resolved from the folder that holds the link, not from
    // this process's working folder. It is made for all rows and is therefore part of the expected
    // listing.
    std::filesystem::create_symlink("a.smg", dir.File("link.smg"));
    if (c.outputBefore)
        WriteFile(dir.File("o.kv"), *c.outputBefore);
    std::vector<std::string> args = {"create"};
    args.insert(args.end(), c.args.begin(), c.args.end());

    const TProgramRun run = RunProgram(KVPATCH_PATH, args, dir.Path().string());

    EXPECT_EQ(run.out, c.out);
    // Here the placeholder is without the separator, so rows write "{dir}/a.smg". That differs
    // from the tables above, where "{dir}/" is replaced as a whole. A placeholder carried over
    // from one table to another has to be adapted.
    EXPECT_EQ(run.err, Replaced(c.err, "{dir}", std::filesystem::canonical(dir.Path()).string()));
    EXPECT_EQ(run.exitCode, c.exitCode);
    // create reads its two inputs and writes neither. The rows that aim -o at one of them,
    // directly or through link.smg and with --force, depend on this check.
    EXPECT_EQ(ReadFile(dir.File("a.smg")), c.original);
    EXPECT_EQ(ReadFile(dir.File("b.smg")), c.modified);
    // In alphabetical order already, and o.kv sorts after link.smg, so the list needs no sorting
    // before the comparison. A file added here has to keep that order.
    std::vector<std::string> expected = {"a.smg", "b.smg", "link.smg"};
    if (c.outputAfter) {
        expected.push_back("o.kv");
        EXPECT_EQ(ReadFile(dir.File("o.kv")), *c.outputAfter);
    }
    EXPECT_EQ(test::FolderNames(dir.Path().string()), expected);
}

// Appends the second list to the first and returns the result. Rows use it to add kHeaderOptions
// after the files, and CreateMisuse uses it to add the files after the options.
std::vector<std::string> Args(std::vector<std::string> first, const std::vector<std::string>& more = {})
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// The run-splitting row, traced: seven changed bytes from offset 0 with --line-bytes 3 give lines
// at 0 (three bytes), 3 (three) and 6 (one), and the changed last byte gets its own line at 0F;
// each has an undo line of equal length. "OneByteFile" needs the s suffix, because a plain literal
// holding a NUL would become an empty string. Shortened long options work as long as one option
// alone begins that way, as --firm does.
INSTANTIATE_TEST_SUITE_P(
    Create, KvpatchCreate,
    ::testing::Values(
        TCreateCase{"HeaderInWindows1251ToStdout", kStock, kPatched, Args({"a.smg", "b.smg"}, kHeaderOptions),
                    kCreated, "", 0},
        TCreateCase{"OptionsWithEquals", kStock, kPatched,
                    {"--firmware=CG-1", "--author=Иван", "--version=1.2", "--description=Speed=fast", "a.smg", "b.smg"},
                    kCreated, "", 0},
        TCreateCase{"EmptyHeaderWithoutOptions", kStock, kPatched, {"a.smg", "b.smg"},
                    kEmptyHeader + "00000002: DE AD\r\n00000008: BE EF\r\n\r\n[Patch_Undo]\r\n00000002:0203\r\n"
                                   "00000008:0809\r\n",
                    "", 0},
        TCreateCase{"WithoutTheUndoSection", kStock, kPatched, Args({"a.smg", "b.smg", "--no-undo"}, kHeaderOptions),
                    kCreatedBare, "", 0},
        TCreateCase{"RunsSplitIntoLinesOfN", kStock, kSevenAndLast, {"--line-bytes", "3", "a.smg", "b.smg"},
                    kEmptyHeader + "00000000: 11 22 33\r\n00000003: 44 55 66\r\n00000006: 77\r\n0000000F: FF\r\n"
                                   "\r\n[Patch_Undo]\r\n00000000:000102\r\n00000003:030405\r\n00000006:06\r\n"
                                   "0000000F:0F\r\n",
                    "", 0},
        TCreateCase{"OneByteFile", "\x00"s, "\x01", {"a.smg", "b.smg"},
                    kEmptyHeader + "00000000: 01\r\n\r\n[Patch_Undo]\r\n00000000:00\r\n", "", 0},
        TCreateCase{"ToAFile", kStock, kPatched, Args({"a.smg", "b.smg", "-o", "o.kv"}, kHeaderOptions), "", "", 0,
                    std::nullopt, kCreated},
        TCreateCase{"ShortOptionWithItsValueAttached", kStock, kPatched, Args({"a.smg", "-oo.kv", "b.smg"}, kHeaderOptions),
                    "", "", 0, std::nullopt, kCreated},
        TCreateCase{"LongOptionsShortened", kStock, kPatched,
                    {"--firm=CG-1", "--auth", "Иван", "--vers=1.2", "--desc=Speed=fast", "--out=o.kv", "a.smg", "b.smg"},
                    "", "", 0, std::nullopt, kCreated},
        TCreateCase{"DashOutputIsStandardOutput", kStock, kPatched, Args({"a.smg", "b.smg", "-o", "-"}, kHeaderOptions),
                    kCreated, "", 0},
        TCreateCase{"ForceReplacesAFile", kStock, kPatched, Args({"-o", "o.kv", "--force", "a.smg", "b.smg"}, kHeaderOptions),
                    "", "", 0, "old patch", kCreated},
        TCreateCase{"ForceWithNothingToReplace", kStock, kPatched, Args({"-o", "o.kv", "--force", "a.smg", "b.smg"}, kHeaderOptions),
                    "", "", 0, std::nullopt, kCreated},
        TCreateCase{"ExistingFileKept", kStock, kPatched, {"a.smg", "b.smg", "-o", "o.kv"}, "",
                    "kvpatch: The file \"{dir}/o.kv\" already exists\n", 2, "old patch", "old patch"},
        TCreateCase{"DifferentSizes", kStock, kStock + "\x10", {"a.smg", "b.smg", "-o", "o.kv"}, "",
                    "kvpatch: Cannot make a patch: \"{dir}/a.smg\" is 16 bytes long and \"{dir}/b.smg\" is 17 bytes long; a "
                    "patch changes bytes in place and cannot change a file's size\n",
                    2},
        TCreateCase{"IdenticalFiles", kStock, kStock, {"a.smg", "b.smg", "-o", "o.kv"}, "",
                    "kvpatch: Cannot make a patch: \"{dir}/a.smg\" and \"{dir}/b.smg\" are identical; there is nothing to "
                    "patch\n",
                    2},
        TCreateCase{"EmptyFiles", "", "", {"a.smg", "b.smg"}, "",
                    "kvpatch: Cannot make a patch: \"{dir}/a.smg\" and \"{dir}/b.smg\" are identical; there is nothing to "
                    "patch\n",
                    2},
        TCreateCase{"MissingOriginal", kStock, kPatched, {"missing.smg", "b.smg", "-o", "o.kv"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.smg\". No such file or directory\n", 2},
        TCreateCase{"MissingModified", kStock, kPatched, {"a.smg", "missing.smg"}, "",
                    "kvpatch: Cannot open file \"{dir}/missing.smg\". No such file or directory\n", 2},
        TCreateCase{"FolderAsOriginal", kStock, kPatched, {".", "b.smg"}, "", "kvpatch: Cannot open file \"{dir}/\". Is a directory\n",
                    2},
        TCreateCase{"DeviceAsModified", kStock, kPatched, {"a.smg", "/dev/null"}, "",
                    "kvpatch: Cannot open file \"/dev/null\". It is not a regular file\n", 2},
        TCreateCase{"SameFileTwice", kStock, kPatched, {"a.smg", "a.smg"}, "",
                    "kvpatch: Cannot make a patch: \"{dir}/a.smg\" and \"{dir}/a.smg\" are the same file\n", 2},
        TCreateCase{"SameFileThroughALink", kStock, kPatched, {"link.smg", "a.smg", "-o", "o.kv"}, "",
                    "kvpatch: Cannot make a patch: \"{dir}/link.smg\" and \"{dir}/a.smg\" are the same file\n", 2},
        TCreateCase{"OutputOverTheOriginal", kStock, kPatched, {"a.smg", "b.smg", "-o", "a.smg", "--force"}, "",
                    "kvpatch: Cannot make a patch: the patch would be written over \"{dir}/a.smg\"\n", 2},
        TCreateCase{"OutputThroughALinkOverTheOriginal", kStock, kPatched, {"a.smg", "b.smg", "-o", "link.smg", "--force"},
                    "", "kvpatch: Cannot make a patch: the patch would be written over \"{dir}/a.smg\"\n", 2},
        TCreateCase{"OutputOverTheModified", kStock, kPatched, {"a.smg", "b.smg", "-o", "b.smg", "--force"}, "",
                    "kvpatch: Cannot make a patch: the patch would be written over \"{dir}/b.smg\"\n", 2}),
    test::CaseName);

// The two files are put after the given arguments, so a row states just its mistake. "ThreeFiles"
// passes one name and gets three operands that way. It cannot serve a row whose mistake is a
// missing last value, for the next file name would be taken as that value.
TCreateCase CreateMisuse(const char* name, std::vector<std::string> args, const std::string& problem)
{
    // Same order as the fields of TCreateCase. The files differ and would make a good patch, so
    // the usage mistake is the one reason to fail. outputAfter stays empty: o.kv may not appear.
    return {name, kStock, kPatched, Args(std::move(args), {"a.smg", "b.smg"}), "",
            "kvpatch: " + problem + "\n" + kCreateForm, 64};
}

// "OneFile" and "ValueMissing" are written out in full because CreateMisuse would add the very
// arguments they must lack. 0 and 65537 lie one step outside the permitted 1 to 65536. "--f" fits
// both --force and --firmware and is therefore refused. A carriage return alone counts as a line
// break, as it could split a header line in two.
INSTANTIATE_TEST_SUITE_P(
    CreateUsage, KvpatchCreate,
    ::testing::Values(
        TCreateCase{"OneFile", kStock, kPatched, {"a.smg"}, "",
                    "kvpatch: wrong number of arguments for create\n" + kCreateForm, 64},
        CreateMisuse("ThreeFiles", {"o.kv"}, "wrong number of arguments for create"),
        CreateMisuse("UnknownOption", {"--verbose"}, "unknown option '--verbose' for create"),
        CreateMisuse("LineBytesZero", {"--line-bytes", "0"}, "--line-bytes takes a number from 1 to 65536, not '0'"),
        CreateMisuse("LineBytesTooMany", {"--line-bytes=65537"},
                     "--line-bytes takes a number from 1 to 65536, not '65537'"),
        CreateMisuse("LineBytesNotANumber", {"--line-bytes", "16k"},
                     "--line-bytes takes a number from 1 to 65536, not '16k'"),
        CreateMisuse("OptionTwice", {"--author", "A", "--author=B"}, "--author is given twice"),
        CreateMisuse("AmbiguousShortening", {"--f"}, "option '--f' is ambiguous for create"),
        CreateMisuse("ForceWithStandardOutput", {"--force", "-o", "-"}, "--force goes with -o only"),
        CreateMisuse("ForceWithoutOutput", {"--force"}, "--force goes with -o only"),
        CreateMisuse("EmptyOutputName", {"-o", ""}, "-o needs a file name"),
        CreateMisuse("CharacterWindows1251Lacks", {"--author", "Иван ツ"},
                     "--author holds \"ツ\" (U+30C4), which Windows-1251 cannot store"),
        CreateMisuse("LineBreak", {"--description", "two\nlines"},
                     "--description holds a line break; a header value is one line"),
        CreateMisuse("CarriageReturn", {"--version=1\r"}, "--version holds a line break; a header value is one line"),
        CreateMisuse("NotUtf8", {"--firmware", "CG\xFF\xFE"}, "--firmware holds bytes that are not UTF-8: FF"),
        TCreateCase{"ValueMissing", kStock, kPatched, {"a.smg", "b.smg", "--author"}, "",
                    "kvpatch: --author needs a value\n" + kCreateForm, 64}),
    test::CaseName);
#endif

// ---- sharing ----

TEST(KvpatchStatus, ReadsWhileAnotherProgramReadsTheTarget)
{
    // The lock is held by this process until the end of the test, so both runs meet the same
    // reader. The first shows that status is content with shared reading, the second that rollback
    // is not.
    TTempDir dir;
    WriteFile(dir.File("t.smg"), kPatched);
    WriteFile(dir.File("p.kv"), kAppliedPatch);
    // Another program reading the target, letting others read too.
    test::THeldLock reader(dir.File("t.smg"), test::THold::Shared);

    // Runs while the lock is held. Were status to ask for the target exclusively, it would fail
    // here with the "in use" error that the rollback below expects.
    TProgramRun run = RunProgram(KVPATCH_PATH, {"status", "t.smg", "p.kv"}, dir.Path().string());
    EXPECT_EQ(run.out, "applied\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);

    // Writing needs the target to itself, so the same reader stops a roll back.
    run = RunProgram(KVPATCH_PATH, {"rollback", "t.smg", "p.kv"}, dir.Path().string());
    // Empty output and exit code 2 mean that the rollback was refused when the target was opened,
    // not broken off halfway.
    EXPECT_EQ(run.out, "");
    // The path is canonical, as kvpatch prints it, and the reason comes from SystemReason, since
    // its wording depends on the platform.
    EXPECT_EQ(run.err, "kvpatch: Cannot open file \"" + (std::filesystem::canonical(dir.Path()) / "t.smg").string() + "\". " +
                           test::SystemReason(test::TSystemFailure::InUse) + "\n");
    EXPECT_EQ(run.exitCode, 2);
    // The target still has the patched bytes, so the refused rollback wrote nothing.
    EXPECT_EQ(ReadFile(dir.File("t.smg")), kPatched);
}

// ---- standard input and pipes: for the commands that only read a patch ----

TEST(KvpatchStandardInput, InfoAndStatusReadThePatchFromIt)
{
    // The patch is on disk as p.kv but reaches kvpatch through its standard input, named "-".
    // Comparing p.kv at the end shows that the file behind the input was only read.
    TTempDir dir;
    WriteFile(dir.File("t.smg"), kPatched);
    WriteFile(dir.File("p.kv"), kAppliedPatch);
    // Writes BE EF at offset 8, just as the patch from standard input does. On this target both
    // count as applied, and the last run below can report an overlap.
    WriteFile(dir.File("b.kv"), kB);
    // The fifth argument of RunProgram is the file that becomes standard input. The empty fourth
    // one leaves standard output captured; the test of lost output further down passes a device
    // there. Each call feeds p.kv from its start, so the three runs do not disturb one another.
    const auto kvpatch = [&](std::vector<std::string> args) {
        return RunProgram(KVPATCH_PATH, args, dir.Path().string(), {}, dir.File("p.kv"));
    };

    TProgramRun run = kvpatch({"info", "-"});
    EXPECT_EQ(run.out, "Firmware:     CG-1\nAuthor:       Иван\nVersion:      1.2\nDescription:  Speed=fast\n"
                       "Code lines:   2\nUndo section: yes\nUndo lines:   2\n");
    EXPECT_EQ(run.exitCode, 0);
    // The same result as with p.kv named as a file: the undo section also arrives through the
    // input, and two lines are judged.
    run = kvpatch({"status", "--verbose", "t.smg", "-"});
    EXPECT_EQ(run.out, "applied\n00000002  applied\n00000008  applied\n");
    EXPECT_EQ(run.exitCode, 0);
    // The dash stands between named files and takes its place in the order of the rows.
    run = kvpatch({"status", "t.smg", "-", "b.kv"});
    // The patch from standard input is listed under the name "-", also in the overlap row. Both
    // are applied, so the code below is 0 in spite of the overlap, which is reported but does not
    // count as a difference.
    EXPECT_EQ(run.out, "applied         -\n"
                       "applied         b.kv\n"
                       "overlap         - and b.kv, first at 00000008\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("p.kv")), kAppliedPatch);
    EXPECT_EQ(ReadFile(dir.File("t.smg")), kPatched);
}

#ifndef _WIN32
// A pipe gives its bytes once and cannot be rewound or measured beforehand, so this passes only if
// kvpatch reads the patch in one go from start to end. POSIX only, because of mkfifo.
TEST(KvpatchStandardInput, StatusReadsAPatchFromANamedPipe)
{
    TTempDir dir;
    WriteFile(dir.File("t.smg"), kPatched);
    // An ASSERT may stand here, before the thread exists. Between the thread's start and join() it
    // must not: a return in between would destroy a joinable thread, which ends the whole test
    // program.
    ASSERT_EQ(::mkfifo(dir.File("p.kv").c_str(), 0600), 0);
    // The writer blocks until kvpatch opens the pipe, and ends once all is written.
    std::thread writer([&] { std::ofstream(dir.File("p.kv"), std::ios::binary) << kAppliedPatch; });
    const TProgramRun run = RunProgram(KVPATCH_PATH, {"status", "t.smg", "p.kv"}, dir.Path().string());
    // Waits for the writer before anything is compared. It returns once kvpatch has opened the
    // pipe and the text has been handed over or the pipe closed.
    writer.join();
    EXPECT_EQ(run.out, "applied\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}
#endif

// ---- help and version ----

TEST(KvpatchHelp, ListsTheFormsAndTheExitCodes)
{
    // An empty folder is enough: help has to come before any file is opened, and the files "a" and
    // "b" in the last form do not exist.
    TTempDir dir;
    // Help is asked for alone, by its short name, after a command and in front of operands. All
    // four must print the same general text, as the same lines are looked for each time.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"status", "--help"}, {"create", "-h", "a", "b"}}) {
        const TProgramRun run = RunProgram(KVPATCH_PATH, args, dir.Path().string());
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        // Pieces of the text, not the whole of it, so that descriptions can be reworded. Those
        // that begin with a line break also prove that a heading starts a line after an empty one.
        // The exit codes listed are the ones the tables above rely on.
        for (const char* line :
             {"Usage: kvpatch info PATCH\n", "  or:  kvpatch apply [OPTION]... TARGET PATCH...\n",
              "  or:  kvpatch rollback [--dry-run] [--progress | -q] TARGET PATCH...\n",
              "  or:  kvpatch status [--verbose] TARGET PATCH...\n",
              "  or:  kvpatch create [OPTION]... ORIGINAL MODIFIED\n", "\nOptions:\n  -h, --help ",
              "  -o, --output=FILE ", "\nExit status:\n", "  0   success; for status: applied (every patch)\n",
              "  1   the operation ended with \"Возникли ошибки!\"; why is on stderr\n",
              "  2   an error was raised; its text is on stderr\n", "  3   status: not applied (no patch)\n",
              "  4   status: partly applied (or some patches applied, some not)\n",
              "  5   status: differs (any patch)\n", "  64  usage mistake\n",
              "  129, 130, 143  apply, rollback: stopped by a closed terminal, Ctrl-C or a\n"})
            EXPECT_NE(run.out.find(line), std::string::npos) << line;
    }
}

// The GNU form: name, package and version; the copyright holder as LICENSE names it; the licence.
TEST(KvpatchVersion, IsTheProjectVersionInTheGnuForm)
{
    TTempDir dir;
    const TProgramRun run = RunProgram(KVPATCH_PATH, {"--version"}, dir.Path().string());
    // KORVEL_VERSION is a string literal from the build and is joined with its neighbours by the
    // compiler, so a new version number needs no change here. The rest is compared word for word,
    // including the line break at the end.
    EXPECT_EQ(run.out, "kvpatch (Korvel Patcher) " KORVEL_VERSION "\n"
                       "Copyright (C) 2026 Korvel Patcher developers\n"
                       "License: MIT <https://opensource.org/licenses/MIT>.\n"
                       "This is free software: you are free to change and redistribute it.\n"
                       "There is NO WARRANTY, to the extent permitted by law.\n");
    // The year and the holder stay those of the licence the program is given under.
    const std::string license = ReadFile(KORVEL_LICENSE_PATH);
    const std::size_t holder = license.find("Copyright (c) ");
    // Has to stop the test: with npos the position computed on the next line would wrap round and
    // yield some unrelated piece of the licence.
    ASSERT_NE(holder, std::string::npos);
    const std::string line = license.substr(holder + 14, license.find('\n', holder) - holder - 14);
    // The licence writes a small (c) and the program a capital one, so only the part after it is
    // compared. The line breaks on both sides make it match a whole line and not part of a longer
    // one.
    EXPECT_NE(run.out.find("\nCopyright (C) " + line + "\n"), std::string::npos) << line;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
}

// ---- the language of kvpatch's own texts ----

#ifndef _WIN32
// The locale's variables as a user's shell sets them: each given is set, the others unset.
struct TLanguageCase {
    // Unique among the Language rows; each of them runs with each test of the fixture.
    const char* name;
    // Pairs of variable and value. A variable used here must also be listed in kVariables, or it
    // would not be restored after the test.
    std::vector<std::pair<const char*, const char*>> variables;
    // The language expected of kvpatch's own texts. False stands for English, whether it was asked
    // for or is what remains when no Russian locale applies.
    bool russian;
};

// kvpatch gets its language from the environment, so the fixture changes this process's own
// variables around each test. They are shared by the whole process, which means that these tests
// must not run at the same time as others in the same process.
class KvpatchLanguage : public ::testing::TestWithParam<TLanguageCase> {
protected:
    // Saves and clears all the variables first and sets the row's afterwards. Otherwise a value
    // from the developer's shell, such as LC_ALL, could override what the row sets, and the result
    // would depend on the machine.
    void SetUp() override
    {
        for (const char* name : kVariables) {
            // The value is copied into a string before the variable is unset, as the pointer from
            // getenv need not stay valid after that. A variable that was not set is not recorded,
            // which is how TearDown knows to leave it unset.
            if (const char* value = std::getenv(name))
                saved_.emplace_back(name, value);
            ::unsetenv(name);
        }
        // An empty list sets nothing, which is the row "Unset". The last argument of setenv allows
        // it to overwrite, though nothing is left to overwrite after the loop above.
        for (const auto& [name, value] : GetParam().variables)
            ::setenv(name, value, 1);
    }
    // gtest calls this also when the test has failed, so the environment is restored in either
    // case and later tests start from the user's own settings.
    void TearDown() override
    {
        // Clears first, for a variable that the row set but the user had not would otherwise stay
        // behind.
        for (const char* name : kVariables)
            ::unsetenv(name);
        for (const auto& [name, value] : saved_)
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // In the order in which gettext lets them decide: LANGUAGE goes before LC_ALL, that before
    // LC_MESSAGES, and LANG comes last. SetUp and TearDown both run over this list.
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
    // The user's values, as strings of their own. gtest makes a new fixture for each test, so the
    // list starts out empty.
    std::vector<std::pair<std::string, std::string>> saved_;
};

// Our own texts follow the language; the design's messages and the exit codes do not.
TEST_P(KvpatchLanguage, OwnTextsFollowItAndNothingElse)
{
    // Picks the expected text in each comparison below. The exit codes do not depend on it.
    const bool ru = GetParam().russian;
    TTempDir dir;
    WriteFile(dir.File("t.smg"), kStock);
    WriteFile(dir.File("p.kv"), kFreshPatch);
    // o.kv does not fit the stock target: its bytes at offset 4 match neither its code nor its
    // undo line. That is what produces the "differs" row, and it makes the dry run over two
    // patches fail.
    WriteFile(dir.File("o.kv"), kOdd);
    const std::string where = FolderText(dir);

    // The first runs are made so that they leave the files alone, being mistakes, reading commands
    // or dry runs. The real application comes last, because it changes t.smg and p.kv.
    const TProgramRun misuse = RunProgram(KVPATCH_PATH, {"apply", "--verbose", "t.smg", "p.kv"}, dir.Path().string());
    // substr(7) drops "usage: " from the form; the Russian word takes its place and the rest,
    // option names included, is the same in both languages.
    EXPECT_EQ(misuse.err, ru ? "kvpatch: неизвестный параметр «--verbose» для apply\nвызов: " + kApplyForm.substr(7)
                             : "kvpatch: unknown option '--verbose' for apply\n" + kApplyForm);
    EXPECT_EQ(misuse.exitCode, 64);

    // t.smg holds kStock, whose first byte is 00, so its text ends at once and the message adds
    // the remark about the NUL byte.
    const TProgramRun notPatch = RunProgram(KVPATCH_PATH, {"info", "t.smg"}, dir.Path().string());
    EXPECT_EQ(notPatch.err, ru ? "kvpatch: t.smg: Это не файл патча: в нём нет строки «[Patch_Code]», а его текст "
                                 "обрывается на байте NUL, как у файла прошивки\n"
                               : "kvpatch: t.smg: This is no patch file: it has no \"[Patch_Code]\" line, and its text "
                                 "ends at a NUL byte, as a firmware file's does\n");
    EXPECT_EQ(notPatch.exitCode, 2);

    const TProgramRun status = RunProgram(KVPATCH_PATH, {"status", "--verbose", "t.smg", "o.kv"}, dir.Path().string());
    EXPECT_EQ(status.out, ru ? "отличается\n00000004  отличается  ожидалось 5566 или 9999, найдено 0405\n"
                             : "differs\n00000004  differs  expected 5566 or 9999, found 0405\n");
    EXPECT_EQ(status.exitCode, 5);

    // p.kv alone would pass, but o.kv is from another firmware and the set is refused whole, also
    // in a dry run.
    const TProgramRun dryRun = RunProgram(KVPATCH_PATH, {"apply", "--dry-run", "t.smg", "p.kv", "o.kv"},
                                          dir.Path().string());
    EXPECT_EQ(dryRun.exitCode, 2);
    const TProgramRun dryRunOne = RunProgram(KVPATCH_PATH, {"apply", "--dry-run", "t.smg", "p.kv"}, dir.Path().string());
    // The outcome message stays Russian in both, and the note in brackets is translated. The
    // Russian one also checks the plural forms for 2 and 4, "строки" and "байта", which differ
    // from those for one.
    EXPECT_EQ(dryRunOne.out, ru ? "p.kv: Операция завершена успешно! (запишет: 2 строки, 4 байта; добавит раздел отката)\n"
                                : "p.kv: Операция завершена успешно! (would write 2 lines, 4 bytes; would add an undo "
                                  "section)\n");
    EXPECT_EQ(dryRunOne.exitCode, 0);

    // The design's own error text and its messages read the same in every language; the
    // system's reason in it is the system's, in the language it has.
    const TProgramRun missing = RunProgram(KVPATCH_PATH, {"apply", "none.smg", "p.kv"}, dir.Path().string());
    // Checks the beginning only, since the reason that follows comes from the system and may be in
    // the reader's language.
    EXPECT_TRUE(missing.err.starts_with("kvpatch: Cannot open file \"" + where + "none.smg\". ")) << missing.err;
    // In an English or C locale the reason is known, so the whole text can be compared.
    if (!ru) {
        EXPECT_EQ(missing.err, "kvpatch: Cannot open file \"" + where + "none.smg\". " +
                                   test::SystemReason(test::TSystemFailure::NoSuchFile) + "\n");
    }
    EXPECT_EQ(missing.exitCode, 2);
    // Has to follow the other runs: it stores an undo section in p.kv and patches t.smg, after
    // which the dry run above would report other things.
    const TProgramRun apply = RunProgram(KVPATCH_PATH, {"apply", "t.smg", "p.kv"}, dir.Path().string());
    EXPECT_EQ(apply.out, kNoUndoData + kSuccess);
    EXPECT_EQ(apply.exitCode, 0);
}

// The engine's own error texts, as kvpatch shows them. The run-time library's words in them and
// the outcome messages stay as they are; the exit code is the same in either language.
struct TEngineError {
    // Goes to SCOPED_TRACE, as these rows are run in a loop and have no gtest name of their own.
    const char* name;
    // Written to t.smg, also in the row "SameFile", whose command does not name it; there it
    // serves to show that the file is left alone.
    std::string target;
    // Written to p.kv. It need not be a patch: for create the row stores plain firmware bytes in
    // it, equal to the target's, to get the error about identical files.
    std::string patch;
    // The same for both languages, so a row differs between them in the expected error text alone.
    std::vector<std::string> args;
    // One value for both languages: scripts that test the code must not depend on the user's
    // locale.
    int exitCode;
    // Also without a language: it is empty or made of the outcome messages, which are not
    // translated.
    std::string out;
    // The target after the run.
    std::string after;
    // {dir} stands for the work folder, as a full path.
    std::string english;
    // Must stay the counterpart of the English text, with the same placeholders, numbers and file
    // names. Quotation marks follow the language, so the names stand in « » here.
    std::string russian;
};

// Makes the rows available to a test that is already parameterized by language, so that each error
// is tried in each locale without writing out every pair.
const std::vector<TEngineError>& EngineErrors()
{
    // Built on the first call and kept until the program ends, which keeps the returned reference
    // valid. In "PastTheEnd" one byte at offset 10 hex would end at 11 hex, beyond the 16 bytes of
    // the file, and the count of one asks for the singular in both languages.
    static const std::vector<TEngineError> errors = {
        {"SameFile", kStock, kFreshPatch, {"status", "p.kv", "p.kv"}, 2, "", kStock,
         "kvpatch: p.kv: The target file \"{dir}p.kv\" and the patch file \"{dir}p.kv\" are the same file. Choose "
         "the firmware file as the target.\n",
         "kvpatch: p.kv: Целевой файл «{dir}p.kv» и файл патча «{dir}p.kv» — один и тот же файл. Выберите в качестве "
         "целевого файл прошивки.\n"},
        {"AlreadyApplied", kPatched, kFreshPatch, {"apply", "t.smg", "p.kv"}, 2, "", kPatched,
         "kvpatch: p.kv: The firmware file \"{dir}t.smg\" already holds every byte the patch \"{dir}p.kv\" writes, so "
         "the bytes the patch replaced are not in it: undo data taken from it now would undo nothing. To undo the "
         "patch, roll it back with the copy of the patch file that was used to apply it; to apply it, choose the "
         "original firmware file. No file was changed.\n",
         "kvpatch: p.kv: Файл прошивки «{dir}t.smg» уже содержит все байты, которые пишет патч «{dir}p.kv», поэтому "
         "байтов, заменённых патчем, в нём нет: данные отката, взятые из него сейчас, ничего бы не отменили. Чтобы "
         "отменить патч, откатите его с той копией файла патча, которой он был применён; чтобы применить его, "
         "выберите исходный файл прошивки. Ни один файл не изменён.\n"},
        // The run-time library's "Stream read error" stays; what follows it is ours, with a count.
        {"PastTheEnd", kStock, kCode + "0002:DEAD\r\n0010:11\r\n", {"apply", "t.smg", "p.kv"}, 2, "", kStock,
         "kvpatch: p.kv:7: Stream read error: the line at offset 0010 writes 1 byte, up to 00000011, past the end "
         "of the target file, which is 16 bytes long (00000010)\n",
         "kvpatch: p.kv:7: Stream read error: строка по смещению 0010 пишет 1 байт, до 00000011, за конец "
         "целевого файла, длина которого в байтах — 16 (00000010)\n"},
        // An error of the run with a note, after the design's messages: the lines before it are written.
        {"RunEndsEarly", kStock, kCode + "0002:DEAD\r\nbroken\r\n0008:BEEF\r\n", {"apply", "t.smg", "p.kv"}, 1,
         kNoUndoData + kErrors, Patched(kStock, 2, "\xDE\xAD"),
         "kvpatch: p.kv:7: This line has no \":\" between an offset and bytes, so the run ends here\n"
         "kvpatch: Line 8 after it reads as a patch line, but no run reaches it: it was not written.\n",
         "kvpatch: p.kv:7: В этой строке нет «:» между смещением и байтами, поэтому выполнение заканчивается на ней\n"
         "kvpatch: Строка 8 после неё читается как строка патча, но выполнение до неё не доходит: она не "
         "записана.\n"},
        {"CreateFromTwins", kStock, kStock, {"create", "t.smg", "p.kv"}, 2, "", kStock,
         "kvpatch: Cannot make a patch: \"{dir}t.smg\" and \"{dir}p.kv\" are identical; there is nothing to patch\n",
         "kvpatch: Не удаётся создать патч: «{dir}t.smg» и «{dir}p.kv» одинаковы; исправлять нечего\n"},
    };
    return errors;
}

// Runs the whole table in the locale that the fixture has set. The rows use EXPECT, so one wrong
// translation does not hide the others.
TEST_P(KvpatchLanguage, EngineErrorsFollowIt)
{
    const bool ru = GetParam().russian;
    for (const TEngineError& error : EngineErrors()) {
        // Adds the row's name to each failure until the end of this turn of the loop; without it
        // the report would show just the locale.
        SCOPED_TRACE(error.name);
        // A new folder for each row, because "RunEndsEarly" writes to both files and would spoil
        // them for the next.
        TTempDir dir;
        WriteFile(dir.File("t.smg"), error.target);
        WriteFile(dir.File("p.kv"), error.patch);
        const std::string where = FolderText(dir);
        const TProgramRun run = RunProgram(KVPATCH_PATH, error.args, dir.Path().string());
        // In this table "{dir}" stands for the path with its separator, so rows write
        // "{dir}t.smg". The tables for create use the same placeholder without the separator.
        EXPECT_EQ(run.err, Replaced(ru ? error.russian : error.english, "{dir}", where));
        EXPECT_EQ(run.out, error.out);
        EXPECT_EQ(run.exitCode, error.exitCode);
        // For "RunEndsEarly" this is kStock with DE AD at offset 2: the line before the break is
        // written, and the one after it is not.
        EXPECT_EQ(ReadFile(dir.File("t.smg")), error.after);
    }
}

// The help in the reader's language, the outcome messages themselves as they are, every line
// within a terminal's 80 columns.
TEST_P(KvpatchLanguage, HelpFollowsIt)
{
    // Each line looked for fits one language only or is an outcome message followed by its
    // translated explanation, so a text that stayed untranslated is found out.
    const bool ru = GetParam().russian;
    TTempDir dir;
    const TProgramRun run = RunProgram(KVPATCH_PATH, {"--help"}, dir.Path().string());
    EXPECT_EQ(run.exitCode, 0);
    // Option and operand names such as [OPTION] and TARGET stay in Latin letters in the Russian
    // text too. The pieces are found anywhere in the output, so their order is not checked.
    const std::vector<std::string> lines =
        ru ? std::vector<std::string>{"Вызов: kvpatch info PATCH\n", "  или: kvpatch apply [OPTION]... TARGET PATCH...\n",
                                      "  или: kvpatch --help | --version\n", "\nКоманды:\n  info      показать ",
                                      "\nПараметры:\n  -h, --help              показать эту справку и выйти\n",
                                      "\nСообщения:\n  Нет данных для отката. Добавляю.\n      первое применение",
                                      "\n  Операция завершена успешно!\n      операция прошла успешно\n",
                                      "\n  Возникли ошибки!\n      в патче нет строк для записи",
                                      "\nКод завершения:\n",
                                      "  1   операция закончилась сообщением «Возникли ошибки!»; причина — в stderr\n"}
           : std::vector<std::string>{"Usage: kvpatch info PATCH\n", "  or:  kvpatch apply [OPTION]... TARGET PATCH...\n",
                                      "  or:  kvpatch --help | --version\n", "\nCommands:\n  info      show ",
                                      "\nOptions:\n  -h, --help              display this help and exit\n",
                                      "\nMessages:\n  Нет данных для отката. Добавляю.\n      first application",
                                      "\n  Операция завершена успешно!\n      the operation succeeded\n",
                                      "\n  Возникли ошибки!\n      errors came up", "\nExit status:\n",
                                      "  1   the operation ended with \"Возникли ошибки!\"; why is on stderr\n"};
    for (const std::string& line : lines)
        EXPECT_NE(run.out.find(line), std::string::npos) << line;
    // Goes through the output line by line. The step is at the end of the body, since it depends
    // on where the line ended.
    for (std::size_t from = 0; from < run.out.size();) {
        const std::size_t end = run.out.find('\n', from);
        // When the last line has no line break, end is npos; the length is then far too large, and
        // substr cuts it to what is left.
        const std::string line = run.out.substr(from, end - from);
        // Characters, not bytes: a UTF-8 continuation byte starts none.
        const auto width = std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
        // 79 and not 80, which leaves the last column free. A Russian line is up to twice as long
        // in bytes: "Вызов" has 10 bytes but counts as 5.
        EXPECT_LE(width, 79) << line;
        // Steps over the line break, or ends the loop when there was none. Adding 1 to npos would
        // give 0 and start again from the top for ever.
        from = end == std::string::npos ? run.out.size() : end + 1;
    }
}

// The rows follow gettext's order. LC_MESSAGES beats LANG, LC_ALL beats LANG, and LANGUAGE beats
// an English LANG, its first entry being "ru". With no variable set the texts are English. The
// Russian rows need the locales they name to be installed where the tests run, since gettext gives
// the untranslated text when a locale cannot be set.
INSTANTIATE_TEST_SUITE_P(
    Language, KvpatchLanguage,
    ::testing::Values(TLanguageCase{"Russian", {{"LANG", "ru_RU.UTF-8"}}, true},
                      TLanguageCase{"English", {{"LANG", "en_US.UTF-8"}}, false},
                      TLanguageCase{"C", {{"LANG", "C"}}, false},
                      TLanguageCase{"Unset", {}, false},
                      TLanguageCase{"MessagesOnly", {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ru_RU.UTF-8"}}, true},
                      TLanguageCase{"AllOverrides", {{"LANG", "ru_RU.UTF-8"}, {"LC_ALL", "C.UTF-8"}}, false},
                      TLanguageCase{"LanguageList", {{"LANG", "en_GB.UTF-8"}, {"LANGUAGE", "ru:en"}}, true},
                      // In the C locale gettext ignores LANGUAGE.
                      TLanguageCase{"LanguageInC", {{"LANG", "C"}, {"LANGUAGE", "ru"}}, false}),
    test::CaseName);
#endif

// ---- output that cannot be written ----

TEST(KvpatchOutput, LostOutputIsAnError)
{
    // The device, on which each write fails as if the disk were full, exists on Linux but not on
    // all systems. Elsewhere the test is reported as skipped and not as passed.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    TTempDir dir;
    WriteFile(dir.File("p.kv"), kFreshPatch);
    // The fourth argument sends standard output to the given file. The patch is good and info
    // succeeds in all else, so the lost output is the one thing that can turn the code into 2. A
    // script that redirects the output would otherwise take an empty file for a result.
    const TProgramRun run = RunProgram(KVPATCH_PATH, {"info", "p.kv"}, dir.Path().string(), "/dev/full");
    EXPECT_EQ(run.err, "kvpatch: Cannot write to standard output\n");
    EXPECT_EQ(run.exitCode, 2);
}

// ---- a build script's round trip ----

TEST(KvpatchScript, RoundTripRestoresTheTargetByteForByte)
{
    // Each step builds on the files the one before has left, so the steps cannot be put in another
    // order. The exit codes are checked along with the texts, as a script goes by them.
    TTempDir dir;
    WriteFile(dir.File("fw.smg"), kStock);
    WriteFile(dir.File("fix.kv"), kFreshPatch);
    const auto kvpatch = [&](std::vector<std::string> args) {
        return RunProgram(KVPATCH_PATH, args, dir.Path().string());
    };

    // Code 3 is no failure here: it tells the script that the patch can be applied. The patch has
    // no undo section yet, so the answer rests on the new bytes not being in the target.
    TProgramRun run = kvpatch({"status", "fw.smg", "fix.kv"});
    EXPECT_EQ(run.out, "not applied\n");
    EXPECT_EQ(run.exitCode, 3);

    // The notice comes first, because this first application stores the replaced bytes in fix.kv.
    // The rollback below depends on them.
    run = kvpatch({"apply", "fw.smg", "fix.kv"});
    EXPECT_EQ(run.out, kNoUndoData + kSuccess);
    EXPECT_EQ(run.exitCode, 0);

    run = kvpatch({"status", "fw.smg", "fix.kv"});
    EXPECT_EQ(run.out, "applied\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(dir.File("fw.smg")), kPatched);

    // Works with the fix.kv that apply has just extended; with the patch as it was at the start
    // there would be nothing to write back.
    run = kvpatch({"rollback", "fw.smg", "fix.kv"});
    EXPECT_EQ(run.out, kSuccess);
    EXPECT_EQ(run.exitCode, 0);

    // Back to code 3, the same answer as before the patch was applied. Now it rests on the undo
    // data, which is still in the patch and equals the target's bytes.
    run = kvpatch({"status", "fw.smg", "fix.kv"});
    EXPECT_EQ(run.out, "not applied\n");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(run.err, "");

    EXPECT_EQ(ReadFile(dir.File("fw.smg")), kStock);
}

// A patch author's round: make the patch from two files, then use it on a copy of the original.
TEST(KvpatchScript, CreatedPatchTurnsTheOriginalIntoTheModified)
{
    // Three firmware files: two to make the patch from and fw.smg, a copy of the first, to use it
    // on. stock.smg is left as it is, so status can be compared between a patched and an unpatched
    // file at any time.
    TTempDir dir;
    WriteFile(dir.File("stock.smg"), kStock);
    WriteFile(dir.File("edited.smg"), kSevenAndLast);
    WriteFile(dir.File("fw.smg"), kStock);
    const auto kvpatch = [&](std::vector<std::string> args) {
        return RunProgram(KVPATCH_PATH, args, dir.Path().string());
    };

    // The difference is a run of seven bytes from offset 0 and the single last byte. With four
    // bytes to a line the run becomes 4 + 3, so the patch has three code lines, and as many undo
    // lines.
    TProgramRun run = kvpatch({"create", "stock.smg", "edited.smg", "-o", "fix.kv", "--line-bytes", "4"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exitCode, 0);
    // Kept so that the later comparison can show that applying the patch does not change it.
    const std::string made = ReadFile(dir.File("fix.kv"));

    run = kvpatch({"info", "fix.kv"});
    // Looks for the counts alone; the header lines above them are empty here and are checked
    // elsewhere. The output is added to a failure, as a failed search would otherwise show a bare
    // position.
    EXPECT_NE(run.out.find("Code lines:   3\nUndo section: yes\nUndo lines:   3\n"), std::string::npos) << run.out;
    EXPECT_EQ(kvpatch({"status", "stock.smg", "fix.kv"}).out, "not applied\n");
    EXPECT_EQ(kvpatch({"status", "edited.smg", "fix.kv"}).out, "applied\n");

    // It carries the original's bytes: nothing to add to it.
    run = kvpatch({"apply", "fw.smg", "fix.kv"});
    // The success line without the notice of missing undo data: create has stored the original's
    // bytes in the patch already.
    EXPECT_EQ(run.out, kSuccess);
    EXPECT_EQ(ReadFile(dir.File("fix.kv")), made);
    EXPECT_EQ(ReadFile(dir.File("fw.smg")), kSevenAndLast);
    // stock.smg must still be unpatched, which proves that apply wrote to the file it was given
    // and not to the one the patch was made from.
    EXPECT_EQ(kvpatch({"status", "stock.smg", "fix.kv"}).out, "not applied\n");
    EXPECT_EQ(kvpatch({"status", "fw.smg", "fix.kv"}).out, "applied\n");

    run = kvpatch({"rollback", "fw.smg", "fix.kv"});
    EXPECT_EQ(run.out, kSuccess);
    EXPECT_EQ(ReadFile(dir.File("fw.smg")), kStock);
}

// ---- file names beyond ASCII ----

TEST(KvpatchNames, FilesInAFolderNamedInCyrillicRoundTrip)
{
    // Two ways in which such names reach the program are tried: in full paths as arguments, and as
    // the working folder with short names.
    TTempDir dir;
    const std::string folder = dir.File("Прошивки");
    // The path is made from UTF-8 explicitly. On Windows a plain string would be read in the
    // system's code page, and the folder would get another name.
    std::filesystem::create_directory(test::Utf8Path(folder));
    const std::string target = folder + "/прошивка.smg", patch = folder + "/исправление.kv";
    WriteFile(target, kStock);
    WriteFile(patch, kFreshPatch);

    // The working folder is the plain one here, so the Cyrillic names come from the arguments
    // alone.
    TProgramRun run = RunProgram(KVPATCH_PATH, {"apply", target, patch}, dir.Path().string());
    EXPECT_EQ(run.out, kNoUndoData + kSuccess);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(target), kPatched);
    EXPECT_EQ(ReadFile(patch), kAppliedPatch);

    // Now the folder itself is the working folder, and the short names are resolved against it.
    // The rollback reads the undo section that the run before has stored.
    run = RunProgram(KVPATCH_PATH, {"rollback", "прошивка.smg", "исправление.kv"}, folder);
    EXPECT_EQ(run.out, kSuccess);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(target), kStock);

    // Errors name the file in UTF-8.
    run = RunProgram(KVPATCH_PATH, {"info", "нет.kv"}, folder);
    // The folder is resolved first and the name added after, because canonical() throws for a file
    // that does not exist. u8string() gives UTF-8 on each platform, which the next line copies
    // into a plain string, as C++20 has no conversion between the two types.
    const std::u8string missing = (std::filesystem::canonical(test::Utf8Path(folder)) / u8"нет.kv").u8string();
    // The full path with its Cyrillic parts must come out as the same UTF-8 bytes, not in a code
    // page and not with replacement characters.
    EXPECT_EQ(run.err, "kvpatch: Cannot open file \"" + std::string(missing.begin(), missing.end()) + "\". " +
                           test::SystemReason(test::TSystemFailure::NoSuchFile) + "\n");
    EXPECT_EQ(run.exitCode, 2);
}

} // namespace
} // namespace korvel
