#pragma once

// What the undo safety tests share: a stock target, a patch of two lines, and a fixture that
// sets both files up for each operation.

#include "Messages.h"
#include "PatchOps.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvel {

using namespace std::string_literals;

inline const std::string kNoUndo(kNoUndoDataMessage);
inline const std::string kSuccess(kSuccessMessage);

inline std::string Stock()
{
    std::string bytes(64, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(0x40 + i);
    return bytes;
}

inline const std::string kFresh = "Firmware=X\r\n[Patch_Code]\r\n10:AABB\r\n20:CC\r\n";
inline const std::string kSection = "\r\n[Patch_Undo]\r\n10:5051\r\n20:60\r\n";
inline const std::string kPatched = test::Patched(test::Patched(Stock(), 0x10, "\xAA\xBB"s), 0x20, "\xCC"s);

enum class TOperation { FirstApplication, Reapplication, RollBack, Status };

inline const char* OperationName(TOperation operation)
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
        test::WriteFile(patch, patchText);
        test::WriteFile(target, targetBytes);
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
    void ExpectNoStrayFiles() { EXPECT_EQ(test::FolderNames(dir.Path().string()), (std::vector<std::string>{"fix.kv", "fw.smg"})); }

    test::TTempDir dir;
    const std::string target = dir.File("fw.smg");
    const std::string patch = dir.File("fix.kv");
    TLineList patchList;
    TLineList undoList;
    test::TRecordedMessages messages;
};

} // namespace korvel
