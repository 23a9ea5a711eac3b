// What Windows itself enforces and reports: the share modes each operation opens its files
// with, held against by another process.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>
#include <string>

namespace korvel {
namespace {

using test::ErrorOf;
using test::kFresh;
using test::kPatched;
using test::kSection;
using test::PrintTo;
using test::ReadFile;
using test::Stock;
using test::TOperation;
using test::WriteFile;

using UndoSafety = test::TPatchFiles;


// Another process holding a file open with the share mode given (hold-file), until destroyed.
class THolder {
public:
    THolder(const std::string& path, const char* share)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE childIn = nullptr, childOut = nullptr;
        if (!::CreatePipe(&childIn, &input_, &inherit, 0) || !::CreatePipe(&output_, &childOut, &inherit, 0))
            throw std::runtime_error("CreatePipe");
        ::SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
        std::wstring commandLine = L"hold-file \"" + WideFromUtf8(path) + L"\" " + WideFromUtf8(share);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = childOut;
        PROCESS_INFORMATION process{};
        const BOOL started = ::CreateProcessW(WideFromUtf8(HOLD_FILE_PATH).c_str(), commandLine.data(), nullptr,
                                              nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
        ::CloseHandle(childIn);
        ::CloseHandle(childOut);
        if (!started)
            throw std::runtime_error("cannot start hold-file");
        process_ = process.hProcess;
        ::CloseHandle(process.hThread);
        std::string said;
        char c;
        DWORD got = 0;
        while (said.find('\n') == std::string::npos && ::ReadFile(output_, &c, 1, &got, nullptr) && got == 1)
            said += c;
        // Its output is in text mode: "held\r\n".
        if (said.rfind("held", 0) != 0)
            throw std::runtime_error("hold-file did not hold " + path);
    }
    ~THolder()
    {
        // Its input closes: it lets the file go and ends.
        ::CloseHandle(input_);
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(process_);
        ::CloseHandle(output_);
    }
    THolder(const THolder&) = delete;
    THolder& operator=(const THolder&) = delete;

private:
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE process_ = nullptr;
};

// ---- Share modes: another process holds the target or the patch file ----

enum class THeld { Target, Patch };
enum class TStep { LoadPatch, Status, FirstApplication, Reapplication, RollBack };

struct TShareCase {
    const char* name;
    THeld held;
    const char* share;  // as hold-file takes it
    TStep step;
    // "" for success, "in use" for "Cannot open file" of the held file with the system's
    // reason, otherwise the error's text.
    std::string outcome;
};

class ShareMode : public UndoSafety, public ::testing::WithParamInterface<TShareCase> {};

TEST_P(ShareMode, DecidesWhoMayOpenTheFile)
{
    const TShareCase& c = GetParam();
    GivenFor(c.step == TStep::FirstApplication ? TOperation::FirstApplication
             : c.step == TStep::RollBack       ? TOperation::RollBack
                                               : TOperation::Reapplication);
    const std::string targetBefore = ReadFile(target), patchBefore = ReadFile(patch);
    const std::string heldPath = c.held == THeld::Target ? target : patch;
    std::string error;
    {
        const THolder other(heldPath, c.share);
        error = ErrorOf([&] {
            switch (c.step) {
            case TStep::LoadPatch: LoadPatchList(patch); break;
            // Not applied, as the files are given: what counts is that it can look.
            case TStep::Status: Run(TOperation::Status); break;
            case TStep::FirstApplication: EXPECT_TRUE(Run(TOperation::FirstApplication)); break;
            case TStep::Reapplication: EXPECT_TRUE(Run(TOperation::Reapplication)); break;
            case TStep::RollBack: EXPECT_TRUE(Run(TOperation::RollBack)); break;
            }
        });
    }
    const std::string inUse = "Cannot open file \"" + heldPath + "\". " + test::SystemReason(test::TSystemFailure::InUse);
    EXPECT_EQ(error, c.outcome.empty() ? "(no error)" : c.outcome == "in use" ? inUse : c.outcome);
    if (!c.outcome.empty()) {
        EXPECT_EQ(ReadFile(target), targetBefore);
        EXPECT_EQ(ReadFile(patch), patchBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ShareMode,
    ::testing::Values(
        // Nobody else may open the target: reading it is refused too.
        TShareCase{"TargetUnshared_LoadPatch", THeld::Target, "none", TStep::LoadPatch, ""},
        TShareCase{"TargetUnshared_Status", THeld::Target, "none", TStep::Status, "in use"},
        TShareCase{"TargetUnshared_FirstApplication", THeld::Target, "none", TStep::FirstApplication, "in use"},
        TShareCase{"TargetUnshared_Reapplication", THeld::Target, "none", TStep::Reapplication, "in use"},
        TShareCase{"TargetUnshared_RollBack", THeld::Target, "none", TStep::RollBack, "in use"},
        // Another reader of the target: it may be read alongside, never written.
        TShareCase{"TargetRead_Status", THeld::Target, "read", TStep::Status, ""},
        TShareCase{"TargetRead_FirstApplication", THeld::Target, "read", TStep::FirstApplication, "in use"},
        TShareCase{"TargetRead_Reapplication", THeld::Target, "read", TStep::Reapplication, "in use"},
        TShareCase{"TargetRead_RollBack", THeld::Target, "read", TStep::RollBack, "in use"},
        // Nobody else may open the patch file. The status reads only the list already loaded.
        TShareCase{"PatchUnshared_LoadPatch", THeld::Patch, "none", TStep::LoadPatch, "in use"},
        TShareCase{"PatchUnshared_Status", THeld::Patch, "none", TStep::Status, ""},
        TShareCase{"PatchUnshared_FirstApplication", THeld::Patch, "none", TStep::FirstApplication, "I/O error 32"},
        TShareCase{"PatchUnshared_Reapplication", THeld::Patch, "none", TStep::Reapplication, "in use"},
        TShareCase{"PatchUnshared_RollBack", THeld::Patch, "none", TStep::RollBack, "in use"},
        // Another reader of the patch file: everything reads alongside it, but the undo
        // section is not added under a reader that lets nobody write.
        TShareCase{"PatchRead_LoadPatch", THeld::Patch, "read", TStep::LoadPatch, ""},
        TShareCase{"PatchRead_Status", THeld::Patch, "read", TStep::Status, ""},
        TShareCase{"PatchRead_FirstApplication", THeld::Patch, "read", TStep::FirstApplication, "I/O error 32"},
        TShareCase{"PatchRead_Reapplication", THeld::Patch, "read", TStep::Reapplication, ""},
        TShareCase{"PatchRead_RollBack", THeld::Patch, "read", TStep::RollBack, ""}),
    test::CaseName);

// While an operation holds its files, they are nobody else's to write, and the target is
// nobody else's to read either.
TEST_F(UndoSafety, FilesInUseAreHeldWithTheirShareModes)
{
    Given(kFresh, Stock());
    std::string targetOpen, patchWrite;
    SetFileCallInterceptor([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call == TFileCall::Rename && path == patch) {
            targetOpen = ErrorOf([&] { TFile other(target, TOpenMode::ReadShared); });
            patchWrite = ErrorOf([&] { TFile other(patch, TOpenMode::ReadWriteExclusive); });
        }
        return TCallVerdict{size, 0};
    });
    EXPECT_TRUE(Run(TOperation::FirstApplication));
    const std::string inUse = test::SystemReason(test::TSystemFailure::InUse);
    EXPECT_EQ(targetOpen, "Cannot open file \"" + target + "\". " + inUse);
    EXPECT_EQ(patchWrite, "Cannot open file \"" + patch + "\". " + inUse);
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
}

} // namespace
} // namespace korvel
