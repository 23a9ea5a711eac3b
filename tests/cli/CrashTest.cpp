#include "PatchText.h"
#include "RunProgram.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace korvel {
namespace {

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

class CrashSafety : public ::testing::TestWithParam<int> {};

// The program is killed after the undo section reached the disk and some of the target's
// writes went through; a roll back from the patch file alone gives back the original.
TEST_P(CrashSafety, KillDuringTargetWritesLosesNothing)
{
    TTempDir dir;
    const std::string target = dir.File("fw.smg");
    const std::string patch = dir.File("fix.kv");
    const std::string signal = dir.File("paused");

    std::string original(0x700000, '\0');
    std::mt19937 random(11);
    for (auto& byte : original)
        byte = static_cast<char>(random());
    WriteFile(target, original);
    std::string text = "Firmware=X\r\n[Patch_Code]\r\n";
    for (std::size_t offset : kOffsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%zX:DEADBEEF\r\n", offset);
        text += line;
    }
    WriteFile(patch, text);
    ASSERT_EQ(::mkfifo(signal.c_str(), 0600), 0);

    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    environment.push_back("KORVEL_PAUSE_TARGET=" + target);
    environment.push_back("KORVEL_PAUSE_AFTER_WRITES=" + std::to_string(GetParam()));
    environment.push_back("KORVEL_PAUSE_SIGNAL=" + signal);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {KVPATCH_PAUSING_PATH, "apply", target, patch};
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
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Some of the target may already be patched; the undo section holds every original byte.
    const std::string killed = ReadFile(target);
    for (int i = 0; i < GetParam(); ++i)
        EXPECT_EQ(killed.substr(kOffsets[i], 4), "\xDE\xAD\xBE\xEF") << i;
    EXPECT_EQ(killed.substr(kOffsets[GetParam()]), original.substr(kOffsets[GetParam()]));
    EXPECT_EQ(ReadFile(patch).substr(0, text.size()), text);
    EXPECT_NE(FindLine(LoadPatchList(patch), kUndoMarker), -1);

    const auto rollBack = RunProgram(KVPATCH_PATH, {"rollback", target, patch}, dir.Path().string());
    EXPECT_EQ(rollBack.exitCode, 0) << rollBack.err;
    EXPECT_TRUE(ReadFile(target) == original);
}

INSTANTIATE_TEST_SUITE_P(AfterWrites, CrashSafety, ::testing::Values(0, 1, 3));

} // namespace
} // namespace korvel
