// What Windows itself enforces and reports: the share modes each operation opens its files
// with, held against by another open of the file (the system enforces them within one process
// as between two).

#include "Errors.h"
#include "FileAccess.h"
#include "OwnedHandle.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "SystemFiles.h"
#include "TestFiles.h"
#include "Utf16.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvel {
namespace {

using test::ErrorOf;
using test::kFresh;
using test::kPatched;
using test::kSection;
using test::PrintTo;
using test::ReadFile;
using test::Stock;
using test::THandle;
using test::THold;
using test::TOperation;

using UndoSafety = test::TPatchFiles;


// ---- Share modes: another open holds the target or the patch file ----

enum class THeld { Target, Patch };
enum class TStep { LoadPatch, Status, FirstApplication, Reapplication, RollBack };

struct TShareCase {
    const char* name;
    THeld held;
    THold hold;
    TStep step;
    // "" for success, "in use" for "Cannot open file" of the held file with the system's
    // reason, "held" for the patch file held by another program, otherwise the error's text.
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
        const test::THeldLock other(heldPath, c.hold);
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
    const std::string held = EPatchInUseError(patch).what();
    EXPECT_EQ(error, c.outcome.empty()          ? "(no error)"
                     : c.outcome == "in use" ? inUse
                     : c.outcome == "held"   ? held
                                             : c.outcome);
    if (!c.outcome.empty()) {
        EXPECT_EQ(ReadFile(target), targetBefore);
        EXPECT_EQ(ReadFile(patch), patchBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Holders, ShareMode,
    ::testing::Values(
        // Nobody else may open the target: reading it is refused too.
        TShareCase{"TargetUnshared_LoadPatch", THeld::Target, THold::Exclusive, TStep::LoadPatch, ""},
        TShareCase{"TargetUnshared_Status", THeld::Target, THold::Exclusive, TStep::Status, "in use"},
        TShareCase{"TargetUnshared_FirstApplication", THeld::Target, THold::Exclusive, TStep::FirstApplication, "in use"},
        TShareCase{"TargetUnshared_Reapplication", THeld::Target, THold::Exclusive, TStep::Reapplication, "in use"},
        TShareCase{"TargetUnshared_RollBack", THeld::Target, THold::Exclusive, TStep::RollBack, "in use"},
        // Another reader of the target: it may be read alongside, never written.
        TShareCase{"TargetRead_Status", THeld::Target, THold::Shared, TStep::Status, ""},
        TShareCase{"TargetRead_FirstApplication", THeld::Target, THold::Shared, TStep::FirstApplication, "in use"},
        TShareCase{"TargetRead_Reapplication", THeld::Target, THold::Shared, TStep::Reapplication, "in use"},
        TShareCase{"TargetRead_RollBack", THeld::Target, THold::Shared, TStep::RollBack, "in use"},
        // Nobody else may open the patch file. The status reads only the list already loaded.
        TShareCase{"PatchUnshared_LoadPatch", THeld::Patch, THold::Exclusive, TStep::LoadPatch, "in use"},
        TShareCase{"PatchUnshared_Status", THeld::Patch, THold::Exclusive, TStep::Status, ""},
        TShareCase{"PatchUnshared_FirstApplication", THeld::Patch, THold::Exclusive, TStep::FirstApplication, "held"},
        TShareCase{"PatchUnshared_Reapplication", THeld::Patch, THold::Exclusive, TStep::Reapplication, "in use"},
        TShareCase{"PatchUnshared_RollBack", THeld::Patch, THold::Exclusive, TStep::RollBack, "in use"},
        // Another reader of the patch file: everything reads alongside it, but the undo
        // section is not added under a reader that lets nobody write; after a wait for it to
        // let go, the error says so.
        TShareCase{"PatchRead_LoadPatch", THeld::Patch, THold::Shared, TStep::LoadPatch, ""},
        TShareCase{"PatchRead_Status", THeld::Patch, THold::Shared, TStep::Status, ""},
        TShareCase{"PatchRead_FirstApplication", THeld::Patch, THold::Shared, TStep::FirstApplication, "held"},
        TShareCase{"PatchRead_Reapplication", THeld::Patch, THold::Shared, TStep::Reapplication, ""},
        TShareCase{"PatchRead_RollBack", THeld::Patch, THold::Shared, TStep::RollBack, ""}),
    test::CaseName);

// While an operation holds its files, they are nobody else's to write, and the target is
// nobody else's to read either.
TEST_F(UndoSafety, FilesInUseAreHeldWithTheirShareModes)
{
    Given(kFresh, Stock());
    std::string targetOpen, patchWrite;
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call == TFileCall::Rename && path == patch) {
            targetOpen = ErrorOf([&] { TFile other(target, TOpenMode::ReadShared); });
            patchWrite = ErrorOf([&] { TFile other(patch, TOpenMode::ReadWriteExclusive); });
        }
        return TCallVerdict{size, 0};
    });
    EXPECT_TRUE(Run(TOperation::FirstApplication, &seam));
    const std::string inUse = test::SystemReason(test::TSystemFailure::InUse);
    EXPECT_EQ(targetOpen, "Cannot open file \"" + target + "\". " + inUse);
    EXPECT_EQ(patchWrite, "Cannot open file \"" + patch + "\". " + inUse);
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
}


// ---- Paths past 260 characters, and in the forms a user may give them ----

// What the file calls are given for a path; {cwd} stands for the current folder.
struct TPathCase {
    const char* name;
    std::string given;
    std::string expected;
};

class SystemPathForm : public ::testing::TestWithParam<TPathCase> {};

TEST_P(SystemPathForm, IsAbsoluteWholeAndPrefixed)
{
    const TPathCase& c = GetParam();
    std::wstring cwd(32768, L'\0');
    cwd.resize(::GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
    if (cwd.ends_with(L'\\'))
        cwd.pop_back();
    EXPECT_EQ(Utf8FromWide(sys::SystemPath(c.given)), test::Replaced(c.expected, "{cwd}", Utf8FromWide(cwd)));
}

const std::string kLongName = std::string(100, 'a') + "/" + std::string(100, 'b') + "/" + std::string(100, 'c');

INSTANTIATE_TEST_SUITE_P(
    Forms, SystemPathForm,
    ::testing::Values(
        TPathCase{"DriveWithSlashesAndDots", "C:/fw/./old/../fw.smg", R"(\\?\C:\fw\fw.smg)"},
        TPathCase{"Relative", "fw.smg", R"(\\?\{cwd}\fw.smg)"},
        TPathCase{"RelativeWithDetour", "old/../fw.smg", R"(\\?\{cwd}\fw.smg)"},
        TPathCase{"Cyrillic", "C:/Прошивки/fw.smg", R"(\\?\C:\Прошивки\fw.smg)"},
        TPathCase{"LongerThan260", "C:/" + kLongName + "/fw.smg",
                  R"(\\?\C:\)" + test::Replaced(kLongName, "/", "\\") + R"(\fw.smg)"},
        TPathCase{"Share", R"(\\server\share\old\..\fw.smg)", R"(\\?\UNC\server\share\fw.smg)"},
        TPathCase{"ShareWithSlashes", "//server/share/fw.smg", R"(\\?\UNC\server\share\fw.smg)"},
        // Taken as given: the user asked for these very names.
        TPathCase{"Prefixed", R"(\\?\C:\fw\..\fw.smg)", R"(\\?\C:\fw\..\fw.smg)"},
        TPathCase{"PrefixedShare", R"(\\?\UNC\server\share\fw.smg)", R"(\\?\UNC\server\share\fw.smg)"}),
    test::CaseName);

// The names in a folder given in the prefixed form, which the run library's folder calls do
// not take.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    const HANDLE listing = ::FindFirstFileW(WideFromUtf8(folder + R"(\*)").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(Utf8FromWide(name));
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Removes a folder given in the prefixed form, with everything in it.
void RemoveTree(const std::string& folder)
{
    for (const std::string& name : NamesIn(folder)) {
        const std::string path = folder + "\\" + name;
        if (!::DeleteFileW(WideFromUtf8(path).c_str()))
            RemoveTree(path);
    }
    ::RemoveDirectoryW(WideFromUtf8(folder).c_str());
}

// A share, \\host\share, with a folder of ours behind it. Under Wine, a folder under the
// prefix's dosdevices\unc; on Windows, the administrative share of the temporary folder's drive.
class TShare {
public:
    TShare()
    {
        const char* prefix = std::getenv("WINEPREFIX");
        const bool wine = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
        if (wine && prefix != nullptr) {
            const std::string host = "korvel-test-" + std::to_string(::GetCurrentProcessId());
            hostFolder_ = test::Utf8Path("Z:" + std::string(prefix) + "/dosdevices/unc/" + host).make_preferred();
            std::filesystem::create_directories(hostFolder_ / "share");
            local_ = (hostFolder_ / "share").string();
            remote_ = R"(\\)" + host + R"(\share)";
        } else {
            local_ = temp_.Path().string();
            remote_ = R"(\\localhost\)" + local_.substr(0, 1) + "$" + local_.substr(2);
        }
    }
    ~TShare()
    {
        if (!hostFolder_.empty())
            RemoveTree(R"(\\?\)" + hostFolder_.string());
    }
    TShare(const TShare&) = delete;
    TShare& operator=(const TShare&) = delete;

    // The folder as this machine has it, and as the share gives it.
    const std::string& Local() const noexcept { return local_; }
    const std::string& Remote() const noexcept { return remote_; }

private:
    test::TTempDir temp_;
    std::filesystem::path hostFolder_;
    std::string local_;
    std::string remote_;
};

enum class TPathForm { AsItIs, SlashesAndDots, Prefixed, Share };

struct TLongPathCase {
    const char* name;
    TPathForm form;
};

class LongPath : public ::testing::TestWithParam<TLongPathCase> {};

// Apply, status, roll back and status again on files whose full names are over 260
// characters long, named in one form: byte for byte what a short path gives.
TEST_P(LongPath, TakesEveryOperation)
{
    const TPathForm form = GetParam().form;
    std::optional<TShare> share;
    test::TTempDir dir;
    std::string local = dir.Path().string(), given = local;
    if (form == TPathForm::Share) {
        share.emplace();
        local = share->Local();
        given = share->Remote();
    }
    const std::string deep = R"(\)" + std::string(100, 'a') + R"(\Прошивки )" + std::string(100, 'b') + R"(\)" +
                             std::string(60, 'c');
    // The test's own calls take the long names in the prefixed form.
    const std::string folder = R"(\\?\)" + local + deep;
    std::filesystem::create_directories(test::Utf8Path(folder));
    const struct TRemoved {
        std::string top;
        ~TRemoved() { RemoveTree(top); }
    } removed{R"(\\?\)" + local + deep.substr(0, deep.find('\\', 1))};
    given += deep;
    switch (form) {
    case TPathForm::AsItIs:
    case TPathForm::Share: break;
    case TPathForm::SlashesAndDots: given = test::Replaced(given, "\\", "/") + "/./old/.."; break;
    case TPathForm::Prefixed: given = folder; break;
    }
    const std::string target = given + R"(\fw.smg)", patch = given + R"(\fix.kv)";
    ASSERT_GT(target.size(), 260u);
    test::WriteFile(folder + R"(\fw.smg)", test::Stock());
    test::WriteFile(folder + R"(\fix.kv)", kFresh);

    TLineList patchList = LoadPatchList(patch), undoList;
    test::TRecordedMessages messages;
    EXPECT_TRUE(ApplyPatch(target, patchList, patch, undoList, messages));
    EXPECT_EQ(ReadFile(folder + R"(\fw.smg)"), kPatched);
    EXPECT_EQ(ReadFile(folder + R"(\fix.kv)"), kFresh + kSection);
    patchList = LoadPatchList(patch);
    EXPECT_EQ(CheckPatchStatus(target, patchList, patch).State(), TPatchState::Applied);
    EXPECT_TRUE(RollBackPatch(target, patchList, patch, messages));
    EXPECT_EQ(ReadFile(folder + R"(\fw.smg)"), test::Stock());
    EXPECT_EQ(ReadFile(folder + R"(\fix.kv)"), kFresh + kSection);
    EXPECT_EQ(CheckPatchStatus(target, patchList, patch).State(), TPatchState::NotApplied);
    EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{"fix.kv", "fw.smg"}));

    EXPECT_EQ(messages.shown, (std::vector<std::string>{test::kNoUndo, test::kSuccess, test::kSuccess}));
}

INSTANTIATE_TEST_SUITE_P(Forms, LongPath,
                         ::testing::Values(TLongPathCase{"AsItIs", TPathForm::AsItIs},
                                           TLongPathCase{"SlashesAndDots", TPathForm::SlashesAndDots},
                                           TLongPathCase{"Prefixed", TPathForm::Prefixed},
                                           TLongPathCase{"Share", TPathForm::Share}),
                         test::CaseName);

// An error names a file in the form the user gave it.
TEST(LongPathError, NamesThePrefixedFormAsGiven)
{
    const test::TTempDir dir;
    const std::string absent = R"(\\?\)" + dir.File("absent.smg");
    TLineList patchList, undoList;
    test::TRecordedMessages messages;
    EXPECT_EQ(ErrorOf([&] { ApplyPatch(absent, patchList, absent + ".kv", undoList, messages); }),
              "Cannot open file \"" + absent + "\". " + test::SystemReason(test::TSystemFailure::NoSuchFile));
}

// ---- Another program holds the patch file open while its undo section is added ----

// A second process (file-holder) that opens a file for reading with a share mode, and keeps
// it open until told to let go.
class TOtherProgram {
public:
    TOtherProgram(const std::string& path, const char* share)
    {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        THandle inputRead, outputWrite, outputRead;
        if (!::CreatePipe(inputRead.Put(), input_.Put(), &inherit, 0) ||
            !::CreatePipe(outputRead.Put(), outputWrite.Put(), &inherit, 0))
            throw std::runtime_error("CreatePipe");
        ::SetHandleInformation(input_.Get(), HANDLE_FLAG_INHERIT, 0);
        ::SetHandleInformation(outputRead.Get(), HANDLE_FLAG_INHERIT, 0);
        std::wstring commandLine = L"file-holder \"" + WideFromUtf8(path) + L"\" " + WideFromUtf8(share);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead.Get();
        startup.hStdOutput = outputWrite.Get();
        startup.hStdError = outputWrite.Get();
        PROCESS_INFORMATION process{};
        if (!::CreateProcessW(WideFromUtf8(FILE_HOLDER_PATH).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                              CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
            throw std::runtime_error("cannot start " FILE_HOLDER_PATH);
        *process_.Put() = process.hProcess;
        ::CloseHandle(process.hThread);
        outputWrite.Close();
        std::string said;
        char buffer[16];
        DWORD got = 0;
        while (said.find('\n') == std::string::npos && ::ReadFile(outputRead.Get(), buffer, sizeof buffer, &got, nullptr) &&
               got > 0)
            said.append(buffer, got);
        if (!said.starts_with("held"))
            throw std::runtime_error("file-holder could not hold " + path + ": " + said);
    }
    ~TOtherProgram()
    {
        LetGo();
        ::WaitForSingleObject(process_.Get(), INFINITE);
    }
    TOtherProgram(const TOtherProgram&) = delete;
    TOtherProgram& operator=(const TOtherProgram&) = delete;

    void LetGo() noexcept { input_.Close(); }

private:
    THandle process_;
    THandle input_;
};

struct THolderCase {
    const char* name;
    // How the other program shares the file: "read" keeps out the open that the undo section
    // is prepared under, "read-write" only the move of the new content onto the file.
    const char* share;
    // The call of ours on the patch file after which it lets go, soon but not at once; none:
    // it holds on.
    std::optional<TFileCall> letGoAfter;
};

class HeldPatchFile : public UndoSafety, public ::testing::WithParamInterface<THolderCase> {};

TEST_P(HeldPatchFile, IsWaitedForAWhileThenRefused)
{
    const THolderCase& c = GetParam();
    Given(kFresh, Stock());
    std::optional<std::thread> letGo;
    TOtherProgram other(patch, c.share);
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (path == patch && c.letGoAfter == call && !letGo)
            letGo.emplace([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                other.LetGo();
            });
        return TCallVerdict{size, 0};
    });
    const std::string error = ErrorOf([&] { EXPECT_TRUE(Apply(&seam)); });
    if (letGo)
        letGo->join();
    if (c.letGoAfter) {
        EXPECT_EQ(error, "(no error)");
        EXPECT_EQ(ReadFile(patch), kFresh + kSection);
        EXPECT_EQ(ReadFile(target), kPatched);
    } else {
        EXPECT_EQ(error, "The patch file \"" + patch +
                             "\" is open in another program, and Windows replaces no file that is open. Close it there and try "
                             "again; no file was changed.");
        EXPECT_EQ(ReadFile(patch), kFresh);
        EXPECT_EQ(ReadFile(target), Stock());
    }
    ExpectNoStrayFiles();
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HeldPatchFile,
    ::testing::Values(THolderCase{"LetsOthersWrite_HoldsOn", "read-write", std::nullopt},
                      THolderCase{"LetsOthersRead_HoldsOn", "read", std::nullopt},
                      THolderCase{"LetsOthersWrite_LetsGoDuringTheMove", "read-write", TFileCall::Rename},
                      THolderCase{"LetsOthersRead_LetsGoDuringTheOpen", "read", TFileCall::Open}),
    test::CaseName);

} // namespace
} // namespace korvel
