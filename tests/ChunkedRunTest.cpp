// A patch of millions of lines is planned in chunks: judged from its last chunk to its first,
// so each byte goes to the last line over it, and written chunk by chunk. Here chunks of a
// few lines take a small patch down those paths, held against the plain model and against
// the patch planned whole.

#include "Errors.h"
#include "PatchOps.h"
#include "PatchPlan.h"
#include "PatchStatus.h"
#include "Reference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace korvel {
namespace {

namespace ref = korvel::reference;
using test::ErrorOf;
using test::ReadFile;
using test::WriteFile;

class ChunkedRun : public test::TPatchFiles, public ::testing::WithParamInterface<std::size_t> {
protected:
    void SetUp() override { SetChunkLines(GetParam()); }
    void TearDown() override { SetChunkLines(0); }
};

std::vector<int> StatesOf(const TPatchStatus& status)
{
    std::vector<int> states;
    status.ForEachLine([&](const TLineStatus& line) { states.push_back(static_cast<int>(line.state)); });
    return states;
}

std::vector<int> ModelStates(const std::string& target, const ref::TRun& code, const ref::TRun& undo)
{
    std::vector<int> states;
    for (ref::TLineState state : ref::Judge(target, code, undo).states)
        states.push_back(static_cast<int>(state));
    return states;
}

// Which refusal an operation met: none, the undo data's, or a strange byte's.
ref::TErrorKind RefusalOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const EUndoDataError&) {
        return ref::TErrorKind::UndoData;
    } catch (const ETargetMismatchError&) {
        return ref::TErrorKind::Mismatch;
    }
    return ref::TErrorKind::None;
}

TEST_P(ChunkedRun, MatchesThePlainModel)
{
    for (unsigned round = 0; round < 12; ++round) {
        std::mt19937 random(round);
        constexpr std::size_t kSize = 512;
        std::string original(kSize, '\0');
        for (auto& byte : original)
            byte = static_cast<char>(random());
        // Lines crowded into a small target: most overlap others, some exactly.
        std::string text = "Firmware=X\r\n[Patch_Code]\r\n";
        for (int i = 0; i < 40; ++i) {
            const std::size_t length = 1 + random() % 12;
            // Every other round, all lines alike: overlaps then hide nothing behind other bytes.
            std::string bytes(length, '\0');
            for (std::size_t b = 0; b < length; ++b)
                bytes[b] = static_cast<char>(round % 2 == 0 ? 0xA0 + b : random());
            text += OffsetHex(random() % (kSize - length)) + ":" + test::Hex(bytes) + "\r\n";
        }
        Given(text, original);
        const std::vector<std::string> lines = ref::SplitLines(text);
        const ref::TRun code = ref::Plan(lines, ref::CodeSection(lines), kSize, ref::TCheck::StreamRead);
        EXPECT_EQ(StatesOf(CheckPatchStatus(target, patchList, patch)), ModelStates(original, code, {}));

        ASSERT_TRUE(Apply());
        const std::string patched = ref::Write(original, code);
        ASSERT_EQ(ReadFile(target), patched);
        const std::vector<std::string> undoLines = ref::UndoLines(original, code);
        EXPECT_EQ(test::Lines(undoList), undoLines);

        const std::vector<std::string> appliedLines = ref::SplitLines(ReadFile(patch));
        const ref::TRun undo = ref::Plan(appliedLines, ref::UndoSection(appliedLines), kSize, ref::TCheck::Rewrite);
        ASSERT_EQ(undo.records.size(), code.records.size());
        EXPECT_EQ(StatesOf(CheckPatchStatus(target, patchList, patch)), ModelStates(patched, code, undo));

        // Someone else changes a few bytes: the states and the refusals are the model's.
        std::string touched = patched;
        for (int k = 0; k < 3; ++k)
            touched[random() % kSize] ^= 0x5A;
        WriteFile(target, touched);
        EXPECT_EQ(StatesOf(CheckPatchStatus(target, patchList, patch)), ModelStates(touched, code, undo));
        EXPECT_EQ(RefusalOf([&] { Run(test::TOperation::Reapplication); }),
                  ref::Refusal(touched, code, undo, false));
        WriteFile(target, touched);
        EXPECT_EQ(RefusalOf([&] { Run(test::TOperation::RollBack); }), ref::Refusal(touched, code, undo, true));

        WriteFile(target, patched);
        ASSERT_TRUE(RollBack()) << "round " << round;
        EXPECT_EQ(ReadFile(target), original) << "round " << round;
    }
}

// One line a chunk, two, a few, and the whole patch in one.
INSTANTIATE_TEST_SUITE_P(Lines, ChunkedRun, ::testing::Values(1, 2, 7, std::size_t{1} << 20));

} // namespace
} // namespace korvel
