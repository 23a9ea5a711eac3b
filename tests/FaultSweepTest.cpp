// Every file call of a run made to fail in turn, with the errors a disk, a file system or a
// permission really gives there: once (a passing fault) and from then on (a full disk, a
// device gone). Whatever call fails, the patch files are old or whole, no temporary is left,
// the error names the file that failed, and the target is as before the run or is brought back
// by the advice the error gives. The run then goes through once the fault is gone.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchSet.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::string_literals;
using test::Hex;
using test::Patched;
using test::PrintTo;
using test::ReadFile;
using test::TSystemFailure;
using test::WriteFile;

// Three patches of one line each, far enough apart to reach the target in writes of their own.
constexpr std::size_t kTargetSize = 0x30000;
const std::size_t kOffsets[] = {0x10, 0x10000, 0x20000};
const std::string kLineBytes[] = {"\xAA\xBB"s, "\xCC"s, "\xDD\xEE\xFF"s};

enum class TKind { FirstApplication, Reapplication, RollBack, Bind };

struct TScenario {
    const char* name;
    TKind kind;
    // How many of the three patches the run takes.
    std::size_t patches;
};

struct TCall {
    TFileCall call;
    std::string path;
};

const char* CallName(TFileCall call)
{
    switch (call) {
    case TFileCall::Open: return "open";
    case TFileCall::Read: return "read";
    case TFileCall::Write: return "write";
    case TFileCall::Sync: return "sync";
    case TFileCall::Close: return "close";
    case TFileCall::Rename: return "rename";
    case TFileCall::Protect: return "protect";
    }
    return "?";
}

// The failures each kind of call meets in the field.
std::vector<TSystemFailure> LikelyFailures(TFileCall call)
{
    switch (call) {
    case TFileCall::Open:
        return {TSystemFailure::AccessDenied, TSystemFailure::NoSuchFile, TSystemFailure::DeviceError};
    case TFileCall::Write:
    case TFileCall::Sync:
        return {TSystemFailure::DiskFull, TSystemFailure::DeviceError};
    case TFileCall::Rename:
    case TFileCall::Protect:
        return {TSystemFailure::AccessDenied, TSystemFailure::DeviceError};
    case TFileCall::Read:
    case TFileCall::Close:
        return {TSystemFailure::DeviceError};
    }
    return {};
}

class FaultSweep : public ::testing::TestWithParam<TScenario> {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < 3; ++i) {
            paths_.push_back(dir_.File("p"s + char('a' + i) + ".kv"));
            texts_.push_back("Firmware=X\r\n[Patch_Code]\r\n" + Line(i, kLineBytes[i]));
            sections_.push_back("\r\n[Patch_Undo]\r\n" + Line(i, original_.substr(kOffsets[i], kLineBytes[i].size())));
        }
        for (std::size_t i = 0; i < GetParam().patches; ++i)
            patched_ = Patched(patched_, kOffsets[i], kLineBytes[i]);
    }
    static std::string Line(std::size_t i, const std::string& bytes)
    {
        std::ostringstream line;
        line << std::hex << std::uppercase << kOffsets[i] << ':' << Hex(bytes) << "\r\n";
        return line.str();
    }

    bool AddsSection() const { return GetParam().kind == TKind::FirstApplication || GetParam().kind == TKind::Bind; }
    std::string TargetBefore() const { return GetParam().kind == TKind::RollBack ? patched_ : original_; }
    std::string TargetAfter() const
    {
        switch (GetParam().kind) {
        case TKind::RollBack:
        case TKind::Bind: return original_;
        default: return patched_;
        }
    }
    std::string PatchBefore(std::size_t i) const { return AddsSection() ? texts_[i] : texts_[i] + sections_[i]; }
    std::string PatchWhole(std::size_t i) const { return texts_[i] + sections_[i]; }

    void GivenFiles()
    {
        WriteFile(target_, TargetBefore());
        for (std::size_t i = 0; i < GetParam().patches; ++i)
            WriteFile(paths_[i], PatchBefore(i));
    }

    // The run of the scenario on the files as they are now, its every file call asking seam.
    void Run(TKind kind, IFileSeam* seam = nullptr)
    {
        std::vector<TSetPatch> set;
        for (std::size_t i = 0; i < GetParam().patches; ++i)
            set.push_back({paths_[i], LoadPatchList(paths_[i], seam)});
        switch (kind) {
        case TKind::Bind:
            BindPatch(target_, set[0].list, paths_[0], seam);
            return;
        case TKind::RollBack:
            RollBackPatchSet(target_, set, TSetRun::Write, messages_, nullptr, seam);
            return;
        default:
            ApplyPatchSet(target_, set, TSetRun::Write, messages_, nullptr, seam);
        }
    }

    // The file a call is made on, as an error would name it: a new content's temporary file
    // and its folder belong to the file they replace.
    std::string Owner(const std::vector<TCall>& calls, std::size_t k) const
    {
        for (std::size_t i = k + 1; i-- > 0;) {
            const std::string& path = calls[i].path;
            for (const std::string& file : Files())
                if (path == file || test::IsNewContentOf(path, file))
                    return file;
        }
        return calls[k].path;
    }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> files{target_};
        files.insert(files.end(), paths_.begin(), paths_.begin() + static_cast<std::ptrdiff_t>(GetParam().patches));
        return files;
    }

    // Follows the error's advice ("roll back X", "apply X again"), once the fault is gone.
    void FollowAdvice(const std::vector<std::string>& notes)
    {
        for (const std::string& note : notes)
            for (std::size_t i = 0; i < GetParam().patches; ++i) {
                TLineList list = LoadPatchList(paths_[i]);
                TLineList undo;
                if (note.find("roll back " + paths_[i] + ".") != std::string::npos)
                    RollBackPatch(target_, list, paths_[i], messages_);
                else if (note.find("apply " + paths_[i] + " again.") != std::string::npos)
                    ApplyPatch(target_, list, paths_[i], undo, messages_);
            }
    }

    test::TTempDir dir_;
    const std::string target_ = dir_.File("fw.smg");
    const std::string original_ = test::CountingBytes(kTargetSize, 0, 7);
    std::string patched_ = original_;
    std::vector<std::string> paths_, texts_, sections_;
    struct TQuiet : ISetMessages, IPatchMessages {
        void ShowMessage(std::size_t, const std::string&) override {}
        void ShowMessage(const std::string&) override {}
    } messages_;
};

TEST_P(FaultSweep, EveryCallFailingLeavesFilesWholeAndTheErrorTrue)
{
    GivenFiles();
    std::vector<TCall> calls;
    TFileSeam recorder([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        calls.push_back({call, path});
        return TCallVerdict{size, 0};
    });
    Run(GetParam().kind, &recorder);
    ASSERT_TRUE(ReadFile(target_) == TargetAfter());
    ASSERT_GT(calls.size(), 5u);

    for (std::size_t k = 0; k < calls.size(); ++k) {
        const std::string owner = Owner(calls, k);
        for (const TSystemFailure failure : LikelyFailures(calls[k].call)) {
            for (const bool lasting : {false, true}) {
                SCOPED_TRACE("call "s + std::to_string(k) + " (" + CallName(calls[k].call) + " " + calls[k].path +
                             ") fails with \"" + test::SystemWords(test::SystemCode(failure)) + "\"" +
                             (lasting ? " from then on" : " once"));
                GivenFiles();
                std::size_t seen = 0;
                bool failed = false;
                TFileSeam faults([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
                    const bool sameCall = call == calls[k].call && (path == calls[k].path || Owner({{call, path}}, 0) == owner);
                    if (seen++ == k || (lasting && failed && sameCall)) {
                        failed = true;
                        // A full disk takes part of a write first.
                        return TCallVerdict{failure == TSystemFailure::DiskFull ? size / 2 : 0,
                                            test::SystemCode(failure)};
                    }
                    return TCallVerdict{size, 0};
                });
                std::string error = "(no error)";
                std::vector<std::string> notes;
                try {
                    Run(GetParam().kind, &faults);
                } catch (const EPatchError& e) {
                    error = e.what();
                    notes = e.Notes();
                }

                for (std::size_t i = 0; i < GetParam().patches; ++i) {
                    const std::string text = ReadFile(paths_[i]);
                    EXPECT_TRUE(text == PatchBefore(i) || text == PatchWhole(i)) << paths_[i] << " holds:\n" << text;
                }
                EXPECT_EQ(test::FolderNames(dir_.Path().string()).size(), 1 + GetParam().patches)
                    << "a temporary file was left";
                if (error == "(no error)") {
                    // A failure the run may pass over (a read-only file that does not close)
                    // must not change what it does.
                    EXPECT_TRUE(ReadFile(target_) == TargetAfter());
                } else {
                    EXPECT_NE(error.find(FullPath(owner)), std::string::npos) << error;
                    FollowAdvice(notes);
                    EXPECT_TRUE(ReadFile(target_) == TargetBefore()) << error;
                }
                // Once the fault is gone, the same run goes through; a patch bound already
                // has nothing left to bind.
                if (GetParam().kind != TKind::Bind || ReadFile(paths_[0]) == PatchBefore(0)) {
                    EXPECT_EQ(test::ErrorOf([&] { Run(GetParam().kind); }), "(no error)") << error;
                }
                EXPECT_TRUE(ReadFile(target_) == TargetAfter());
                for (std::size_t i = 0; i < GetParam().patches; ++i)
                    EXPECT_EQ(ReadFile(paths_[i]), PatchWhole(i));
                if (HasFailure())
                    return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FaultSweep,
    ::testing::Values(TScenario{"FirstApplication", TKind::FirstApplication, 1},
                      TScenario{"Reapplication", TKind::Reapplication, 1},
                      TScenario{"RollBack", TKind::RollBack, 1},
                      TScenario{"Bind", TKind::Bind, 1},
                      TScenario{"SetOfThreeFirstApplied", TKind::FirstApplication, 3},
                      TScenario{"SetOfThreeReapplied", TKind::Reapplication, 3},
                      TScenario{"SetOfThreeRolledBack", TKind::RollBack, 3}),
    test::CaseName);

} // namespace
} // namespace korvel
