// The undo data's safety where Linux differs: a target cut short while it is
// written (Windows does not let another program at it), symbolic links and permission bits,
// and read-only folders.

#include "Errors.h"
#include "FileAccess.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvel {
namespace {

using test::ErrorOf;
using test::FolderNames;
using test::kFresh;
using test::kNoUndo;
using test::kSection;
using test::ReadFile;
using test::Stock;
using test::TOperation;
using test::WriteFile;

using UndoSafety = test::TPatchFiles;


// ---- The target is cut short by another program while it is written ----

TEST_F(UndoSafety, ATargetThatShrinksMidwayIsAnErrorNotASuccess)
{
    // Lines far apart, so they reach the target in separate writes.
    std::string original(0x20000, '\x11');
    Given("Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n1F000:BB\r\n", original);
    TFileSeam seam([&](TFileCall call, const std::string& path, std::uint64_t, std::size_t size) {
        if (call == TFileCall::Write && path == target)
            std::filesystem::resize_file(target, 0x100);
        return TCallVerdict{size, 0};
    });
    EXPECT_EQ(ErrorOf([&] { Run(TOperation::FirstApplication, &seam); }),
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
