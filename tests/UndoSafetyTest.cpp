// The promise that the original bytes can always be brought back, tried the way an unlucky
// user meets it: the patch file edited between choosing and applying, the target chosen as its
// own patch, every file call failing in turn. After each, both files are compared byte for byte.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::ErrorOf;
using test::kDeviceError;
using test::kDiskFull;
using test::kFresh;
using test::kPatched;
using test::kSection;
using test::PrintTo;
using test::ReadFile;
using test::Stock;
using test::TOperation;
using test::WriteFile;

using UndoSafety = test::TPatchFiles;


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
#ifdef _WIN32
    // Links to files take a privilege on Windows that users seldom have.
    const auto kinds = {TSameFileKind::SamePath, TSameFileKind::HardLink};
#else
    const auto kinds = {TSameFileKind::SamePath, TSameFileKind::HardLink, TSameFileKind::SymbolicLink};
#endif
    for (TSameFileKind kind : kinds)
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
    test::TSystemFailure failure;
    // What the error says was being done, and with which file: the target, or the patch file.
    const char* doing;
    bool onTarget;
    // Whether the patch file holds the whole section afterwards (the failure came after the
    // new content was in place); the target is untouched either way unless targetWritten.
    bool sectionStored;
    bool targetWritten;
};

class FailingFileCall : public UndoSafety, public ::testing::WithParamInterface<TCallFault> {};

TEST_P(FailingFileCall, LeavesTheUndoDataWholeOrAbsent)
{
    const TCallFault& c = GetParam();
    Given(kFresh, Stock());
    bool failed = false;
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        const bool here = c.where == TWhere::PatchFile    ? path == patch
                          : c.where == TWhere::NewContent ? test::IsNewContentOf(path, patch)
                          : c.where == TWhere::Folder     ? path == dir.Path().string()
                                                          : path == target;
        if (call != c.call || !here || failed)
            return TCallVerdict{size, 0};
        failed = true;
        return TCallVerdict{0, test::SystemCode(c.failure)};
    });
    EXPECT_EQ(ErrorOf([&] { Run(TOperation::FirstApplication, &seam); }),
              test::IoError(c.failure, c.doing, FullPath(c.onTarget ? target : patch)));
    EXPECT_TRUE(failed);
    EXPECT_EQ(ReadFile(patch), c.sectionStored ? kFresh + kSection : kFresh);
    if (!c.targetWritten) {
        EXPECT_EQ(ReadFile(target), Stock());
    }
    ExpectNoStrayFiles();

    // The obvious next step, once the fault is gone, gives the patched target, and a roll
    // back the original.
    patchList = LoadPatchList(patch);
    EXPECT_TRUE(Run(c.sectionStored ? TOperation::Reapplication : TOperation::FirstApplication));
    EXPECT_EQ(ReadFile(target), kPatched);
    EXPECT_EQ(ReadFile(patch), kFresh + kSection);
    patchList = LoadPatchList(patch);
    EXPECT_TRUE(Run(TOperation::RollBack));
    EXPECT_EQ(ReadFile(target), Stock());
}

using enum test::TSystemFailure;
const char* const kStoring = "storing the new content of";

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingFileCall,
    ::testing::Values(
        TCallFault{"OpenPatchFile", TFileCall::Open, TWhere::PatchFile, AccessDenied, "opening", false, false, false},
        TCallFault{"ReadPatchFile", TFileCall::Read, TWhere::PatchFile, DeviceError, "reading", false, false, false},
        TCallFault{"CreateNewContent", TFileCall::Open, TWhere::NewContent, DiskFull, kStoring, false, false, false},
        TCallFault{"WriteNewContent", TFileCall::Write, TWhere::NewContent, DiskFull, kStoring, false, false, false},
        TCallFault{"SyncNewContent", TFileCall::Sync, TWhere::NewContent, DeviceError, kStoring, false, false, false},
        TCallFault{"CloseNewContent", TFileCall::Close, TWhere::NewContent, DeviceError, kStoring, false, false, false},
        TCallFault{"RenameNewContent", TFileCall::Rename, TWhere::PatchFile, AccessDenied, kStoring, false, false,
                   false},
#ifndef _WIN32
        // The new content is in place, the target untouched: its bytes are the undo data.
        // (Windows has the move itself written through: no folder to sync.)
        TCallFault{"SyncFolder", TFileCall::Sync, TWhere::Folder, DeviceError, kStoring, false, true, false},
#endif
        TCallFault{"ReadTarget", TFileCall::Read, TWhere::Target, DeviceError, "reading", true, false, false},
        TCallFault{"WriteTarget", TFileCall::Write, TWhere::Target, DiskFull, "writing", true, true, false},
        TCallFault{"SyncTarget", TFileCall::Sync, TWhere::Target, DeviceError, "writing", true, true, true},
        TCallFault{"CloseTarget", TFileCall::Close, TWhere::Target, DeviceError, "writing", true, true, true}),
    test::CaseName);

// ---- A system error's number decides its text; no number reaches a text by accident ----

struct TErrorTextCase {
    const char* name;
    int error;
    // The table's text; none: the system's own number and words.
    std::string text = {};
};

class SystemErrorText : public UndoSafety, public ::testing::WithParamInterface<TErrorTextCase> {};

TEST_P(SystemErrorText, IsTheTableTextOrTheSystemsNumberAndWords)
{
    const TErrorTextCase& c = GetParam();
    Given(kFresh + kSection, Stock());
    TFileSeam seam([&](TFileCall call, const std::string&, std::uint64_t, std::size_t size) {
        return call == TFileCall::Write ? TCallVerdict{0, c.error} : TCallVerdict{size, 0};
    });
    const std::string text =
        c.text.empty() ? "I/O error " + std::to_string(c.error) + " (" + test::SystemWords(c.error) + ")" : c.text;
    EXPECT_EQ(ErrorOf([&] { Run(TOperation::Reapplication, &seam); }), text + " writing \"" + FullPath(target) + "\"");
}

#ifdef _WIN32
// A GetLastError code: the table's text, or the code with the system's words.
INSTANTIATE_TEST_SUITE_P(
    Codes, SystemErrorText,
    ::testing::Values(TErrorTextCase{"FileNotFound", ERROR_FILE_NOT_FOUND, "File not found"},
                      TErrorTextCase{"PathNotFound", ERROR_PATH_NOT_FOUND, "Invalid filename"},
                      TErrorTextCase{"TooManyOpenFiles", ERROR_TOO_MANY_OPEN_FILES, "Too many open files"},
                      TErrorTextCase{"AccessDenied", ERROR_ACCESS_DENIED, "File access denied"},
                      TErrorTextCase{"SharingViolation", ERROR_SHARING_VIOLATION},
                      TErrorTextCase{"LockViolation", ERROR_LOCK_VIOLATION},
                      TErrorTextCase{"DiskFull", ERROR_DISK_FULL}, TErrorTextCase{"HandleDiskFull", ERROR_HANDLE_DISK_FULL},
                      TErrorTextCase{"DeviceError", ERROR_IO_DEVICE},
                      TErrorTextCase{"NetworkNameGone", ERROR_NETNAME_DELETED}),
    test::CaseName);
#else
// An errno number: the table's text for the failures it names, otherwise the number as it is
// with the system's words, whatever the table gives that number on Windows.
INSTANTIATE_TEST_SUITE_P(
    Numbers, SystemErrorText,
    ::testing::Values(TErrorTextCase{"ENOENT", ENOENT, "File not found"},
                      TErrorTextCase{"ENOTDIR", ENOTDIR, "Invalid filename"},
                      TErrorTextCase{"EMFILE", EMFILE, "Too many open files"},
                      TErrorTextCase{"EACCES", EACCES, "File access denied"},
                      TErrorTextCase{"EROFS", EROFS, "File access denied"}, TErrorTextCase{"EWOULDBLOCK", EWOULDBLOCK},
                      TErrorTextCase{"ENOSPC", ENOSPC}, TErrorTextCase{"EDQUOT", EDQUOT},
                      TErrorTextCase{"EFBIG", EFBIG}, TErrorTextCase{"EIO", EIO}, TErrorTextCase{"ESRCH", ESRCH},
                      TErrorTextCase{"ENETDOWN", ENETDOWN}, TErrorTextCase{"ENETUNREACH", ENETUNREACH},
                      TErrorTextCase{"EISCONN", EISCONN}),
    test::CaseName);
#endif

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

} // namespace
} // namespace korvel
