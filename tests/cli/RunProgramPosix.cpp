/*
 * Starts a child program with posix_spawn, collects what it writes and turns its wait status into
 * one number. RunProgram lists the child's descriptor changes in a TFileActions, spawns, closes
 * its own write ends, lets Drain read until both pipes end, and only then reaps the child.
 * Failures of the pipe, spawn, poll, read and wait calls surface as std::runtime_error through
 * Fail.
 */
#include "RunProgram.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace korvel::test {

namespace {

[[noreturn]] void Fail(const std::string& what, int error)
{
    throw std::runtime_error(what + ": " + std::strerror(error));
}

// Both ends close themselves, so a failed run leaks no descriptor into the next one.
struct TPipe {
    int fds[2] = {-1, -1};
    TPipe()
    {
        // Close-on-exec keeps the pipe's own descriptors out of the child; the copies that dup2
        // makes at 1 and 2 lose that flag and stay open there.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            Fail("pipe2", errno);
    }
    ~TPipe()
    {
        CloseRead();
        CloseWrite();
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
    void CloseRead() { CloseEnd(0); }
    void CloseWrite() { CloseEnd(1); }

private:
    void CloseEnd(int end)
    {
        if (fds[end] >= 0)
            ::close(fds[end]);
        // The -1 lets the destructor run after an explicit close without closing a number that may
        // since belong to another file.
        fds[end] = -1;
    }
};

struct TFileActions {
    posix_spawn_file_actions_t actions;
    TFileActions() { posix_spawn_file_actions_init(&actions); }
    ~TFileActions() { posix_spawn_file_actions_destroy(&actions); }
    TFileActions(const TFileActions&) = delete;
    TFileActions& operator=(const TFileActions&) = delete;
};

// Reads both pipes together, so a child that fills one while we wait on the other cannot stall.
void Drain(int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    // Counts the pipes not yet at their end; the loop runs until both have reported it.
    int open = (outFd >= 0) + (errFd >= 0);
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            Fail("poll", errno);
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents as well, so the read below still happens and returns the 0
            // that marks the end.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                Fail("read", errno);
            if (got == 0) {
                // poll skips entries with a negative descriptor, so a finished pipe no longer
                // wakes the loop.
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
}

} // namespace

TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir, const std::string& stdoutFile, const std::string& stdinFile)
{
    TPipe outPipe, errPipe;
    TFileActions file;
    posix_spawn_file_actions_addopen(&file.actions, 0, stdinFile.empty() ? "/dev/null" : stdinFile.c_str(), O_RDONLY,
                                     0);
    // With a stdoutFile, nothing in the child writes to outPipe, so run.out stays empty. That file
    // is opened without O_CREAT and has to exist already.
    if (stdoutFile.empty())
        posix_spawn_file_actions_adddup2(&file.actions, outPipe.fds[1], 1);
    else
        posix_spawn_file_actions_addopen(&file.actions, 1, stdoutFile.c_str(), O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&file.actions, errPipe.fds[1], 2);
    // Actions run in the order added: relative stdin and stdout names are resolved before this
    // change of directory, a relative program path after it.
    posix_spawn_file_actions_addchdir_np(&file.actions, workDir.c_str());

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    // posix_spawn returns the error number itself instead of setting errno.
    if (const int error = ::posix_spawn(&pid, program.c_str(), &file.actions, nullptr, argv.data(), environ))
        Fail("posix_spawn " + program, error);
    // Has to come before Drain: while the parent holds a write end, the pipe never reports its end
    // and the loop would wait forever.
    outPipe.CloseWrite();
    errPipe.CloseWrite();

    TProgramRun run;
    Drain(outPipe.fds[0], errPipe.fds[0], run.out, run.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            Fail("waitpid", errno);
    // An exit with status 3 gives 3; a child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

} // namespace korvel::test
