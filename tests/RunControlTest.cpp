// A front end following a run and stopping it: the figure grows to the end on a slow medium,
// and a stop at any point leaves the target as it was and each patch file old or whole.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchSet.h"
#include "PatchText.h"
#include "RunControl.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace korvel {
namespace {

using namespace std::string_literals;
using test::Hex;
using test::Patched;
using test::PrintTo;
using test::ReadFile;
using test::WriteFile;

// Lines far enough apart that each is a read and a write of its own.
constexpr std::size_t kLines = 12;
constexpr std::uint64_t kApart = 0x40000;

class TRecordingControl final : public IRunControl {
public:
    void Progress(const TRunProgress& progress) override { reports.push_back(progress); }
    bool StopAsked() override { return stop.load(); }

    std::vector<TRunProgress> reports;
    std::atomic<bool> stop{false};
};

enum class TKind { FirstApplication, Reapplication, RollBack };

// A target and three patches that each write every third of the lines.
class RunControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t p = 0; p < 3; ++p) {
            paths_.push_back(dir_.File("p"s + char('a' + p) + ".kv"));
            texts_.push_back("Firmware=X\r\n[Patch_Code]\r\n");
            sections_.push_back("\r\n[Patch_Undo]\r\n");
        }
        for (std::size_t i = 0; i < kLines; ++i) {
            const std::uint64_t offset = 0x10 + i * kApart;
            std::ostringstream line;
            line << std::hex << std::uppercase << offset << ':';
            texts_[i % 3] += line.str() + "C0DE\r\n";
            sections_[i % 3] += line.str() + Hex(original_.substr(offset, 2)) + "\r\n";
        }
    }
    std::string Applied(std::size_t patches) const
    {
        std::string bytes = original_;
        for (std::size_t i = 0; i < kLines; ++i)
            if (i % 3 < patches)
                bytes = Patched(bytes, 0x10 + i * kApart, "\xC0\xDE");
        return bytes;
    }

    void Given(TKind kind, std::size_t patches)
    {
        WriteFile(target_, kind == TKind::RollBack ? Applied(patches) : original_);
        for (std::size_t p = 0; p < patches; ++p)
            WriteFile(paths_[p], kind == TKind::FirstApplication ? texts_[p] : texts_[p] + sections_[p]);
    }

    void Run(TKind kind, std::size_t patches, IFileSeam* seam = nullptr)
    {
        std::vector<TSetPatch> set;
        for (std::size_t p = 0; p < patches; ++p)
            set.push_back({paths_[p], LoadPatchList(paths_[p], seam)});
        if (kind == TKind::RollBack)
            RollBackPatchSet(target_, set, TSetRun::Write, quiet_, &control_, seam);
        else
            ApplyPatchSet(target_, set, TSetRun::Write, quiet_, &control_, seam);
    }

    test::TTempDir dir_;
    const std::string target_ = dir_.File("fw.smg");
    const std::string original_ = test::CountingBytes(kLines * kApart, 0, 7);
    std::vector<std::string> paths_, texts_, sections_;
    TRecordingControl control_;
    struct TQuiet : ISetMessages {
        void ShowMessage(std::size_t, const std::string&) override {}
    } quiet_;
};

// Each read and write of the target takes a while, as on a slow stick: the figure is told a
// few times a second, never goes back, and ends at the whole once the target is on the disk.
TEST_F(RunControl, FigureGrowsToTheWholeOnASlowMedium)
{
    Given(TKind::FirstApplication, 3);
    TFileSeam slow([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (path == target_ && (call == TFileCall::Read || call == TFileCall::Write))
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return TCallVerdict{size, 0};
    });
    Run(TKind::FirstApplication, 3, &slow);
    EXPECT_TRUE(ReadFile(target_) == Applied(3));

    ASSERT_GE(control_.reports.size(), 3u);
    for (std::size_t i = 1; i < control_.reports.size(); ++i) {
        EXPECT_GE(control_.reports[i].done, control_.reports[i - 1].done) << i;
        EXPECT_GE(control_.reports[i].bytes, control_.reports[i - 1].bytes) << i;
    }
    EXPECT_GT(control_.reports.front().done, 0.0);
    EXPECT_LT(control_.reports[control_.reports.size() - 2].done, 1.0);
    EXPECT_EQ(control_.reports.back().done, 1.0);
    // Every line read once to check it and written once.
    EXPECT_EQ(control_.reports.back().bytes, 2 * 2 * kLines);
    EXPECT_EQ(control_.reports.back().patch, 2u);
}

struct TStopCase {
    const char* name;
    TKind kind;
    std::size_t patches;
    // The stop is asked as the target's read or write of this number goes through.
    TFileCall call;
    int at;
    ERunStoppedError::TTarget target;
};

class StopAsked : public RunControl, public ::testing::WithParamInterface<TStopCase> {};

TEST_P(StopAsked, LeavesTheTargetAsItWasAndEachPatchFileOldOrWhole)
{
    const TStopCase& c = GetParam();
    Given(c.kind, c.patches);
    const std::string before = ReadFile(target_);
    int seen = 0;
    TFileSeam stopAt([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (path == target_ && call == c.call && seen++ == c.at)
            control_.stop = true;
        return TCallVerdict{size, 0};
    });
    try {
        Run(c.kind, c.patches, &stopAt);
        ADD_FAILURE() << "the run was not stopped";
    } catch (const ERunStoppedError& e) {
        EXPECT_EQ(e.Target(), c.target);
        EXPECT_EQ(e.TargetPath(), FullPath(target_));
        if (c.target == ERunStoppedError::TTarget::PutBack) {
            EXPECT_EQ(e.Notes(), (std::vector<std::string>{"Nothing of this run stays: the bytes it had written "
                                                           "into the target were put back."}));
        }
    }
    EXPECT_TRUE(ReadFile(target_) == before);
    for (std::size_t p = 0; p < c.patches; ++p) {
        const std::string text = ReadFile(paths_[p]);
        EXPECT_TRUE(text == texts_[p] || text == texts_[p] + sections_[p]) << paths_[p] << ":\n" << text;
    }
    EXPECT_EQ(test::FolderNames(dir_.Path().string()).size(), 1 + c.patches);

    // Asked again without a stop, the run goes through.
    control_.stop = false;
    Run(c.kind, c.patches);
    EXPECT_TRUE(ReadFile(target_) == (c.kind == TKind::RollBack ? original_ : Applied(c.patches)));
}

constexpr auto kUntouched = ERunStoppedError::TTarget::Untouched;
constexpr auto kPutBack = ERunStoppedError::TTarget::PutBack;

INSTANTIATE_TEST_SUITE_P(
    Points, StopAsked,
    ::testing::Values(TStopCase{"FirstApplicationWhileChecked", TKind::FirstApplication, 1, TFileCall::Read, 0, kUntouched},
                      TStopCase{"FirstApplicationMidwayThroughTheTarget", TKind::FirstApplication, 1, TFileCall::Write,
                                1, kPutBack},
                      TStopCase{"FirstApplicationBeforeTheTargetIsSynced", TKind::FirstApplication, 1,
                                TFileCall::Write, kLines / 3 - 1, kPutBack},
                      TStopCase{"ReapplicationWhileChecked", TKind::Reapplication, 1, TFileCall::Read, 1, kUntouched},
                      TStopCase{"ReapplicationMidwayThroughTheTarget", TKind::Reapplication, 1, TFileCall::Write, 0,
                                kPutBack},
                      TStopCase{"RollBackMidwayThroughTheTarget", TKind::RollBack, 1, TFileCall::Write, 2, kPutBack},
                      TStopCase{"SetWhileTheLastIsChecked", TKind::FirstApplication, 3, TFileCall::Read, 9, kUntouched},
                      TStopCase{"SetWithinTheSecondPatch", TKind::FirstApplication, 3, TFileCall::Write, 5, kPutBack},
                      TStopCase{"SetRolledBackWithinTheFirst", TKind::RollBack, 3, TFileCall::Write, 1, kPutBack}),
    test::CaseName);

// The stop stays asked while the bytes are put back: putting back goes on to its end all the
// same. A write that fails there leaves a note saying what brings the rest back.
TEST_F(RunControl, PutBackIsNeverStoppedAndSaysWhatItCouldNotPutBack)
{
    Given(TKind::Reapplication, 1);
    int writes = 0;
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (path != target_ || call != TFileCall::Write)
            return TCallVerdict{size, 0};
        ++writes;
        if (writes == 2)
            control_.stop = true;
        // The last put-back write fails.
        return writes == 4 ? TCallVerdict{0, test::kDeviceError} : TCallVerdict{size, 0};
    });
    try {
        Run(TKind::Reapplication, 1, &seam);
        ADD_FAILURE() << "the run was not stopped";
    } catch (const ERunStoppedError& e) {
        EXPECT_EQ(e.Target(), ERunStoppedError::TTarget::PartlyLeft);
        ASSERT_EQ(e.Notes().size(), 1u);
        EXPECT_NE(e.Notes()[0].find("once the cause is gone, roll back " + paths_[0] + "."), std::string::npos)
            << e.Notes()[0];
    }
    EXPECT_EQ(writes, 4);
    TLineList list = LoadPatchList(paths_[0]);
    struct : IPatchMessages {
        void ShowMessage(const std::string&) override {}
    } messages;
    EXPECT_TRUE(RollBackPatch(target_, list, paths_[0], messages));
    EXPECT_TRUE(ReadFile(target_) == original_);
}

} // namespace
} // namespace korvel
