#include "Cp1251.h"
#include "Errors.h"
#include "FileAccess.h"
#include "PatchMaker.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <variant>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_UNDER_ASAN 1
#endif
#endif

namespace korvel {
namespace {

using namespace std::string_literals;
using test::ErrorOf;
using test::PrintTo;
using test::ReadFile;
using test::TRecordedMessages;
using test::TTempDir;
using test::WriteFile;

// ---- Windows-1251 from UTF-8 ----

struct TEncodeCase {
    const char* name;
    std::string utf8;
    std::string cp1251;  // when it encodes
    cp1251::TUnencodable bad = {};
};

class FromUtf8 : public ::testing::TestWithParam<TEncodeCase> {};

TEST_P(FromUtf8, EncodesOrNamesWhatItCannot)
{
    const TEncodeCase& c = GetParam();
    const auto encoded = cp1251::FromUtf8(c.utf8);
    if (const auto* text = std::get_if<std::string>(&encoded)) {
        EXPECT_EQ(*text, c.cp1251);
        EXPECT_EQ(c.bad.length, 0u) << "expected it to fail";
        return;
    }
    const auto& bad = std::get<cp1251::TUnencodable>(encoded);
    EXPECT_EQ(bad.at, c.bad.at);
    EXPECT_EQ(bad.length, c.bad.length);
    EXPECT_EQ(bad.codePoint, c.bad.codePoint);
}

INSTANTIATE_TEST_SUITE_P(
    Cp1251, FromUtf8,
    ::testing::Values(
        TEncodeCase{"Empty", "", ""},
        TEncodeCase{"AsciiWithTab", "CG 2.14\t=x", "CG 2.14\t=x"},
        TEncodeCase{"Cyrillic", "Иван ёЁ", "\xC8\xE2\xE0\xED \xB8\xA8"},
        TEncodeCase{"IrregularLettersAndSigns", "ЂђЎўЈј€№“”", "\x80\x90\xA1\xA2\xA3\xBC\x88\xB9\x93\x94"},
        TEncodeCase{"NoBreakSpace", "\u00A0", "\xA0"},
        // The decoder shows the unassigned byte 98 as U+FFFD; that does not make it a character of the page.
        TEncodeCase{"ReplacementCharacter", "a\uFFFD", "", {1, 3, U'\uFFFD'}},
        TEncodeCase{"Katakana", "aツb", "", {1, 3, U'ツ'}},
        TEncodeCase{"LatinWithAccent", "café", "", {3, 2, U'é'}},
        TEncodeCase{"FourByteCharacter", "\U0001F600", "", {0, 4, U'\U0001F600'}},
        TEncodeCase{"ByteFF", "ab\xFF", "", {2, 1, std::nullopt}},
        TEncodeCase{"LoneContinuation", "\x80", "", {0, 1, std::nullopt}},
        TEncodeCase{"OverlongTwoBytes", "\xC0\x80", "", {0, 1, std::nullopt}},
        TEncodeCase{"OverlongThreeBytes", "\xE0\x80\x80", "", {0, 1, std::nullopt}},
        TEncodeCase{"Surrogate", "\xED\xA0\x80", "", {0, 1, std::nullopt}},
        TEncodeCase{"PastU10FFFF", "\xF4\x90\x80\x80", "", {0, 1, std::nullopt}},
        TEncodeCase{"CutShort", "x\xE2\x82", "", {1, 2, std::nullopt}},
        TEncodeCase{"ContinuationMissing", "\xD0x", "", {0, 1, std::nullopt}}),
    test::CaseName);

TEST(FromUtf8RoundTrip, EveryAssignedByteComesBack)
{
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0x98)
            continue;
        const std::string text(1, static_cast<char>(byte));
        const auto encoded = cp1251::FromUtf8(cp1251::ToUtf8(text));
        ASSERT_TRUE(std::holds_alternative<std::string>(encoded)) << byte;
        EXPECT_EQ(std::get<std::string>(encoded), text) << byte;
    }
}

// ---- the round trip ----

// "Прошивка", "Иван" in Windows-1251.
const TPatchHeader kHeader{"\xCF\xF0\xEE\xF8\xE8\xE2\xEA\xE0 CG", "\xC8\xE2\xE0\xED", "1.0", "a=b"};
const std::string kHeaderText = "Firmware=\xCF\xF0\xEE\xF8\xE8\xE2\xEA\xE0 CG\r\nAuthor=\xC8\xE2\xE0\xED\r\n"
                                "Version=1.0\r\nDescription=a=b\r\n[Patch_Code]\r\n";

// The lines of the plain model: every run of differing bytes, cut every lineBytes bytes, each
// byte as "%s" spells it, taken from the modified file or the original.
std::string ModelLines(const std::string& original, const std::string& modified, std::size_t lineBytes,
                       const char* byteFormat, const std::string& from)
{
    std::string text;
    for (std::size_t i = 0; i < original.size();) {
        if (original[i] == modified[i]) {
            ++i;
            continue;
        }
        char head[24];
        std::snprintf(head, sizeof head, "%08zX:", i);
        text += head;
        for (std::size_t k = 0; k < lineBytes && i < original.size() && original[i] != modified[i]; ++k, ++i) {
            std::snprintf(head, sizeof head, byteFormat, static_cast<unsigned char>(from[i]));
            text += head;
        }
        text += "\r\n";
    }
    return text;
}

// The plain model of the text: the code lines, and the undo lines with the original's bytes
// laid out as a first application appends them.
std::string ModelPatch(const std::string& original, const std::string& modified, std::size_t lineBytes,
                       TUndoSection undo = TUndoSection::Include)
{
    std::string text = kHeaderText + ModelLines(original, modified, lineBytes, " %02X", modified);
    if (undo == TUndoSection::Include)
        text += "\r\n[Patch_Undo]\r\n" + ModelLines(original, modified, lineBytes, "%02X", original);
    return text;
}

std::string MakePatch(const std::string& originalPath, const std::string& modifiedPath, std::size_t lineBytes,
                      TUndoSection undo = TUndoSection::Include)
{
    std::string text;
    CreatePatch(originalPath, modifiedPath, kHeader, lineBytes, undo, [&](std::string_view piece) { text += piece; });
    return text;
}

TPatchState StatusOf(const std::string& targetPath, const std::string& patchPath)
{
    return CheckPatchStatus(targetPath, LoadPatchList(patchPath), patchPath).State();
}

// Creates the patch, checks it against the model, and takes it through status, apply and
// roll back on a copy of the original. A patch that carries the original's bytes reads as
// "differs" in any other file whose bytes under its lines are neither, and applies without a
// write to its file; one without gets them from its first application.
void ExpectRoundTrip(const std::string& original, const std::string& modified, std::size_t lineBytes,
                     TUndoSection undo = TUndoSection::Include)
{
    TTempDir dir;
    const std::string originalPath = dir.File("original.smg"), modifiedPath = dir.File("modified.smg");
    const std::string targetPath = dir.File("target.smg"), patchPath = dir.File("patch.kv");
    const std::string otherPath = dir.File("other.smg");
    WriteFile(originalPath, original);
    WriteFile(modifiedPath, modified);
    WriteFile(targetPath, original);
    // Another firmware: under every changed byte, one that is neither the original's nor the new.
    std::string other = original;
    for (std::size_t i = 0; i < other.size(); ++i)
        while (original[i] != modified[i] && (other[i] == original[i] || other[i] == modified[i]))
            ++other[i];
    WriteFile(otherPath, other);

    const std::string patch = MakePatch(originalPath, modifiedPath, lineBytes, undo);
    ASSERT_EQ(patch, ModelPatch(original, modified, lineBytes, undo));
    WriteFile(patchPath, patch);
    EXPECT_EQ(StatusOf(originalPath, patchPath), TPatchState::NotApplied);
    EXPECT_EQ(StatusOf(modifiedPath, patchPath), TPatchState::Applied);
    if (undo == TUndoSection::Include) {
        EXPECT_EQ(StatusOf(otherPath, patchPath), TPatchState::Differs);
    }

    TLineList patchList = LoadPatchList(patchPath);
    TLineList undoList;
    TRecordedMessages messages;
    ASSERT_TRUE(ApplyPatch(targetPath, patchList, patchPath, undoList, messages));
    ASSERT_EQ(ReadFile(targetPath), modified);
    if (undo == TUndoSection::Include) {
        EXPECT_EQ(ReadFile(patchPath), patch);
        EXPECT_EQ(messages.shown, std::vector<std::string>{test::kSuccess});
    } else {
        EXPECT_EQ(ReadFile(patchPath), ModelPatch(original, modified, lineBytes, TUndoSection::Include));
    }
    EXPECT_EQ(StatusOf(originalPath, patchPath), TPatchState::NotApplied);
    EXPECT_EQ(StatusOf(modifiedPath, patchPath), TPatchState::Applied);

    ASSERT_TRUE(RollBackPatch(targetPath, LoadPatchList(patchPath), patchPath, messages));
    EXPECT_EQ(ReadFile(targetPath), original);
}

// A change of the original: every byte in it gets another value.
enum class TChange { SingleByte, LongRun, TouchingRun, AtStart, AtEnd };

// Each round applies and rolls back on disk; the sanitizer build takes fewer of them.
#if KORVEL_UNDER_ASAN
constexpr int kRounds = 40;
#else
constexpr int kRounds = 120;
#endif

TEST(CreatePatchModel, RandomChangesRoundTrip)
{
    std::mt19937_64 random(20261215);
    const auto below = [&](std::size_t bound) { return static_cast<std::size_t>(random() % bound); };
    for (int round = 0; round < kRounds; ++round) {
        const std::size_t size = round == 0 ? 1 : round % 3 == 0 ? 1 + below(40) : 1 + below(3000);
        const std::size_t lineBytes = round % 4 == 0 ? 1 + below(4) : round % 4 == 1 ? kDefaultLineBytes : 1 + below(40);
        std::string original(size, '\0');
        for (char& c : original)
            c = static_cast<char>(random());
        std::string modified = original;
        std::size_t lastEnd = 0;
        const auto change = [&](std::size_t at, std::size_t length) {
            for (std::size_t i = at; i < std::min(size, at + length); ++i)
                modified[i] = static_cast<char>(original[i] ^ (1 + below(255)));
            lastEnd = std::min(size, at + length);
        };
        const std::size_t changes = 1 + below(8);
        std::string kinds;
        for (std::size_t n = 0; n < changes; ++n) {
            switch (static_cast<TChange>(below(5))) {
            case TChange::SingleByte: change(below(size), 1), kinds += 's'; break;
            case TChange::LongRun: change(below(size), lineBytes + 1 + below(2 * lineBytes + 2)), kinds += 'l'; break;
            case TChange::TouchingRun: change(lastEnd % size, 1 + below(2 * lineBytes)), kinds += 't'; break;
            case TChange::AtStart: change(0, 1 + below(3)), kinds += '0'; break;
            case TChange::AtEnd: change(size - 1, 1), kinds += 'e'; break;
            }
        }
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(size) + " bytes, lines of " +
                     std::to_string(lineBytes) + ", changes " + kinds);
        ExpectRoundTrip(original, modified, lineBytes, round % 5 == 4 ? TUndoSection::LeaveOut : TUndoSection::Include);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Runs across the edge of the blocks the files are read in, and more text than one piece.
TEST(CreatePatchModel, RunsAcrossBlocksAndManyLines)
{
    const std::size_t size = (std::size_t{2} << 20) + 5;
    std::mt19937_64 random(7);
    std::string original(size, '\0');
    for (char& c : original)
        c = static_cast<char>(random());
    std::string modified = original;
    const auto flip = [&](std::size_t at) { modified[at] = static_cast<char>(~original[at]); };
    for (std::size_t at = (1u << 20) - 3; at < (1u << 20) + 3; ++at)
        flip(at);
    for (std::size_t at = 0; at < size; at += 61)  // some 34,000 lines, more text than one piece
        flip(at);
    flip(size - 1);
    ExpectRoundTrip(original, modified, 4);
}

// ---- the largest offset a line can name ----

// Two sparse files of size zero bytes; with the given bytes set to 1 in the modified one.
class LargeFiles : public ::testing::Test {
protected:
    void Make(std::uint64_t size, std::initializer_list<std::uint64_t> changed)
    {
        for (const std::string& path : {original, modified}) {
            WriteFile(path, "");
            std::filesystem::resize_file(path, size);
        }
        // A stream's offsets are 64-bit everywhere; fseek's long is 32-bit on Windows.
        std::fstream file(test::Utf8Path(modified), std::ios::in | std::ios::out | std::ios::binary);
        ASSERT_TRUE(file.is_open());
        for (const std::uint64_t at : changed) {
            file.seekp(static_cast<std::streamoff>(at));
            file.put('\1');
        }
        file.close();
        ASSERT_FALSE(file.fail());
    }

    TTempDir dir;
    const std::string original = dir.File("original.smg");
    const std::string modified = dir.File("modified.smg");
};

TEST_F(LargeFiles, DifferenceAt7FFFFFFFIsNamed)
{
#if KORVEL_UNDER_ASAN
    GTEST_SKIP() << "reads 4 GiB, some half a minute under the sanitizers; the normal build runs it";
#endif
    Make(0x80000000, {0, 0x7FFFFFFF});
    EXPECT_EQ(MakePatch(original, modified, 16),
              kHeaderText + "00000000: 01\r\n7FFFFFFF: 01\r\n\r\n[Patch_Undo]\r\n00000000:00\r\n7FFFFFFF:00\r\n");
}

TEST_F(LargeFiles, DifferencePast7FFFFFFFIsRefusedBeforeAnythingIsWritten)
{
    Make(0x80000002, {0, 0x80000000});
    bool written = false;
    EXPECT_EQ(ErrorOf([&] { CreatePatch(original, modified, kHeader, 16, TUndoSection::Include, [&](std::string_view) { written = true; }); }),
              "Cannot make a patch: the files differ at offset 80000000, past 7FFFFFFF, the largest offset a patch "
              "line can name");
    EXPECT_FALSE(written);
}

// The name was free when the new patch was begun; a file that takes it before the patch is
// put in place is kept, and nothing of the new patch is left behind.
TEST(NewPatchFile, AFileThatTakesItsNameMeanwhileIsKept)
{
    TTempDir dir;
    const std::string path = dir.File("new.kv");
    {
        TFileSeam seam([&](TFileCall call, const std::string& file, std::uint64_t, std::size_t size) {
            if (call == TFileCall::Rename && file == path)
                WriteFile(path, "another program's");
            return TCallVerdict{size, 0};
        });
        TReplacement patch(path, TReplaceMode::CreateNew, &seam);
        patch.Write("new patch");
        EXPECT_EQ(ErrorOf([&] { patch.Commit(); }), "The file \"" + FullPath(path) + "\" already exists");
    }
    EXPECT_EQ(ReadFile(path), "another program's");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

} // namespace
} // namespace korvel
