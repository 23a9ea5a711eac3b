// Faults from outside (other processes, file-size limits, failing writes) and hostile patch
// files. After each, both files are compared byte for byte with what they must hold.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::string_literals;
using test::ErrorOf;
using test::Hex;
using test::kErrors;
using test::kNoUndo;
using test::kSuccess;
using test::Patched;
using test::PrintTo;
using test::ReadFile;
using test::TOperation;
using test::WriteFile;

// Bytes seven apart, as the undo lines below spell them out (byte 10 is 70).
std::string SevenApart(std::size_t size)
{
    return test::CountingBytes(size, 0, 7);
}

bool ReadAll(int fd, std::string& out)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

// Runs body in a forked child whose files may not grow past limit bytes, as on a full disk
// or under `prlimit --fsize`; returns what body returned there. SIGXFSZ keeps its default,
// which kills the process: the engine itself must turn it into a failed write.
std::string RunWithFileSizeLimit(rlim_t limit, const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork");
    if (child == 0) {
        ::close(channel[0]);
        ::signal(SIGXFSZ, SIG_DFL);
        const rlimit fileSize{limit, limit};
        std::string result = ::setrlimit(RLIMIT_FSIZE, &fileSize) == 0 ? body() : "(setrlimit failed)";
        for (std::size_t done = 0; done < result.size();) {
            const ssize_t put = ::write(channel[1], result.data() + done, result.size() - done);
            if (put <= 0)
                ::_exit(2);
            done += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    const bool read = ReadAll(channel[0], result);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "(the child process failed)";
    return result;
}

class Robustness : public test::TPatchFiles {
protected:
    // Every byte under the lines holds either its old or its new value; nothing else changed.
    void ExpectOnlyLinesTouched(const std::string& original, const std::string& patched)
    {
        const std::string now = ReadFile(target);
        ASSERT_EQ(now.size(), original.size());
        for (std::size_t i = 0; i < now.size(); ++i)
            ASSERT_TRUE(now[i] == original[i] || now[i] == patched[i]) << "byte " << i;
    }
};

// ---- A real file-size limit while the undo section is appended ----

struct TLimitCase {
    const char* name;
    std::size_t lines;          // code lines, 16 bytes each, 16 apart
    std::ptrdiff_t roomAfter;   // how far past the patch file's size the limit lies
};

class UndoSectionOverTheLimit : public Robustness, public ::testing::WithParamInterface<TLimitCase> {};

TEST_P(UndoSectionOverTheLimit, LeavesBothFilesAsTheyWere)
{
    const TLimitCase& c = GetParam();
    std::string text = "Firmware=X\r\n[Patch_Code]\r\n";
    char line[64];
    for (std::size_t i = 0; i < c.lines; ++i) {
        std::snprintf(line, sizeof line, "%zX:00112233445566778899AABBCCDDEEFF\r\n", i * 16);
        text += line;
    }
    const std::string original = SevenApart(c.lines * 16 + 16);
    Given(text, original);

    const auto limit = static_cast<rlim_t>(static_cast<std::ptrdiff_t>(text.size()) + c.roomAfter);
    const std::string error = RunWithFileSizeLimit(limit, [&] { return ErrorOf([&] { Apply(); }); });
    EXPECT_EQ(error, test::IoError(EFBIG, "storing the new content of", FullPath(patch)));
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_TRUE(ReadFile(target) == original);

    // Without the limit the same application goes through and can be undone.
    EXPECT_TRUE(Apply());
    EXPECT_TRUE(RollBack());
    EXPECT_TRUE(ReadFile(target) == original);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UndoSectionOverTheLimit,
    ::testing::Values(
        // The file is already larger than the limit allows.
        TLimitCase{"NoRoomAtAll", 3, -5},
        TLimitCase{"RoomForNothing", 3, 0},
        TLimitCase{"RoomForPartOfTheMarker", 3, 9},
        TLimitCase{"RoomForPartOfALine", 3, 30},
        // Larger than the writer's buffer: the first part reaches the file, a later one fails.
        TLimitCase{"FailsAfterAWholeBufferLanded", 12000, 300000}),
    test::CaseName);

// ---- The target's writes fail midway: what is in the patch file brings it back ----

TEST_F(Robustness, TargetWriteStoppedByAFileSizeLimitIsPutBack)
{
    // The limit lies inside the second line; the patch file stays well below it.
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n8000:BBCCDDEE\r\n";
    const std::string original = SevenApart(0x10000);
    const std::string undoSection = "\r\n[Patch_Undo]\r\n10:" + Hex(original.substr(0x10, 1)) + "\r\n8000:" +
                                    Hex(original.substr(0x8000, 4)) + "\r\n";
    const std::string patched = Patched(Patched(original, 0x10, "\xAA"s), 0x8000, "\xBB\xCC\xDD\xEE"s);
    Given(text, original);

    const std::string error = RunWithFileSizeLimit(0x8002, [&] { return ErrorOf([&] { Apply(); }); });
    EXPECT_EQ(error, test::IoError(EFBIG, "writing", FullPath(target)));
    EXPECT_EQ(ReadFile(patch), text + undoSection);
    // The first line's byte went back: the target is as it was, the patch ready to be applied again.
    EXPECT_TRUE(ReadFile(target) == original);

    patchList = LoadPatchList(patch);
    EXPECT_TRUE(RollBack());
    EXPECT_TRUE(ReadFile(target) == original);
    EXPECT_TRUE(Apply());
    EXPECT_TRUE(ReadFile(target) == patched);
    EXPECT_EQ(ReadFile(patch), text + undoSection);
}

struct TMidwayCase {
    const char* name;
    TOperation operation;
};

// Two lines far enough apart to reach the target in separate writes, with their undo data.
class WriteFailsMidway : public Robustness, public ::testing::WithParamInterface<TMidwayCase> {
protected:
    const std::string original = SevenApart(0x10000);
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n9000:BBCC\r\n\r\n[Patch_Undo]\r\n10:" +
                             Hex(original.substr(0x10, 1)) + "\r\n9000:" + Hex(original.substr(0x9000, 2)) + "\r\n";
    const std::string patched = Patched(Patched(original, 0x10, "\xAA"s), 0x9000, "\xBB\xCC"s);
    const bool rollBack = GetParam().operation == TOperation::RollBack;
    const std::string before = rollBack ? patched : original;
    const std::string after = rollBack ? original : patched;
};

TEST_P(WriteFailsMidway, IsReportedAndTheOperationCanBeRepeated)
{
    Given(text, before);

    // Two bytes reach the target, then the device fails: part of the lines is written,
    // however the writes are batched.
    std::size_t room = 2;
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call != TFileCall::Write || path != target || size <= room) {
            room -= call == TFileCall::Write && path == target ? size : 0;
            return TCallVerdict{size, 0};
        }
        const TCallVerdict verdict{room, EIO};
        room = 0;
        return verdict;
    });
    EXPECT_EQ(ErrorOf([&] { rollBack ? RollBack(&seam) : Apply(&seam); }), test::IoError(EIO, "writing", FullPath(target)));
    EXPECT_EQ(room, 0u);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(ReadFile(patch), text);
    ExpectOnlyLinesTouched(before, after);

    EXPECT_TRUE(rollBack ? RollBack() : Apply());
    EXPECT_TRUE(ReadFile(target) == after);
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kSuccess}));
}

// A write that fails once, in the second line: one patch alone is put back, as one of a set is.
TEST_P(WriteFailsMidway, OnceIsPutBack)
{
    Given(text, before);
    bool failed = false;
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size) {
        if (call != TFileCall::Write || path != target || offset + size <= 0x9000 || std::exchange(failed, true))
            return TCallVerdict{size, 0};
        return TCallVerdict{1, EIO};
    });
    std::vector<std::string> notes;
    try {
        rollBack ? RollBack(&seam) : Apply(&seam);
        ADD_FAILURE() << "no error";
    } catch (const EPatchError& e) {
        EXPECT_EQ(std::string(e.what()), test::IoError(EIO, "writing", FullPath(target)));
        notes = e.Notes();
    }
    EXPECT_EQ(notes, (std::vector<std::string>{"Nothing of this run stays: the bytes it had written into the target "
                                               "were put back."}));
    EXPECT_TRUE(ReadFile(target) == before);
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, WriteFailsMidway,
                         ::testing::Values(TMidwayCase{"Reapplication", TOperation::Reapplication},
                                           TMidwayCase{"RollBack", TOperation::RollBack}),
                         test::CaseName);

// ---- Thousands of lines in no order: each byte as the last line over it leaves it ----

struct TShuffledCase {
    const char* name;
    std::size_t targetSize;
    std::size_t lines;
    std::size_t offsetPool;  // offsets drawn from this many places, so many lines share one
    std::size_t longestLine;
};

class ShuffledLines : public Robustness, public ::testing::WithParamInterface<TShuffledCase> {};

TEST_P(ShuffledLines, MatchAPlainModelAndRollBack)
{
    const TShuffledCase& c = GetParam();
    std::mt19937 random(static_cast<unsigned>(c.lines));
    std::string original(c.targetSize, '\0');
    for (auto& byte : original)
        byte = static_cast<char>(random());
    std::vector<std::size_t> pool(c.offsetPool);
    for (auto& offset : pool)
        offset = random() % c.targetSize;

    // The model writes each line in turn, as a plain seek and write would.
    std::string text = "Firmware=X\r\n[Patch_Code]\r\n";
    std::string undo = "\r\n[Patch_Undo]\r\n";
    std::string expected = original;
    char offsetText[32];
    for (std::size_t i = 0; i < c.lines; ++i) {
        const std::size_t offset = pool[random() % pool.size()];
        const std::size_t length = std::min<std::size_t>(random() % (c.longestLine + 1), c.targetSize - offset);
        std::string bytes(length, '\0');
        for (auto& byte : bytes)
            byte = static_cast<char>(random());
        std::snprintf(offsetText, sizeof offsetText, i % 2 ? "%zX" : "%08zx", offset);
        text += offsetText + ":"s + Hex(bytes) + "\r\n";
        undo += offsetText + ":"s + Hex(original.substr(offset, length)) + "\r\n";
        expected.replace(offset, length, bytes);
    }
    Given(text, original);

    ASSERT_TRUE(Apply());
    EXPECT_TRUE(ReadFile(target) == expected);
    EXPECT_TRUE(ReadFile(patch) == text + undo);
    ASSERT_TRUE(RollBack());
    EXPECT_TRUE(ReadFile(target) == original);
    patchList = LoadPatchList(patch);
    ASSERT_TRUE(Apply());
    EXPECT_TRUE(ReadFile(target) == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ShuffledLines,
    ::testing::Values(
        // Offsets wider than one 4 MiB pass, lines crossing its edges, gaps of every size.
        TShuffledCase{"SpreadOverNineMegabytes", 9u << 20, 20000, 15000, 40},
        // Thousands of lines on a few bytes: most share an offset with others.
        TShuffledCase{"CrowdedOnAKilobyte", 1024, 12000, 300, 12},
        // Two places taking turns: where lines share an offset, the later one must win.
        TShuffledCase{"TwoOffsetsTakingTurns", 64, 5000, 2, 8}),
    test::CaseName);

// ---- Hostile patch files: a clear error or a clear outcome ----

constexpr std::size_t kHundredMegabytes = 100u << 20;
const std::string kHead = "Firmware=X\r\n[Patch_Code]\r\n";

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Bytes of every value but those named, from a fixed seed.
std::string Garbage(std::size_t size, const std::string& without)
{
    std::mt19937 random(20240611);
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        const char c = static_cast<char>(random());
        if (without.find(c) == std::string::npos)
            bytes += c;
    }
    return bytes;
}

struct THostileCase {
    const char* name;
    std::string (*patchText)();
    TOperation operation;
    // Empty when the operation ends with an outcome instead.
    std::string (*error)();
    bool outcome;
    // Where the target changes: offset and bytes.
    std::size_t offset;
    std::string bytes;
    // What an application appends to the patch file.
    std::string appended;
};

std::string NoError()
{
    return {};
}

std::string ConvertError(const std::string& text)
{
    return EConvertError(text).what();
}

class HostilePatch : public Robustness, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(HostilePatch, GivesAClearErrorOrOutcome)
{
    const THostileCase& c = GetParam();
    const std::string text = c.patchText();
    const std::string original = SevenApart(64);
    Given(text, original);
    const bool first = c.operation == TOperation::FirstApplication;
    ASSERT_EQ(FindLine(patchList, kUndoMarker) == -1, first);

    const std::string expectedError = test::Replaced(c.error(), "{patch}", patch);
    bool outcome = false;
    const std::string error = ErrorOf([&] { outcome = Run(c.operation); });
    // Only a run that nothing refused says that it adds undo data.
    std::vector<std::string> expectedMessages;
    if (first && expectedError.empty())
        expectedMessages.push_back(kNoUndo);
    if (expectedError.empty()) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(outcome, c.outcome);
        expectedMessages.push_back(c.outcome ? kSuccess : kErrors);
        EXPECT_TRUE(ReadFile(target) == Patched(original, c.offset, c.bytes));
        EXPECT_TRUE(ReadFile(patch) == text + c.appended);
    } else {
        EXPECT_TRUE(error == expectedError) << error.substr(0, 200);
        EXPECT_TRUE(ReadFile(target) == original);
        EXPECT_TRUE(ReadFile(patch) == text);
    }
    EXPECT_EQ(messages.shown, expectedMessages);
}

INSTANTIATE_TEST_SUITE_P(
    HundredMegabyteLine, HostilePatch,
    ::testing::Values(
        // Spaces count for nothing, so this is one valid byte.
        THostileCase{"ValidMostlySpaces", [] { return kHead + "10: A" + std::string(kHundredMegabytes, ' ') + "A\r\n"; },
                     TOperation::FirstApplication, NoError, true, 0x10, "\xAA", "\r\n[Patch_Undo]\r\n10:70\r\n"},
        THostileCase{"ValidDigitsPastTheEnd", [] { return kHead + "0:" + std::string(kHundredMegabytes, '0'); },
                     TOperation::FirstApplication,
                     [] {
                         return "Stream read error: the line at offset 0 writes 52428800 bytes, up to 03200000, past "
                                "the end of the target file, which is 64 bytes long (00000040)"s;
                     },
                     false, 0, "", ""},
        THostileCase{"BadPairAtTheVeryEnd",
                     [] { return kHead + "0:" + std::string(kHundredMegabytes, 'F') + "FG"; },
                     TOperation::FirstApplication, [] { return ConvertError("$FG"); }, false, 0, "", ""},
        THostileCase{"NoColon", [] { return kHead + std::string(kHundredMegabytes, 'F') + "\r\n10:AA\r\n"; },
                     TOperation::FirstApplication, NoError, false, 0, "", ""},
        THostileCase{"HeaderValue",
                     [] { return "Description=" + std::string(kHundredMegabytes, 'x') + "\r\n" + kHead + "10:AA\r\n"; },
                     TOperation::FirstApplication, NoError, true, 0x10, "\xAA", "\r\n[Patch_Undo]\r\n10:70\r\n"}),
    test::CaseName);

INSTANTIATE_TEST_SUITE_P(
    OnlyColons, HostilePatch,
    ::testing::Values(
        THostileCase{"One", [] { return kHead + ":\r\n"; }, TOperation::FirstApplication,
                     [] { return ConvertError("$"); }, false, 0, "", ""},
        THostileCase{"Two", [] { return kHead + "::\r\n"; }, TOperation::FirstApplication,
                     [] { return ConvertError("$0:"); }, false, 0, "", ""},
        THostileCase{"Three", [] { return kHead + ":::\r\n"; }, TOperation::FirstApplication,
                     [] { return ConvertError("$::"); }, false, 0, "", ""},
        THostileCase{"AMegabyteLine", [] { return kHead + std::string(1u << 20, ':') + "\r\n"; },
                     TOperation::FirstApplication, [] { return ConvertError("$0:"); }, false, 0, "", ""},
        THostileCase{"AMillionLines", [] { return kHead + Repeated(":\r\n", 1000000); }, TOperation::FirstApplication,
                     [] { return ConvertError("$"); }, false, 0, "", ""},
        THostileCase{"InTheUndoSection", [] { return kHead + "10:AA\r\n[Patch_Undo]\r\n" + Repeated(":\r\n", 1000); },
                     TOperation::RollBack, [] { return ConvertError("$"); }, false, 0, "", ""}),
    test::CaseName);

INSTANTIATE_TEST_SUITE_P(
    AMillionMarkers, HostilePatch,
    ::testing::Values(
        THostileCase{"CodeMarkersFromTheFirstLine", [] { return Repeated("[Patch_Code]\r\n", 1000000); },
                     TOperation::FirstApplication, NoError, false, 0, "", ""},
        THostileCase{"CodeMarkersAfterAHeader", [] { return "Firmware=X\r\n" + Repeated("[patch_code]\r\n", 1000000); },
                     TOperation::FirstApplication, NoError, false, 0, "", ""},
        // The undo section holds no line, so the line's old bytes would be stored nowhere.
        THostileCase{"UndoMarkersReapplied", [] { return kHead + "10:AA\r\n" + Repeated("[Patch_Undo]\r\n", 1000000); },
                     TOperation::Reapplication,
                     [] {
                         return "The undo section of the patch file \"{patch}\" holds no line for the code line at "
                                "offset 00000010, so the bytes that line would replace would be stored nowhere: the "
                                "section was cut short (by a run that stopped at a line it could not read, or by a "
                                "copy made in part). Roll back, then delete the undo section (\"[Patch_Undo]\" and "
                                "the lines after it) from the patch file and apply it again."s;
                     },
                     false, 0, "", ""},
        THostileCase{"UndoMarkersRolledBack", [] { return kHead + "10:AA\r\n" + Repeated("[Patch_Undo]\r\n", 1000000); },
                     TOperation::RollBack, NoError, false, 0, "", ""},
        THostileCase{"Alternating", [] { return "Firmware=X\r\n" + Repeated("[Patch_Code]\r\n[Patch_Undo]\r\n", 500000); },
                     TOperation::Reapplication, NoError, false, 0, "", ""}),
    test::CaseName);

INSTANTIATE_TEST_SUITE_P(
    BinaryGarbage, HostilePatch,
    ::testing::Values(
        THostileCase{"BeforeTheCodeMarker",
                     [] { return Garbage(1u << 20, "\0\r\n"s) + "\r\n" + kHead + "10:AA\r\n"; },
                     TOperation::FirstApplication, NoError, true, 0x10, "\xAA", "\r\n[Patch_Undo]\r\n10:70\r\n"},
        THostileCase{"ALineWithoutColon", [] { return kHead + Garbage(1u << 20, "\0\r\n:"s) + "\r\n10:AA\r\n"; },
                     TOperation::FirstApplication, NoError, false, 0, "", ""},
        THostileCase{"AfterTheColon",
                     [] { return kHead + "10:G" + Garbage((1u << 20) + 1, "\0\r\n "s) + "\r\n"; },
                     TOperation::FirstApplication,
                     [] { return ConvertError("$G"s + Garbage(1, "\0\r\n "s)); }, false, 0, "", ""}),
    test::CaseName);

INSTANTIATE_TEST_SUITE_P(
    NulInTheMiddle, HostilePatch,
    ::testing::Values(
        THostileCase{"OfTheHeader", [] { return "Firm\0ware=X\r\n"s + kHead + "10:AA\r\n"; }, TOperation::FirstApplication,
                     NoError, false, 0, "", ""},
        THostileCase{"OfACodeLine", [] { return kHead + "10:A\0A\r\n"s; }, TOperation::FirstApplication,
                     [] {
                         return "The patch file holds a NUL byte: undo data added after it could never be read back. "
                                "Remove the NUL byte and choose the patch again."s;
                     },
                     false, 0, "", ""}),
    test::CaseName);

INSTANTIATE_TEST_SUITE_P(
    Offsets, HostilePatch,
    ::testing::Values(
        THostileCase{"LargestFirstApplication", [] { return kHead + "7FFFFFFF:AA\r\n"; }, TOperation::FirstApplication,
                     [] {
                         return "Stream read error: the line at offset 7FFFFFFF writes 1 byte, up to 80000000, past "
                                "the end of the target file, which is 64 bytes long (00000040)"s;
                     },
                     false, 0, "", ""},
        THostileCase{"LargestReapplication", [] { return kHead + "7FFFFFFF:AA\r\n[Patch_Undo]\r\n"; },
                     TOperation::Reapplication,
                     [] { return "The bytes of the line at offset 7FFFFFFF reach past the end of the target file"s; },
                     false, 0, "", ""},
        // Writes no byte, so it stores no undo section either.
        THostileCase{"LargestWithNoBytes", [] { return kHead + "7FFFFFFF:\r\n"; }, TOperation::FirstApplication,
                     NoError, true, 0, "", ""},
        THostileCase{"LargestRolledBack", [] { return kHead + "10:AA\r\n[Patch_Undo]\r\n7FFFFFFF:00\r\n"; },
                     TOperation::RollBack,
                     [] { return "The bytes of the line at offset 7FFFFFFF reach past the end of the target file"s; },
                     false, 0, "", ""},
        THostileCase{"FirstNegativeWithNoBytes", [] { return kHead + "80000000:\r\n"; }, TOperation::FirstApplication,
                     [] { return "Offset 80000000 is out of range: the largest offset a patch line can name is 7FFFFFFF"s; },
                     false, 0, "", ""},
        THostileCase{"AllOnesAfterLeadingZeros", [] { return kHead + "00000000FFFFFFFF:AA\r\n"; },
                     TOperation::FirstApplication,
                     [] {
                         return "Offset 00000000FFFFFFFF is out of range: the largest offset a patch line can name is "
                                "7FFFFFFF"s;
                     },
                     false, 0, "", ""},
        THostileCase{"NineSignificantDigits", [] { return kHead + "0100000000:\r\n"; }, TOperation::FirstApplication,
                     [] { return ConvertError("$0100000000"); }, false, 0, "", ""}),
    test::CaseName);

// A target of exactly 2 GiB (sparse): 7FFFFFFF is its last byte.
TEST_F(Robustness, LargestOffsetReachesTheLastByteOfATwoGigabyteTarget)
{
    constexpr std::uint64_t kSize = 0x80000000u;
    const std::string text = kHead + "7FFFFFFE:AABB\r\n";
    WriteFile(patch, text);
    {
        const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kSize)), 0);
        ::close(fd);
    }
    auto tail = [&] {
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        char bytes[4] = {};
        EXPECT_EQ(::pread(fd, bytes, 4, static_cast<off_t>(kSize - 4)), 4);
        ::close(fd);
        EXPECT_EQ(std::filesystem::file_size(target), kSize);
        return std::string(bytes, 4);
    };

    patchList = LoadPatchList(patch);
    EXPECT_TRUE(Apply());
    EXPECT_EQ(tail(), "\0\0\xAA\xBB"s);
    EXPECT_EQ(ReadFile(patch), text + "\r\n[Patch_Undo]\r\n7FFFFFFE:0000\r\n");
    EXPECT_TRUE(RollBack());
    EXPECT_EQ(tail(), "\0\0\0\0"s);

    // One byte further reaches past the end.
    const std::string pastEnd = kHead + "7FFFFFFF:AABB\r\n";
    WriteFile(patch, pastEnd);
    patchList = LoadPatchList(patch);
    EXPECT_EQ(ErrorOf([&] { Apply(); }), "Stream read error: the line at offset 7FFFFFFF writes 2 bytes, up to 80000001, "
                                         "past the end of the target file, which is 2147483648 bytes long (80000000)");
    EXPECT_EQ(tail(), "\0\0\0\0"s);
    EXPECT_EQ(ReadFile(patch), pastEnd);
}

} // namespace
} // namespace korvel
