// Files only Linux has: a named pipe given as the patch or as the target.

#include "Messages.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

namespace korvel {
namespace {

using test::ErrorOf;
using test::TTempDir;
using test::WriteFile;

// Reading a named pipe would wait for a writer forever.
TEST(NamedPipe, IsRefusedAsPatchAndAsTarget)
{
    TTempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(ErrorOf([&] { LoadPatchList(pipe); }), "Cannot open file \"" + pipe + "\". It is not a regular file");

    const std::string patch = dir.File("fix.kv");
    WriteFile(patch, "Firmware=X\r\n[Patch_Code]\r\n10:AA\r\n");
    TLineList patchList = LoadPatchList(patch);
    TLineList undoList;
    test::TRecordedMessages messages;
    EXPECT_EQ(ErrorOf([&] { ApplyPatch(pipe, patchList, patch, undoList, messages); }),
              "Cannot open file \"" + pipe + "\". It is not a regular file");
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
} // namespace korvel
