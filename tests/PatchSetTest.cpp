#include "PatchSet.h"

#include "Errors.h"
#include "Messages.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace korvel {
namespace {

using test::CountingBytes;
using test::kDiskFull;
using test::kNoUndo;
using test::kSuccess;
using test::Patched;
using test::ReadFile;
using test::TTempDir;
using test::WriteFile;

class TSetRecord final : public ISetMessages {
public:
    void ShowMessage(std::size_t patch, const std::string& text) override
    {
        shown.push_back(std::to_string(patch) + ": " + text);
    }
    std::vector<std::string> shown;
};

// ---- Which patches write a common byte ----

TEST(PatchSetOverlaps, EachPairOnceWithItsFirstCommonByte)
{
    const std::string target = CountingBytes(64);
    const std::vector<std::string> texts = {
        "F=\r\n[Patch_Code]\r\n20:AABB\r\n04:AABBCCDD\r\n",  // 04..07 and 20..21
        "F=\r\n[Patch_Code]\r\n30:AA\r\n06:AABBCCDDEE\r\n",  // 06..0A and 30
        "F=\r\n[Patch_Code]\r\n09:AABBCCDD\r\n21:AA\r\n",    // 09..0C and 21
        "F=\r\n[Patch_Code]\r\n3F:AA\r\n",                   // alone
    };
    std::vector<TLineList> lists;
    for (const std::string& text : texts)
        lists.push_back(TLineList::FromText(text));
    std::vector<TSectionPlan> plans;
    for (const TLineList& list : lists)
        plans.emplace_back(list, CodeSection(list), target.size(), TPastEnd::Allowed, 1 << 20);
    std::vector<const TSectionPlan*> sections;
    for (const TSectionPlan& plan : plans)
        sections.push_back(&plan);

    std::vector<std::string> found;
    for (const TOverlap& overlap : FindOverlaps(sections))
        found.push_back(std::to_string(overlap.first) + "-" + std::to_string(overlap.second) + " at " +
                        OffsetHex(overlap.offset));
    EXPECT_EQ(found, (std::vector<std::string>{"0-1 at 00000006", "0-2 at 00000021", "1-2 at 00000009"}));
}

// ---- A run that fails once something is written leaves the target as it found it ----

class PatchSetRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(target, CountingBytes(16));
        WriteFile(dir.File("a.kv"), kA);
        WriteFile(dir.File("b.kv"), kB);
        set = {{dir.File("a.kv"), LoadPatchList(dir.File("a.kv"))}, {dir.File("b.kv"), LoadPatchList(dir.File("b.kv"))}};
    }
    // The error the run raises, with its file's name and its notes after it.
    template <class Run>
    std::vector<std::string> Failure(Run&& run)
    {
        try {
            run();
        } catch (const EPatchError& e) {
            std::vector<std::string> text = {e.File() == dir.File("b.kv") ? "b.kv" : e.File(), e.what()};
            text.insert(text.end(), e.Notes().begin(), e.Notes().end());
            return text;
        }
        return {"(no error)"};
    }

    // A full disk while the target is written.
    std::string TargetFull() const { return test::IoError(kDiskFull, "writing", target); }

    // A seam where the first write of the target at offset fails, after stored bytes.
    TFileSeam FailOnce(std::uint64_t at, std::size_t stored)
    {
        return TFileSeam([this, at, stored, failed = false](TFileCall call, const std::string& path,
                                                            std::uint64_t offset, std::size_t size) mutable {
            if (failed || call != TFileCall::Write || path != target || offset != at)
                return TCallVerdict{size, 0};
            failed = true;
            return TCallVerdict{stored, kDiskFull};
        });
    }

    static inline const std::string kA = "F=\r\n[Patch_Code]\r\n02:DEAD\r\n";
    static inline const std::string kB = "F=\r\n[Patch_Code]\r\n08:BEEF\r\n";
    static inline const std::string kPutBack =
        "Nothing of this run stays: the bytes it had written into the target were put back.";
    TTempDir dir;
    const std::string target = dir.File("t.smg");
    std::vector<TSetPatch> set;
    TSetRecord messages;
};

TEST_F(PatchSetRun, LaterTargetWriteFailingPutsBackTheEarlierPatch)
{
    // b's line: one byte lands, then the disk is full, once.
    TFileSeam seam = FailOnce(8, 1);
    // A system's error names its file, the target, and belongs to no patch.
    EXPECT_EQ(Failure([&] { ApplyPatchSet(target, set, TSetRun::Write, messages, nullptr, &seam); }),
              (std::vector<std::string>{"", TargetFull(), kPutBack}));
    EXPECT_EQ(ReadFile(target), CountingBytes(16));
    // Both keep the undo data they stored: each reads as not applied, ready to be applied again.
    EXPECT_EQ(ReadFile(dir.File("a.kv")), kA + "\r\n[Patch_Undo]\r\n02:0203\r\n");
    EXPECT_EQ(ReadFile(dir.File("b.kv")), kB + "\r\n[Patch_Undo]\r\n08:0809\r\n");
    EXPECT_EQ(messages.shown, (std::vector<std::string>{"0: " + kNoUndo, "1: " + kNoUndo}));

    for (TSetPatch& patch : set)
        patch.list = LoadPatchList(patch.path);
    ApplyPatchSet(target, set, TSetRun::Write, messages);
    EXPECT_EQ(ReadFile(target), Patched(Patched(CountingBytes(16), 2, "\xDE\xAD"), 8, "\xBE\xEF"));
}

TEST_F(PatchSetRun, LaterUndoSectionNotStoredPutsBackTheEarlierPatch)
{
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        return call == TFileCall::Write && test::IsNewContentOf(path, dir.File("b.kv")) ? TCallVerdict{0, kDiskFull}
                                                                                         : TCallVerdict{size, 0};
    });
    EXPECT_EQ(Failure([&] { ApplyPatchSet(target, set, TSetRun::Write, messages, nullptr, &seam); }),
              (std::vector<std::string>{"", test::IoError(kDiskFull, "storing the new content of", dir.File("b.kv")),
                                        kPutBack}));
    EXPECT_EQ(ReadFile(target), CountingBytes(16));
    EXPECT_EQ(ReadFile(dir.File("a.kv")), kA + "\r\n[Patch_Undo]\r\n02:0203\r\n");
    EXPECT_EQ(ReadFile(dir.File("b.kv")), kB);
    EXPECT_EQ(test::FolderNames(dir.Path().string()), (std::vector<std::string>{"a.kv", "b.kv", "t.smg"}));
}

TEST_F(PatchSetRun, RollBackFailingPutsBackWhatItRolledBack)
{
    ApplyPatchSet(target, set, TSetRun::Write, messages);
    const std::string patched = ReadFile(target);
    for (TSetPatch& patch : set)
        patch.list = LoadPatchList(patch.path);
    // Rolled back last to first: b goes, then a's write fails.
    TFileSeam seam = FailOnce(2, 0);
    messages.shown.clear();
    const std::vector<std::string> failure =
        Failure([&] { RollBackPatchSet(target, set, TSetRun::Write, messages, nullptr, &seam); });
    ASSERT_EQ(failure.size(), 3u);
    EXPECT_EQ(failure[0], "");
    EXPECT_EQ(failure[2], kPutBack);
    EXPECT_EQ(ReadFile(target), patched);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(PatchSetRun, PutBackFailingTooSaysWhatToDo)
{
    // From b's line on, no write of the target goes through: neither b's nor the put-back of a.
    bool failing = false;
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size) {
        failing = failing || (call == TFileCall::Write && path == target && offset == 8);
        return failing && call == TFileCall::Write && path == target ? TCallVerdict{0, kDiskFull}
                                                                     : TCallVerdict{size, 0};
    });
    const auto left = [&](const char* patch) {
        return "The bytes " + dir.File(patch) + " had written could not be put back (" + TargetFull() + "): once the cause is "
               "gone, roll back " + dir.File(patch) + ".";
    };
    // b stored nothing, so only a's bytes are left to put back, and they could not be.
    EXPECT_EQ(Failure([&] { ApplyPatchSet(target, set, TSetRun::Write, messages, nullptr, &seam); }),
              (std::vector<std::string>{"", TargetFull(), left("a.kv")}));

    // Which is what gives the original back.
    for (TSetPatch& patch : set)
        patch.list = LoadPatchList(patch.path);
    RollBackPatchSet(target, set, TSetRun::Write, messages);
    EXPECT_EQ(ReadFile(target), CountingBytes(16));
}

// b stores one byte, then no write at its offset goes through: its put-back fails, and a's bytes
// go back all the same.
TEST_F(PatchSetRun, PutBackGoesOnPastAFailedStep)
{
    bool stored = false;
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size) {
        if (call != TFileCall::Write || path != target || offset != 8)
            return TCallVerdict{size, 0};
        return std::exchange(stored, true) ? TCallVerdict{0, kDiskFull} : TCallVerdict{1, kDiskFull};
    });
    EXPECT_EQ(Failure([&] { ApplyPatchSet(target, set, TSetRun::Write, messages, nullptr, &seam); }),
              (std::vector<std::string>{"", TargetFull(),
                                        "The bytes " + dir.File("b.kv") + " had written could not be put back (" +
                                            TargetFull() + "): once the cause is gone, roll back " + dir.File("b.kv") + "."}));
    EXPECT_EQ(ReadFile(target), Patched(CountingBytes(16), 8, "\xBE"));

    set[1].list = LoadPatchList(set[1].path);
    test::TRecordedMessages shown;
    EXPECT_TRUE(RollBackPatch(target, set[1].list, set[1].path, shown));
    EXPECT_EQ(ReadFile(target), CountingBytes(16));
}

// A persistent failure of the later patch's own write: it wrote nothing, so there is nothing of
// its to put back, and the earlier patch's bytes go back all the same.
TEST_F(PatchSetRun, NothingIsPutBackThatWasNeverWritten)
{
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t offset, std::size_t size) {
        return call == TFileCall::Write && path == target && offset == 8 ? TCallVerdict{0, kDiskFull}
                                                                         : TCallVerdict{size, 0};
    });
    EXPECT_EQ(Failure([&] { ApplyPatchSet(target, set, TSetRun::Write, messages, nullptr, &seam); }),
              (std::vector<std::string>{"", TargetFull(), kPutBack}));
    EXPECT_EQ(ReadFile(target), CountingBytes(16));
}

} // namespace
} // namespace korvel
