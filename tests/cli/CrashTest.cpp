#include "RunProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace korvel {
namespace {

using namespace std::string_literals;
using test::PrintTo;
using test::ReadFile;
using test::RunProgram;
using test::TTempDir;
using test::WriteFile;

// Lines far enough apart that each reaches the target in a write of its own.
const std::vector<std::size_t> kOffsets = {0x10, 0x200000, 0x400000, 0x600000};

// Waits for the program's word on the pipe; false if it ended without pausing.
bool WaitUntilPaused(const std::string& signal, pid_t pid)
{
    const int fd = ::open(signal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool paused = false;
    // A guard against a hang, not a measurement: a minute is far beyond any normal run.
    for (int round = 0; round < 600 && !paused; ++round) {
        pollfd wait{fd, POLLIN, 0};
        char word[16] = {};
        if (::poll(&wait, 1, 100) > 0 && ::read(fd, word, sizeof word - 1) > 0)
            paused = std::string(word) == "paused\n";
        else if (::waitpid(pid, nullptr, WNOHANG) == pid)
            break;
    }
    ::close(fd);
    return paused;
}

// Runs kvpatch-pausing with args, and ends it with killWith once it pauses at the call after
// `after` such calls on the file counted.
void KillWhenPaused(std::vector<std::string> args, const char* call, const std::string& counted, int after,
                    const std::string& signal, int killWith = SIGKILL)
{
    ASSERT_EQ(::mkfifo(signal.c_str(), 0600), 0);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    environment.push_back("KORVEL_PAUSE_CALL="s + call);
    environment.push_back("KORVEL_PAUSE_PATH=" + counted);
    environment.push_back("KORVEL_PAUSE_AFTER=" + std::to_string(after));
    environment.push_back("KORVEL_PAUSE_SIGNAL=" + signal);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), KVPATCH_PAUSING_PATH);
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    ASSERT_TRUE(WaitUntilPaused(signal, pid));
    ::kill(pid, killWith);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Ended by the signal itself, so a shell or a script sees the interruption as such.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == killWith) << status;
}

enum class TPhase { PatchFileUpdate, TargetWrites };

struct TKillCase {
    const char* name;
    const char* call;
    // The file whose calls are counted: the patch file (its new content included), the
    // patch file's folder, or the target.
    enum { Patch, Folder, Target } file;
    int after;
    // Where the kill lands: before the patch file names its new content, after it, or
    // after `after` of the target's writes.
    enum { SectionNotInPlace, SectionInPlace, TargetPartlyWritten, TargetWritten } expect;
};

class CrashSafety : public ::testing::TestWithParam<TKillCase> {};

// kvpatch apply is killed at one of its file calls. Whatever it had done by then, the patch
// file holds either its old text or the whole undo section, never part of it; the target
// changes only once the section is durable; and the obvious next steps, apply again and roll
// back, give the patched and then the original target.
TEST_P(CrashSafety, KillLosesNothing)
{
    const TKillCase& c = GetParam();
    TTempDir dir;
    const std::string target = dir.File("fw.smg");
    const std::string patch = dir.File("fix.kv");
    const std::string signal = dir.File("paused");

    std::string original(0x700000, '\0');
    std::mt19937 random(11);
    for (auto& byte : original)
        byte = static_cast<char>(random());
    WriteFile(target, original);
    // A description of a few megabytes makes the new content reach its file in several writes.
    // Appended in place: GCC 12 misreads "..." + std::string(...) as an out-of-bounds copy.
    std::string text = "Firmware=X\r\nDescription=";
    text.append(3u << 20, 'x');
    text += "\r\n[Patch_Code]\r\n";
    std::string section = "\r\n[Patch_Undo]\r\n";
    std::string patched = original;
    for (std::size_t offset : kOffsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%zX:DEADBEEF\r\n", offset);
        text += line;
        std::snprintf(line, sizeof line, "%zX:", offset);
        section += line + test::Hex(original.substr(offset, 4)) + "\r\n";
        patched.replace(offset, 4, "\xDE\xAD\xBE\xEF");
    }
    WriteFile(patch, text);

    const std::string counted = c.file == TKillCase::Target ? target : c.file == TKillCase::Patch ? patch : dir.Path().string();
    ASSERT_NO_FATAL_FAILURE(KillWhenPaused({"apply", target, patch}, c.call, counted, c.after, signal));

    const std::string killed = ReadFile(target);
    if (c.expect == TKillCase::TargetPartlyWritten) {
        for (int i = 0; i < c.after; ++i)
            EXPECT_EQ(killed.substr(kOffsets[i], 4), "\xDE\xAD\xBE\xEF") << i;
        EXPECT_EQ(killed.substr(kOffsets[c.after]), original.substr(kOffsets[c.after]));
    } else {
        EXPECT_TRUE(killed == (c.expect == TKillCase::TargetWritten ? patched : original));
    }
    EXPECT_TRUE(ReadFile(patch) == (c.expect == TKillCase::SectionNotInPlace ? text : text + section));

    const auto apply = RunProgram(KVPATCH_PATH, {"apply", target, patch}, dir.Path().string());
    EXPECT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_TRUE(ReadFile(target) == patched);
    EXPECT_TRUE(ReadFile(patch) == text + section);
    const auto rollBack = RunProgram(KVPATCH_PATH, {"rollback", target, patch}, dir.Path().string());
    EXPECT_EQ(rollBack.exitCode, 0) << rollBack.err;
    EXPECT_TRUE(ReadFile(target) == original);
}

INSTANTIATE_TEST_SUITE_P(
    Points, CrashSafety,
    ::testing::Values(
        TKillCase{"WhileTheNewPatchFileIsWritten", "write", TKillCase::Patch, 1, TKillCase::SectionNotInPlace},
        TKillCase{"BeforeTheNewPatchFileIsSynced", "sync", TKillCase::Patch, 0, TKillCase::SectionNotInPlace},
        TKillCase{"BeforeTheNewPatchFileIsRenamed", "rename", TKillCase::Patch, 0, TKillCase::SectionNotInPlace},
        TKillCase{"AfterTheRenameBeforeTheFolderSync", "sync", TKillCase::Folder, 0, TKillCase::SectionInPlace},
        TKillCase{"BeforeTheFirstTargetWrite", "write", TKillCase::Target, 0, TKillCase::TargetPartlyWritten},
        TKillCase{"AfterOneTargetWrite", "write", TKillCase::Target, 1, TKillCase::TargetPartlyWritten},
        TKillCase{"AfterThreeTargetWrites", "write", TKillCase::Target, 3, TKillCase::TargetPartlyWritten},
        TKillCase{"BeforeTheTargetSync", "sync", TKillCase::Target, 0, TKillCase::TargetWritten}),
    test::CaseName);

class Interruption : public ::testing::TestWithParam<int> {};

// Ctrl-C, a closed terminal or a request to end, while the patch file's new content is being
// written: the program ends as asked, and leaves the firmware, the patch file and its folder
// as they were, with no half-written copy beside them.
TEST_P(Interruption, LeavesNoTemporaryFile)
{
    TTempDir dir;
    const std::string target = dir.File("fw.smg");
    const std::string patch = dir.File("fix.kv");
    const std::string original(0x100, '\x11');
    WriteFile(target, original);
    std::string text = "Firmware=X\r\nDescription=";
    text.append(3u << 20, 'x');
    text += "\r\n[Patch_Code]\r\n10:DEADBEEF\r\n";
    WriteFile(patch, text);

    ASSERT_NO_FATAL_FAILURE(KillWhenPaused({"apply", target, patch}, "write", patch, 1, dir.File("paused"), GetParam()));

    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fix.kv", "fw.smg", "paused"}));
    EXPECT_TRUE(ReadFile(target) == original);
    EXPECT_TRUE(ReadFile(patch) == text);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(::sigabbrev_np(info.param)); });

// A set of two patches, each with two lines far apart (a at the first and third offsets, b
// at the others), killed at one file call of its run.
struct TSetKillCase {
    const char* name;
    const char* call;
    // The file whose calls are counted: b's patch file, or the target.
    enum { PatchB, Target } file;
    int after;
};

class SetCrashSafety : public ::testing::TestWithParam<TSetKillCase> {};

// Whatever the set had done when it was killed, the same set applied again and then rolled
// back gives the original, and each patch file ends with its own undo section.
TEST_P(SetCrashSafety, ApplyAgainAndRollBackGiveTheOriginal)
{
    const TSetKillCase& c = GetParam();
    TTempDir dir;
    const std::string target = dir.File("fw.smg");
    std::string original(0x700000, '\0');
    std::mt19937 random(12);
    for (auto& byte : original)
        byte = static_cast<char>(random());
    WriteFile(target, original);
    std::string patched = original;
    std::string texts[2] = {"Firmware=X\r\n[Patch_Code]\r\n", "Firmware=Y\r\n[Patch_Code]\r\n"};
    std::string sections[2] = {"\r\n[Patch_Undo]\r\n", "\r\n[Patch_Undo]\r\n"};
    for (std::size_t i = 0; i < kOffsets.size(); ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%zX:", kOffsets[i]);
        texts[i % 2] += line + "CAFE"s + "\r\n";
        sections[i % 2] += line + test::Hex(original.substr(kOffsets[i], 2)) + "\r\n";
        patched.replace(kOffsets[i], 2, "\xCA\xFE");
    }
    const std::string a = dir.File("a.kv"), b = dir.File("b.kv");
    WriteFile(a, texts[0]);
    WriteFile(b, texts[1]);

    ASSERT_NO_FATAL_FAILURE(KillWhenPaused({"apply", target, a, b}, c.call, c.file == TSetKillCase::Target ? target : b,
                                           c.after, dir.File("paused")));

    const auto apply = RunProgram(KVPATCH_PATH, {"apply", target, a, b}, dir.Path().string());
    EXPECT_EQ(apply.exitCode, 0) << apply.err;
    EXPECT_TRUE(ReadFile(target) == patched);
    EXPECT_EQ(ReadFile(a), texts[0] + sections[0]);
    EXPECT_EQ(ReadFile(b), texts[1] + sections[1]);
    const auto rollBack = RunProgram(KVPATCH_PATH, {"rollback", target, a, b}, dir.Path().string());
    EXPECT_EQ(rollBack.exitCode, 0) << rollBack.err;
    EXPECT_TRUE(ReadFile(target) == original);
}

INSTANTIATE_TEST_SUITE_P(
    Points, SetCrashSafety,
    ::testing::Values(TSetKillCase{"WithinTheFirstPatch", "write", TSetKillCase::Target, 1},
                      TSetKillCase{"WhileTheSecondStoresItsUndoData", "write", TSetKillCase::PatchB, 0},
                      TSetKillCase{"BeforeTheSecondWritesTheTarget", "write", TSetKillCase::Target, 2},
                      TSetKillCase{"WithinTheSecondPatch", "write", TSetKillCase::Target, 3},
                      TSetKillCase{"BeforeTheTargetSync", "sync", TSetKillCase::Target, 0}),
    test::CaseName);

} // namespace
} // namespace korvel
