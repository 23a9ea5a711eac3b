// The promise that the original bytes can always be brought back, tried the way an unlucky
// user meets it: the patch file edited between choosing and applying, the target chosen as its
// own patch, every file call failing in turn, the target cut short behind our back. After each,
// both files are compared byte for byte.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using namespace std::string_literals;
using test::ErrorOf;
using test::FolderNames;
using test::Patched;
using test::ReadFile;
using test::WriteFile;

const std::string kNoUndo(kNoUndoDataMessage);
const std::string kSuccess(kSuccessMessage);

std::string Stock()
{
    std::string bytes(64, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0x40 + i);
    return bytes;
}

const std::string kFresh = "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n20:CC\r\n";
const std::string kSection = "\r\n[Patch_Undo]\r\n10:5051\r\n20:60\r\n";
const std::string kPatched = Patched(Patched(Stock(), 0x10, "\xAA\xBB"s), 0x20, "\xCC"s);

enum class TOperation { FirstApplication, Reapplication, RollBack, Status };

const char* OperationName(TOperation operation)
{
    switch (operation) {
    case TOperation::FirstApplication: return "FirstApplication";
    case TOperation::Reapplication: return "Reapplication";
    case TOperation::RollBack: return "RollBack";
    case TOperation::Status: break;
    }
    return "Status";
}

class UndoSafety : public ::testing::Test {
protected:
    void TearDown() override { SetFileCallInterceptor(nullptr); }

    // The patch file and the target as the operation finds them, and the list as loaded.
    void Given(const std::string& patchText, const std::string& targetBytes)
    {
        WriteFile(patch, patchText);
        WriteFile(target, targetBytes);
        patchList = LoadPatchList(patch);
    }

    // The target and patch file that each operation starts from.
    void GivenFor(TOperation operation)
    {
        if (operation == TOperation::FirstApplication)
            Given(kFresh, Stock());
        else if (operation == TOperation::Reapplication)
            Given(kFresh + kSection, Stock());
        else
            Given(kFresh + kSection, kPatched);
    }

    bool Run(TOperation operation, const std::string& targetPath, const std::string& patchPath)
    {
        switch (operation) {
        case TOperation::FirstApplication:
        case TOperation::Reapplication: return ApplyPatch(targetPath, patchList, patchPath, undoList, messages);
        case TOperation::RollBack: return RollBackPatch(targetPath, patchList, patchPath, messages);
        case TOperation::Status: break;
        }
        return CheckPatchStatus(targetPath, patchList, patchPath).State() == TPatchState::Applied;
    }
    bool Run(TOperation operation) { return Run(operation, target, patch); }

    // Only the two files: no temporary file left behind.
    void ExpectNoStrayFiles() { EXPECT_EQ(FolderNames(dir.Path().string()), (std::vector<std::string>{"fix.kv", "fw.smg"})); }

    test::TTempDir dir;
    const std::string target = dir.File("fw.smg");
    const std::string patch = dir.File("fix.kv");
    TLineList patchList;
    TLineList undoList;
    test::TRecordedMessages messages;
};

// ---- The patch file changed between choosing it and the operation ----

struct TEditCase {
    const char* name;
    // Changes the patch file the way another program would.
    std::function<void(const std::string& patch)> edit;
};

const std::vector<TEditCase> kEdits = {
    {"LineFixedInPlace", [](const std::string& p) { WriteFile(p, test::Patched(ReadFile(p), 26, "11")); }},
    {"LineAdded", [](const std::string& p) { WriteFile(p, ReadFile(p) + "30:DD\r\n"); }},
    {"SameSizeOtherByte", [](const std::string& p) { WriteFile(p, test::Patched(ReadFile(p), 0, "f")); }},
    {"CutShort", [](const std::string& p) { WriteFile(p, ReadFile(p).substr(0, 20)); }},
    {"ReplacedByAnotherFile",
     [](const std::string& p) {
         WriteFile(p + ".new", "Firmware=Y\r\n[Patch_Code]\r\n10:0000\r\n");
         std::filesystem::rename(p + ".new", p);
     }},
};

struct TEditRow {
    TEditCase edit;
    TOperation operation;
};

void PrintTo(const TEditRow& row, std::ostream* os)
{
    *os << row.edit.name << "/" << OperationName(row.operation);
}

class ChangedPatchFile : public UndoSafety, public ::testing::WithParamInterface<TEditRow> {};

TEST_P(ChangedPatchFile, IsRefusedWithBothFilesUntouched)
{
    GivenFor(GetParam().operation);
    const std::string targetBefore = ReadFile(target);
    GetParam().edit.edit(patch);
    const std::string edited = ReadFile(patch);

    EXPECT_EQ(ErrorOf([&] { Run(GetParam().operation); }),
              "The patch file \"" + patch + "\" has changed since it was chosen. Choose it again.");
    EXPECT_EQ(ReadFile(target), targetBefore);
    EXPECT_EQ(ReadFile(patch), edited);
    ExpectNoStrayFiles();
}

std::vector<TEditRow> EditRows()
{
    std::vector<TEditRow> rows;
    for (const TEditCase& edit : kEdits)
        for (TOperation operation : {TOperation::FirstApplication, TOperation::Reapplication, TOperation::RollBack})
            rows.push_back({edit, operation});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Edits, ChangedPatchFile, ::testing::ValuesIn(EditRows()), [](const auto& info) {
    return std::string(info.param.edit.name) + "_" + OperationName(info.param.operation);
});

TEST_F(UndoSafety, SectionAddedByAnotherRunMeanwhileIsNotAddedTwice)
{
    // Two windows chose the same fresh patch; the first applies it to its target.
    Given(kFresh, Stock());
    const std::string otherTarget = dir.File("other.smg");
    WriteFile(otherTarget, Stock());
    TLineList otherList = LoadPatchList(patch);
    TLineList otherUndo;
    ASSERT_TRUE(ApplyPatch(otherTarget, otherList, patch, otherUndo, messages));

    EXPECT_EQ(ErrorOf([&] { Run(TOperation::FirstApplication); }),
              "The patch file \"" + patch + "\" has changed since it was chosen. Choose it again.");
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
    EXPECT_EQ(ReadFile(target), Stock());
}

TEST_F(UndoSafety, AnIdenticalCopyPutInPlaceIsNoChange)
{
    Given(kFresh, Stock());
    WriteFile(patch + ".copy", kFresh);
    std::filesystem::rename(patch + ".copy", patch);
    EXPECT_TRUE(Run(TOperation::FirstApplication));
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
    EXPECT_EQ(ReadFile(target), kPatched);
}

// ---- The target is the patch file ----

enum class TSameFileKind { SamePath, HardLink, SymbolicLink };

struct TSameFileRow {
    TSameFileKind kind;
    TOperation operation;
};

void PrintTo(const TSameFileRow& row, std::ostream* os)
{
    *os << OperationName(row.operation);
}

class TargetIsThePatchFile : public UndoSafety, public ::testing::WithParamInterface<TSameFileRow> {};

TEST_P(TargetIsThePatchFile, IsRefusedBeforeAnythingIsReadOrWritten)
{
    GivenFor(GetParam().operation == TOperation::Status ? TOperation::Reapplication : GetParam().operation);
    const std::string text = ReadFile(patch);
    std::string asTarget = patch;
    if (GetParam().kind == TSameFileKind::HardLink)
        std::filesystem::create_hard_link(patch, asTarget = dir.File("link.smg"));
    else if (GetParam().kind == TSameFileKind::SymbolicLink)
        std::filesystem::create_symlink(patch, asTarget = dir.File("link.smg"));

    EXPECT_EQ(ErrorOf([&] { Run(GetParam().operation, asTarget, patch); }),
              "The target file \"" + asTarget + "\" and the patch file \"" + patch +
                  "\" are the same file. Choose the firmware file as the target.");
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_TRUE(messages.shown.empty());
}

std::vector<TSameFileRow> SameFileRows()
{
    std::vector<TSameFileRow> rows;
    for (TSameFileKind kind : {TSameFileKind::SamePath, TSameFileKind::HardLink, TSameFileKind::SymbolicLink})
        for (TOperation operation :
             {TOperation::FirstApplication, TOperation::Reapplication, TOperation::RollBack, TOperation::Status})
            rows.push_back({kind, operation});
    return rows;
}

std::string SameFileRowName(const ::testing::TestParamInfo<TSameFileRow>& info)
{
    const char* kinds[] = {"SamePath", "HardLink", "SymbolicLink"};
    return std::string(kinds[static_cast<int>(info.param.kind)]) + "_" + OperationName(info.param.operation);
}

INSTANTIATE_TEST_SUITE_P(Kinds, TargetIsThePatchFile, ::testing::ValuesIn(SameFileRows()), SameFileRowName);

// ---- Every file call of a first application fails in turn ----

enum class TWhere { PatchFile, NewContent, Folder, Target };

struct TCallFault {
    const char* name;
    TFileCall call;
    TWhere where;
    int error;
    std::string message;
    // Whether the patch file holds the whole section afterwards (the failure came after the
    // new content was in place); the target is untouched either way unless targetWritten.
    bool sectionStored;
    bool targetWritten;
};

void PrintTo(const TCallFault& c, std::ostream* os)
{
    *os << c.name;
}

class FailingFileCall : public UndoSafety, public ::testing::WithParamInterface<TCallFault> {};

TEST_P(FailingFileCall, LeavesTheUndoDataWholeOrAbsent)
{
    const TCallFault& c = GetParam();
    Given(kFresh, Stock());
    bool failed = false;
    SetFileCallInterceptor([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        const bool here = c.where == TWhere::PatchFile    ? path == patch
                          : c.where == TWhere::NewContent ? test::IsNewContentOf(path, patch)
                          : c.where == TWhere::Folder     ? path == dir.Path().string()
                                                          : path == target;
        if (call != c.call || !here || failed)
            return TCallVerdict{size, 0};
        failed = true;
        return TCallVerdict{0, c.error};
    });
    EXPECT_EQ(ErrorOf([&] { Run(TOperation::FirstApplication); }), c.message);
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadFile(patch), c.sectionStored ? kFresh + kSection : kFresh);
    if (!c.targetWritten) {
        EXPECT_EQ(ReadFile(target), Stock());
    }
    ExpectNoStrayFiles();

    // The obvious next step, once the fault is gone, gives the patched target, and a roll
    // back the original.
    SetFileCallInterceptor(nullptr);
    patchList = LoadPatchList(patch);
    EXPECT_TRUE(Run(c.sectionStored ? TOperation::Reapplication : TOperation::FirstApplication));
    EXPECT_EQ(ReadFile(target), kPatched);
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
    patchList = LoadPatchList(patch);
    EXPECT_TRUE(Run(TOperation::RollBack));
    EXPECT_EQ(ReadFile(target), Stock());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingFileCall,
    ::testing::Values(
        TCallFault{"OpenPatchFile", TFileCall::Open, TWhere::PatchFile, EACCES, "File access denied", false, false},
        TCallFault{"ReadPatchFile", TFileCall::Read, TWhere::PatchFile, EIO, "I/O error 1117", false, false},
        TCallFault{"CreateNewContent", TFileCall::Open, TWhere::NewContent, ENOSPC, "I/O error 112", false, false},
        TCallFault{"WriteNewContent", TFileCall::Write, TWhere::NewContent, EDQUOT, "I/O error 112", false, false},
        TCallFault{"SyncNewContent", TFileCall::Sync, TWhere::NewContent, EIO, "I/O error 1117", false, false},
        TCallFault{"CloseNewContent", TFileCall::Close, TWhere::NewContent, EIO, "I/O error 1117", false, false},
        TCallFault{"RenameNewContent", TFileCall::Rename, TWhere::PatchFile, EACCES, "File access denied", false,
                   false},
        // The new content is in place, the target untouched: its bytes are the undo data.
        TCallFault{"SyncFolder", TFileCall::Sync, TWhere::Folder, EIO, "I/O error 1117", true, false},
        TCallFault{"ReadTarget", TFileCall::Read, TWhere::Target, EIO, "I/O error 1117", false, false},
        TCallFault{"WriteTarget", TFileCall::Write, TWhere::Target, ENOSPC, "I/O error 112", true, false},
        TCallFault{"SyncTarget", TFileCall::Sync, TWhere::Target, EIO, "I/O error 1117", true, true},
        TCallFault{"CloseTarget", TFileCall::Close, TWhere::Target, EIO, "I/O error 1117", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A system error's number decides its text; no number reaches a text by accident ----

struct TErrnoCase {
    const char* name;
    int error;
    std::string text;
};

void PrintTo(const TErrnoCase& c, std::ostream* os)
{
    *os << c.name;
}

class ErrnoText : public UndoSafety, public ::testing::WithParamInterface<TErrnoCase> {};

TEST_P(ErrnoText, IsTheTableTextOrTheNegatedNumberWithTheReason)
{
    Given(kFresh + kSection, Stock());
    SetFileCallInterceptor([&](TFileCall call, const std::string&, std::uint64_t, std::size_t size) {
        return call == TFileCall::Write ? TCallVerdict{0, GetParam().error} : TCallVerdict{size, 0};
    });
    EXPECT_EQ(ErrorOf([&] { Run(TOperation::Reapplication); }), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ErrnoText,
    ::testing::Values(TErrnoCase{"ENOENT", ENOENT, "File not found"}, TErrnoCase{"ENOTDIR", ENOTDIR, "Invalid filename"},
                      TErrnoCase{"EMFILE", EMFILE, "Too many open files"},
                      TErrnoCase{"EACCES", EACCES, "File access denied"},
                      TErrnoCase{"EROFS", EROFS, "File access denied"},
                      TErrnoCase{"EWOULDBLOCK", EWOULDBLOCK, "I/O error 32"},
                      TErrnoCase{"ENOSPC", ENOSPC, "I/O error 112"}, TErrnoCase{"EDQUOT", EDQUOT, "I/O error 112"},
                      TErrnoCase{"EFBIG", EFBIG, "I/O error 112"}, TErrnoCase{"EIO", EIO, "I/O error 1117"},
                      // Numbers that are codes of the table on Windows but mean something else here.
                      TErrnoCase{"ESRCH", ESRCH, "I/O error -3 (No such process)"},
                      TErrnoCase{"ENETDOWN", ENETDOWN, "I/O error -100 (Network is down)"},
                      TErrnoCase{"ENETUNREACH", ENETUNREACH, "I/O error -101 (Network is unreachable)"},
                      TErrnoCase{"EISCONN", EISCONN, "I/O error -106 (Transport endpoint is already connected)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Runs that write no byte ----

TEST_F(UndoSafety, LinesWithoutBytesStoreNoSection)
{
    const std::string text = "Firmware=X\r\n[Patch_Code]\r\n10:\r\n20 :\r\n";
    Given(text, Stock());
    EXPECT_TRUE(Run(TOperation::FirstApplication));
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_EQ(ReadFile(target), Stock());
    EXPECT_EQ(FindLine(patchList, kUndoMarker), -1);

    // Once the author fills in the bytes, the patch still gets its backups.
    const std::string mended = "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n20 :CC\r\n";
    Given(mended, Stock());
    EXPECT_TRUE(Run(TOperation::FirstApplication));
    EXPECT_EQ(ReadFile(patch), mended + "\r\n[Patch_Undo]\r\n10:5051\r\n20:60\r\n");
}

// ---- The target is cut short by another program while it is written ----

TEST_F(UndoSafety, ATargetThatShrinksMidwayIsAnErrorNotASuccess)
{
    // Lines far apart, so they reach the target in separate writes.
    std::string original(0x20000, '\x11');
    Given("Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n1F000:BB\r\n", original);
    SetFileCallInterceptor([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call == TFileCall::Write && path == target)
            std::filesystem::resize_file(target, 0x100);
        return TCallVerdict{size, 0};
    });
    EXPECT_EQ(ErrorOf([&] { Run(TOperation::FirstApplication); }),
              "The target file \"" + target +
                  "\" was made shorter by another program during the operation: the lines past its new end "
                  "were not written");
    EXPECT_EQ(ReadFile(target).size(), 0x100u);
    EXPECT_EQ(messages.shown, (std::vector<std::string>{kNoUndo}));
    // The undo data for every line is stored all the same.
    EXPECT_EQ(ReadFile(patch), "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n1F000:BB\r\n\r\n[Patch_Undo]\r\n10:11\r\n1F000:11\r\n");
}

// ---- Where the patch file lives ----

TEST_F(UndoSafety, ASymlinkedPatchStaysALinkAndKeepsItsPermissions)
{
    Given(kFresh, Stock());
    std::filesystem::create_directory(dir.File("patches"));
    const std::string real = dir.File("patches/real.kv");
    std::filesystem::rename(patch, real);
    ::chmod(real.c_str(), 0640);
    std::filesystem::create_symlink(real, patch);

    EXPECT_TRUE(Run(TOperation::FirstApplication));
    EXPECT_TRUE(std::filesystem::is_symlink(patch));
    EXPECT_EQ(ReadFile(real), kFresh + kSection);
    struct stat info {};
    ASSERT_EQ(::stat(real.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderNames(dir.File("patches")), (std::vector<std::string>{"real.kv"}));
}

TEST_F(UndoSafety, AFolderThatTakesNoNewFileIsRefusedBeforeTheTarget)
{
    std::filesystem::create_directory(dir.File("locked"));
    const std::string lockedPatch = dir.File("locked/fix.kv");
    WriteFile(lockedPatch, kFresh);
    WriteFile(target, Stock());
    patchList = LoadPatchList(lockedPatch);
    test::TReadOnlyFolder lockedFolder(dir.File("locked"));

    const std::string error = ErrorOf([&] { Run(TOperation::FirstApplication, target, lockedPatch); });
    EXPECT_EQ(error.rfind("The folder \"" + dir.File("locked") +
                              "\" does not take a new file, so a file in it cannot be written whole. ",
                          0),
              0u)
        << error;
    EXPECT_EQ(ReadFile(lockedPatch), kFresh);
    EXPECT_EQ(ReadFile(target), Stock());
}

} // namespace
} // namespace korvel
