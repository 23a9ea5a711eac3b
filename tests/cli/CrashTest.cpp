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

// A patch that writes CA FE at each of kOffsets.
std::string CafePatch()
{
    std::string text = "Firmware=X\r\n[Patch_Code]\r\n";
    for (const std::size_t offset : kOffsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%zX:CAFE\r\n", offset);
        text += line;
    }
    return text;
}

// Waits for the program's word on the pipe (held open for reading and writing, so it never
// reports a writer gone between two pauses); false if it ended without pausing.
bool WaitUntilPaused(int pipe, pid_t pid)
{
    // A guard against a hang, not a measurement: a minute is far beyond any normal run.
    for (int round = 0; round < 600; ++round) {
        pollfd wait{pipe, POLLIN, 0};
        char word[8] = {};
        if (::poll(&wait, 1, 100) > 0 && ::read(pipe, word, 7) == 7)
            return std::string(word) == "paused\n";
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
    }
    return false;
}

// Runs kvpatch-pausing with args, pausing it at each call numbered in pauses (a list, "1,3":
// the calls of that kind on the file counted that went through before it) and sending it the
// next of signals there. Returns its wait status; what it wrote to standard error goes to err.
int SignalWhenPaused(std::vector<std::string> args, const char* call, const std::string& counted,
                     const std::string& pauses, const std::string& signal, const std::vector<int>& signals,
                     const std::string& err = "/dev/null")
{
    const int pipe = ::mkfifo(signal.c_str(), 0600) == 0 ? ::open(signal.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (pipe < 0) {
        ADD_FAILURE() << "no pipe " << signal;
        return -1;
    }
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        environment.emplace_back(*variable);
    environment.push_back("KORVEL_PAUSE_CALL="s + call);
    environment.push_back("KORVEL_PAUSE_PATH=" + counted);
    environment.push_back("KORVEL_PAUSE_AFTER=" + pauses);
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
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // As a shell starts a command in the foreground: the interruptions at their defaults, even
    // where the tests themselves run with Ctrl-C ignored (started in the background).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int number : {SIGINT, SIGHUP, SIGTERM})
        sigaddset(&defaults, number);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ::close(pipe);
        ADD_FAILURE() << "kvpatch-pausing did not start";
        return -1;
    }
    for (const int number : signals) {
        if (!WaitUntilPaused(pipe, pid)) {
            ADD_FAILURE() << "kvpatch-pausing did not pause before signal " << number;
            ::kill(pid, SIGKILL);
            break;
        }
        ::kill(pid, number);
    }
    ::close(pipe);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        ADD_FAILURE() << "kvpatch-pausing was lost";
    return status;
}

// Runs kvpatch-pausing with args, and ends it with killWith once it pauses at the call after
// `after` such calls on the file counted.
void KillWhenPaused(std::vector<std::string> args, const char* call, const std::string& counted, int after,
                    const std::string& signal, int killWith = SIGKILL)
{
    const int status = SignalWhenPaused(std::move(args), call, counted, std::to_string(after), signal, {killWith});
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

std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string SignalName(int signal)
{
    return ::sigabbrev_np(signal);
}

class Interruption : public ::testing::TestWithParam<int> {};

// Ctrl-C, a closed terminal or a request to end while create writes its patch: the program
// ends as asked, and leaves no half-written copy behind.
TEST_P(Interruption, LeavesNoTemporaryFile)
{
    TTempDir dir;
    const std::string original = dir.File("old.bin"), modified = dir.File("new.bin"), patch = dir.File("fix.kv");
    std::string bytes(4u << 20, '\x11');
    WriteFile(original, bytes);
    for (std::size_t at = 0; at < bytes.size(); at += 64)
        bytes[at] = '\x22';
    WriteFile(modified, bytes);

    ASSERT_NO_FATAL_FAILURE(
        KillWhenPaused({"create", original, modified, "-o", patch}, "write", patch, 1, dir.File("paused"), GetParam()));

    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"new.bin", "old.bin", "paused"}));
}

INSTANTIATE_TEST_SUITE_P(Signals, Interruption, ::testing::Values(SIGINT, SIGHUP, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) { return SignalName(info.param); });

// An apply stopped by an interruption at one point of its run.
struct TStopCase {
    const char* name;
    // The file whose writes are counted, and the writes after which the signals come.
    enum { Patch, Target } file;
    const char* pauses;
    std::vector<int> signals;
    // What standard error says became of the target.
    const char* told;
};

class Stop : public ::testing::TestWithParam<TStopCase> {};

// Whenever it comes, the run ends with the code of the first signal and a line saying what
// became of the target; the target is as it was, the patch file as it was or whole with its
// undo section, and nothing is left beside them. The same patch then applies and rolls back.
TEST_P(Stop, PutsBackWhatTheRunWrote)
{
    const TStopCase& c = GetParam();
    TTempDir dir;
    const std::string target = dir.File("fw.smg"), patch = dir.File("fix.kv");
    std::string original(0x700000, '\0');
    std::mt19937 random(7);
    for (auto& byte : original)
        byte = static_cast<char>(random());
    WriteFile(target, original);
    const std::string text = CafePatch();
    std::string section = "\r\n[Patch_Undo]\r\n";
    for (const std::size_t offset : kOffsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%zX:", offset);
        section += line + test::Hex(original.substr(offset, 2)) + "\r\n";
    }
    WriteFile(patch, text);
    const std::string err = dir.File("err");

    const int status = SignalWhenPaused({"apply", target, patch}, "write", c.file == TStopCase::Patch ? patch : target,
                                        c.pauses, dir.File("paused"), c.signals, err);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signals.front());
    const std::string told = ReadFile(err);
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_EQ(told.find("please wait") != std::string::npos, c.signals.size() > 1) << told;
    EXPECT_TRUE(ReadFile(target) == original);
    const std::string patchNow = ReadFile(patch);
    EXPECT_TRUE(patchNow == text || patchNow == text + section) << patchNow;
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"err", "fix.kv", "fw.smg", "paused"}));

    const auto apply = RunProgram(KVPATCH_PATH, {"apply", target, patch}, dir.Path().string());
    EXPECT_EQ(apply.exitCode, 0) << apply.err;
    const auto rollBack = RunProgram(KVPATCH_PATH, {"rollback", target, patch}, dir.Path().string());
    EXPECT_EQ(rollBack.exitCode, 0) << rollBack.err;
    EXPECT_TRUE(ReadFile(target) == original);
}

INSTANTIATE_TEST_SUITE_P(
    Points, Stop,
    ::testing::Values(
        TStopCase{"WhileThePatchFileIsWritten", TStopCase::Patch, "0", {SIGINT}, "stopped before"},
        TStopCase{"MidwayThroughTheTargetByCtrlC", TStopCase::Target, "1", {SIGINT}, "was put back"},
        TStopCase{"MidwayThroughTheTargetByAClosedTerminal", TStopCase::Target, "2", {SIGHUP}, "was put back"},
        TStopCase{"MidwayThroughTheTargetByARequestToEnd", TStopCase::Target, "3", {SIGTERM}, "was put back"},
        // The first stop lets the second write through, so the third write is the put-back's.
        TStopCase{"AgainDuringThePutBack", TStopCase::Target, "1,2", {SIGINT, SIGINT}, "was put back"}),
    test::CaseName);

// A patched copy stopped midway is never put in place: no copy, no temporary, and both inputs
// as they were.
TEST(StopACopy, LeavesNoCopyAndBothInputsAsTheyWere)
{
    TTempDir dir;
    const std::string target = dir.File("fw.smg"), patch = dir.File("fix.kv"), copy = dir.File("new.smg");
    const std::string original(0x700000, '\x5A');
    WriteFile(target, original);
    const std::string text = CafePatch();
    WriteFile(patch, text);
    const std::string err = dir.File("err");

    const int status =
        SignalWhenPaused({"apply", "-o", copy, target, patch}, "write", copy, "1", dir.File("paused"), {SIGINT}, err);

    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    const std::string told = ReadFile(err);
    EXPECT_NE(told.find("stopped before the copy \"" + copy + "\" was written"), std::string::npos) << told;
    EXPECT_TRUE(ReadFile(target) == original);
    EXPECT_EQ(ReadFile(patch), text);
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"err", "fix.kv", "fw.smg", "paused"}));
}

// ---- a slow medium ----

// The figure's redrawings in what standard error took: the percentages, in order; false if
// anything else is there, or the last line is not taken away.
bool Figures(const std::string& err, std::vector<int>& percents)
{
    std::size_t at = 0;
    while (at < err.size()) {
        if (err[at] != '\r')
            return false;
        const std::size_t end = std::min(err.find('\r', at + 1), err.size());
        const std::string line = err.substr(at + 1, end - at - 1);
        at = end;
        if (line.find_first_not_of(' ') == std::string::npos)
            continue;
        int percent = -1;
        if (std::sscanf(line.c_str(), "%d %%", &percent) != 1 || line.find(" MB/s") == std::string::npos)
            return false;
        percents.push_back(percent);
    }
    // Cleared at the end: blanks, then the cursor back at the line's start.
    return err.size() >= 2 && err.back() == '\r' && err[err.size() - 2] == ' ';
}

struct TShowCase {
    const char* name;
    std::vector<std::string> options;
    bool figure;
    bool outcome;
};

class ProgressOnASlowMedium : public ::testing::TestWithParam<TShowCase> {};

// Standard error into a pipe gets the figure with --progress only; the outcome messages stand
// as without it, and -q takes them away too.
TEST_P(ProgressOnASlowMedium, ShowsWhatWasAskedFor)
{
    const TShowCase& c = GetParam();
    TTempDir dir;
    const std::string target = dir.File("fw.smg"), patch = dir.File("fix.kv");
    std::string original(0x700000, '\x5A');
    WriteFile(target, original);
    const std::string text = CafePatch();
    WriteFile(patch, text);
    std::vector<std::string> args = {"KORVEL_SLOW_MS=60", KVPATCH_PAUSING_PATH, "apply"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {target, patch});

    const auto run = RunProgram("/usr/bin/env", args, dir.Path().string());

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.outcome ? "Нет данных для отката. Добавляю.\nОперация завершена успешно!\n" : "");
    std::vector<int> percents;
    if (c.figure) {
        EXPECT_TRUE(Figures(run.err, percents)) << run.err;
        ASSERT_GE(percents.size(), 2u) << run.err;
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << run.err;
        EXPECT_GT(percents.back(), percents.front()) << run.err;
        EXPECT_LE(percents.back(), 100);
    } else {
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(ReadFile(target).substr(kOffsets[1], 2), "\xCA\xFE");
}

INSTANTIATE_TEST_SUITE_P(Shows, ProgressOnASlowMedium,
                         ::testing::Values(TShowCase{"ForcedIntoAPipe", {"--progress"}, true, true},
                                           TShowCase{"NothingExtraIntoAPipe", {}, false, true},
                                           TShowCase{"NothingWhenQuiet", {"-q"}, false, false},
                                           TShowCase{"NothingWhenQuietLong", {"--quiet"}, false, false}),
                         test::CaseName);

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
