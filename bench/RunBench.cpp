// The benchmark behind `make bench`: per scale, generates a case, then times loading the
// patch, a first application, a re-application, a roll back and `xxd -r` writing the same
// bytes, each as a process of its own, checks every result byte for byte, and prints the
// figures beside the goals. Yardsticks run in the same run: at the everyday scale `xxd -r`
// followed by `sync -d` of its output; at the stress scale the floor of a job that touches
// every block (dd rewriting the whole target in place, then fsync) and `xdelta3 -d` applying
// a VCDIFF of the same changes. At the stress scale it also times making a patch from two
// files beside `cmp -l` listing the same differences, and the status check beside a
// re-application. Last, patch files made to cost memory (hostile) are run through every
// operation, each held to three times the patch file it reads plus 64 MB.
//
//   korvel-bench [--runs N] [--data FOLDER] [--keep] [--kvpatch PATH] [SCALE...]
//
// SCALE is everyday, large, stress or hostile (all four when none is named), or tiny: a small case
// with varied line shapes whose results are checked but whose figures are not judged.
// Each case's files are removed once it passed its checks, unless --keep is given.

#include "Messages.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1u << 20;

// The goals the engine is held to. Times are held against yardsticks measured in the same
// run, so a machine with slower disks or dearer fsyncs moves both alike.
constexpr double kMemoryLimitMB = 120.0;          // peak resident memory of any operation
constexpr double kStressLoadLimitSeconds = 0.020; // the load call on the 1,000,000-line patch
constexpr double kStressFirstOverFloor = 2.0;     // a first application, against the dd floor
constexpr double kStressChangeOverFloor = 1.5;    // a re-application and a roll back
constexpr double kStressXdeltaSpeedUp = 2.0;      // each of the three, against xdelta3 -d
constexpr double kEverydayFirstOverXxd = 2.0;     // a first application, against xxd -r + sync -d
constexpr double kEverydayChangeOverXxd = 1.3;    // a re-application and a roll back
constexpr double kCreateLimitSeconds = 1.0;       // making the patch of 1,000,000 differing bytes
constexpr double kCreateMemoryLimitMB = 64.0;

struct TScale {
    std::string name;
    std::uint64_t targetSize;
    std::uint64_t lines;
    std::uint64_t bytesPerLine;
    std::uint64_t seed;
    bool varied;     // mixed line shapes, for the correctness run
    bool withGoals;  // tiny cases are checked, not judged
    bool stressGoals;
    bool everydayGoals;
    std::uint64_t createBytes;  // differing bytes of the two files a patch is made from; 0: none
    // Patches of kSetPatchLines lines each whose status is checked together, beside one patch of
    // all their lines; 0: none.
    std::uint64_t setPatches = 0;
};

constexpr std::uint64_t kSetPatchLines = 1'000;
constexpr double kSetStatusOverOne = 1.5;  // status of the set, against one patch of all its lines

const std::vector<TScale> kScales = {
    {"everyday", 32 * kMiB, 2'000, 16, 1, false, true, false, true, 0, 20},
    {"large", 64 * kMiB, 100'000, 16, 2, false, true, false, false, 0},
    {"stress", 256 * kMiB, 1'000'000, 4, 3, false, true, true, false, 1'000'000},
    {"tiny", 6 * kMiB, 6'000, 5, 4, true, false, false, false, 6'000, 3},
};

// What kvpatch and korvel-bench-op print: the engine's messages, one a line.
const std::string kNoUndo = std::string(korvel::kNoUndoDataMessage) + "\n";
const std::string kSuccess = std::string(korvel::kSuccessMessage) + "\n";

[[noreturn]] void Fail(const std::string& text)
{
    throw std::runtime_error(text);
}

std::string SystemText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// --- files ---------------------------------------------------------------------------------

class TFd {
public:
    TFd(const fs::path& path, int flags, mode_t mode = 0644) : fd_(::open(path.c_str(), flags | O_CLOEXEC, mode))
    {
        if (fd_ < 0)
            Fail(SystemText("Cannot open " + path.string()));
    }
    ~TFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

std::string ReadAll(const fs::path& path)
{
    TFd file(path, O_RDONLY);
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got < 0)
            Fail(SystemText("Cannot read " + path.string()));
        if (got == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

void WriteAll(const fs::path& path, const std::string& text)
{
    TFd file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (::write(file.Get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        Fail(SystemText("Cannot write " + path.string()));
}

// Puts a file's dirty pages on the disk, so writeback of earlier steps neither slows down
// nor speeds up the step being timed.
void SyncFile(const fs::path& path)
{
    TFd file(path, O_RDONLY);
    if (::fsync(file.Get()) != 0)
        Fail(SystemText("Cannot sync " + path.string()));
}

// Fills buffer from offset on; fewer bytes only at the end of the file.
std::size_t ReadChunk(int fd, char* buffer, std::size_t size, std::uint64_t offset, const fs::path& path)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(SystemText("Cannot read " + path.string()));
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void CopyFile(const fs::path& from, const fs::path& to)
{
    TFd in(from, O_RDONLY);
    TFd out(to, O_WRONLY | O_CREAT | O_TRUNC);
    bool inKernel = true;
    std::uint64_t copied = 0;
    std::unique_ptr<char[]> buffer;
    for (;;) {
        ssize_t moved = -1;
        if (inKernel) {
            moved = ::copy_file_range(in.Get(), nullptr, out.Get(), nullptr, 1u << 30, 0);
            // Some file systems cannot copy in the kernel; read and write instead.
            const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
            if (moved < 0 && copied == 0 && unsupported) {
                inKernel = false;
                continue;
            }
        } else {
            if (!buffer)
                buffer = std::make_unique<char[]>(4 * kMiB);
            const std::size_t got = ReadChunk(in.Get(), buffer.get(), 4 * kMiB, copied, from);
            moved = static_cast<ssize_t>(got);
            for (std::size_t put = 0; put < got;) {
                const ssize_t wrote =
                    ::pwrite(out.Get(), buffer.get() + put, got - put, static_cast<off_t>(copied + put));
                if (wrote <= 0)
                    Fail(SystemText("Cannot write " + to.string()));
                put += static_cast<std::size_t>(wrote);
            }
        }
        if (moved < 0)
            Fail(SystemText("Cannot copy " + from.string() + " to " + to.string()));
        if (moved == 0)
            break;
        copied += static_cast<std::uint64_t>(moved);
    }
    if (::fsync(out.Get()) != 0)
        Fail(SystemText("Cannot sync " + to.string()));
}

// Empty when the files are equal, otherwise where they first differ.
std::string Difference(const fs::path& actual, const fs::path& expected)
{
    TFd a(actual, O_RDONLY), b(expected, O_RDONLY);
    constexpr std::size_t kChunk = 4 * kMiB;
    const auto bufferA = std::make_unique<char[]>(kChunk);
    const auto bufferB = std::make_unique<char[]>(kChunk);
    for (std::uint64_t position = 0;; position += kChunk) {
        const std::size_t gotA = ReadChunk(a.Get(), bufferA.get(), kChunk, position, actual);
        const std::size_t gotB = ReadChunk(b.Get(), bufferB.get(), kChunk, position, expected);
        const std::size_t common = std::min(gotA, gotB);
        if (std::memcmp(bufferA.get(), bufferB.get(), common) != 0) {
            std::size_t at = 0;
            while (bufferA[at] == bufferB[at])
                ++at;
            char text[128];
            std::snprintf(text, sizeof text, "first difference at byte %llu (0x%llX)",
                          static_cast<unsigned long long>(position + at),
                          static_cast<unsigned long long>(position + at));
            return text;
        }
        if (gotA != gotB)
            return "sizes differ: " + std::to_string(fs::file_size(actual)) + " bytes instead of " +
                   std::to_string(fs::file_size(expected));
        if (gotA < kChunk)
            return {};
    }
}

// --- processes -----------------------------------------------------------------------------

struct TRun {
    double seconds = 0;  // wall time of the whole process, from fork to exit
    double userSeconds = 0;
    double systemSeconds = 0;
    double peakMB = 0;  // peak resident set, in 10^6 bytes
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The process that starts a measured program must be small: a child takes its parent's
// resident pages as its starting peak. So the runner starts a fresh copy of itself in
// --measure mode, which forks the program, waits for it and writes down what it used.
int Measure(const char* resultPath, char* argv[])
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return 125;
    if (pid == 0) {
        ::execvp(argv[0], argv);
        std::fprintf(stderr, "Cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            return 125;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* result = std::fopen(resultPath, "w");
    if (!result)
        return 125;
    std::fprintf(result, "%.9f %ld.%06ld %ld.%06ld %ld %d\n", seconds, static_cast<long>(usage.ru_utime.tv_sec),
                 static_cast<long>(usage.ru_utime.tv_usec), static_cast<long>(usage.ru_stime.tv_sec),
                 static_cast<long>(usage.ru_stime.tv_usec), usage.ru_maxrss,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return std::fclose(result) == 0 ? 0 : 125;
}

fs::path OwnPath()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        Fail("Cannot find the benchmark's own path: " + error.message());
    return self;
}

TRun RunProcess(const std::vector<std::string>& command, const fs::path& workFolder,
                const std::optional<fs::path>& input = std::nullopt)
{
    const fs::path outPath = workFolder / "stdout.txt";
    const fs::path errPath = workFolder / "stderr.txt";
    const fs::path resultPath = workFolder / "measured.txt";
    fs::remove(resultPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input ? input->c_str() : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv = {OwnPath().string(), "--measure", resultPath.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        errno = spawnError;
        Fail(SystemText("Cannot start " + argv[0]));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            Fail(SystemText("Cannot wait for " + argv[0]));
    TRun run;
    run.out = ReadAll(outPath);
    run.err = ReadAll(errPath);
    long peakKiB = 0;
    std::FILE* result = std::fopen(resultPath.c_str(), "r");
    const bool measured = result && std::fscanf(result, "%lf %lf %lf %ld %d", &run.seconds, &run.userSeconds,
                                                &run.systemSeconds, &peakKiB, &run.exitCode) == 5;
    if (result)
        std::fclose(result);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !measured)
        Fail("Cannot measure " + command[0] + "\n" + run.err);
    run.peakMB = static_cast<double>(peakKiB) * 1024.0 / 1e6;
    return run;
}

// --- one scale -----------------------------------------------------------------------------

enum TOperation {
    Load,
    FirstApply,
    ReApply,
    Status,
    RollBack,
    FirstUse,
    Xxd,
    XxdSync,
    Floor,
    Xdelta,
    kOperationCount
};

const char* const kOperationNames[kOperationCount] = {
    "load the patch", "first application", "re-application",   "status",           "roll back",
    "first use, undo in", "xxd -r, same writes", "xxd -r + sync -d", "dd rewrite + fsync", "xdelta3 -d"};

// The fast paths the engine may be built without (patch/FastPaths.h), as the drivers are named.
struct TFastPath {
    const char* name;
    const char* words;
};
const TFastPath kFastPaths[] = {
    {"split", "lines split 64 bytes a step"},
    {"sort", "a radix sort of the plan"},
    {"pages", "buffers in 2 MB pages"},
};

struct TTools {
    fs::path generator;
    fs::path driver;
    std::optional<fs::path> kvpatch;
    // The driver on the engine without one fast path, per fast path that has one built.
    std::vector<std::pair<const TFastPath*, fs::path>> plainDrivers;
};

class TScaleRun {
public:
    TScaleRun(const TScale& scale, const TTools& tools, const fs::path& dataRoot)
        : scale_(scale), tools_(tools), data_(dataRoot / scale.name), work_(data_ / "work")
    {
    }

    // Returns the number of goals missed; raises on any wrong result.
    int Run(int runs);

private:
    // Runs one operation, checks its exit code and output, and keeps its figures.
    void Time(TOperation op, const std::vector<std::string>& command, const std::string& expectedOut,
              const std::optional<fs::path>& input = std::nullopt);
    void ExpectSame(TOperation op, const fs::path& actual, const fs::path& expected);
    std::vector<std::string> Operation(const std::string& command, const fs::path& target,
                                       const std::string& patchName = "patch.kv") const;
    void TimeYardsticks();
    int Report(int runs) const;
    void WeighFastPaths(int runs);

    const TScale& scale_;
    const TTools& tools_;
    fs::path data_;
    fs::path work_;
    std::vector<TRun> runs_[kOperationCount];
};

std::vector<std::string> TScaleRun::Operation(const std::string& command, const fs::path& target,
                                              const std::string& patchName) const
{
    const fs::path patch = work_ / patchName;
    if (tools_.kvpatch)
        return {tools_.kvpatch->string(), command, target.string(), patch.string()};
    return {tools_.driver.string(), command, target.string(), patch.string()};
}

void TScaleRun::Time(TOperation op, const std::vector<std::string>& command, const std::string& expectedOut,
                     const std::optional<fs::path>& input)
{
    TRun run = RunProcess(command, work_, input);
    if (run.exitCode != 0 || run.out != expectedOut)
        Fail(scale_.name + ", " + kOperationNames[op] + ": exit code " + std::to_string(run.exitCode) +
             "\n--- output:\n" + run.out + "--- expected:\n" + expectedOut + "--- errors:\n" + run.err);
    runs_[op].push_back(std::move(run));
}

void TScaleRun::ExpectSame(TOperation op, const fs::path& actual, const fs::path& expected)
{
    const std::string difference = Difference(actual, expected);
    if (!difference.empty())
        Fail(scale_.name + ", " + kOperationNames[op] + ": " + actual.filename().string() + " is not " +
             expected.filename().string() + ", " + difference);
}

int TScaleRun::Run(int runs)
{
    std::printf("\n== %s: %llu MB target, %llu lines of %llu bytes (seed %llu)\n", scale_.name.c_str(),
                static_cast<unsigned long long>(scale_.targetSize / kMiB),
                static_cast<unsigned long long>(scale_.lines), static_cast<unsigned long long>(scale_.bytesPerLine),
                static_cast<unsigned long long>(scale_.seed));
    std::fflush(stdout);
    fs::remove_all(data_);
    fs::create_directories(work_);
    std::vector<std::string> generate = {tools_.generator.string(), data_.string(),
                                         std::to_string(scale_.targetSize), std::to_string(scale_.lines),
                                         std::to_string(scale_.bytesPerLine), std::to_string(scale_.seed)};
    if (scale_.varied)
        generate.push_back("--varied");
    const TRun generated = RunProcess(generate, work_);
    if (generated.exitCode != 0)
        Fail("Generating the " + scale_.name + " case failed:\n" + generated.err);
    if (scale_.stressGoals) {
        // The delta is made once, untimed, as a user of xdelta3 would have it at hand.
        const TRun encoded = RunProcess({"xdelta3", "-e", "-f", "-s", (data_ / "target.bin").string(),
                                         (data_ / "expected.bin").string(), (data_ / "delta.vcdiff").string()},
                                        work_);
        if (encoded.exitCode != 0)
            Fail("xdelta3 -e could not make the delta of the " + scale_.name + " case:\n" + encoded.err);
        SyncFile(data_ / "delta.vcdiff");
    }
    for (const char* name : {"target.bin", "expected.bin", "patch.kv", "patch-applied.kv", "patch.xxd"})
        SyncFile(data_ / name);

    const fs::path target = work_ / "target.bin";
    const fs::path patch = work_ / "patch.kv";
    const std::string lineCount = std::to_string(scale_.lines + 5) + " lines\n";
    for (int r = 0; r < runs; ++r) {
        Time(Load, {tools_.driver.string(), "load", (data_ / "patch.kv").string()}, lineCount);

        CopyFile(data_ / "target.bin", target);
        CopyFile(data_ / "patch.kv", patch);
        Time(FirstApply, Operation("apply", target), kNoUndo + kSuccess);
        ExpectSame(FirstApply, target, data_ / "expected.bin");
        ExpectSame(FirstApply, patch, data_ / "patch-applied.kv");

        Time(ReApply, Operation("apply", target), kSuccess);
        ExpectSame(ReApply, target, data_ / "expected.bin");
        ExpectSame(ReApply, patch, data_ / "patch-applied.kv");

        // The check the window runs whenever it comes back to the front.
        Time(Status, Operation("status", target), tools_.kvpatch ? "applied\n" : "");
        ExpectSame(Status, target, data_ / "expected.bin");

        Time(RollBack, Operation("rollback", target), kSuccess);
        ExpectSame(RollBack, target, data_ / "target.bin");
        ExpectSame(RollBack, patch, data_ / "patch-applied.kv");

        // A patch that carries its undo section from the start (kvpatch create or bind), read-only
        // as a shared one is, on the original firmware: it only reads its patch file.
        const fs::path bound = work_ / "bound.kv";
        fs::remove(bound);
        CopyFile(data_ / "patch-applied.kv", bound);
        fs::permissions(bound, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        Time(FirstUse, Operation("apply", target, "bound.kv"), kSuccess);
        ExpectSame(FirstUse, target, data_ / "expected.bin");
        ExpectSame(FirstUse, bound, data_ / "patch-applied.kv");
        fs::remove(bound);

        TimeYardsticks();
    }
    const int missed = Report(runs);
    if (scale_.stressGoals && !tools_.plainDrivers.empty())
        WeighFastPaths(runs);
    return missed;
}

void TScaleRun::TimeYardsticks()
{
    // xxd -r opens an existing output file for update and seeks to each offset.
    const fs::path xxdTarget = work_ / "xxd.bin";
    CopyFile(data_ / "target.bin", xxdTarget);
    Time(Xxd, {"xxd", "-r", "-", xxdTarget.string()}, "", data_ / "patch.xxd");
    if (scale_.everydayGoals) {
        // What a careful user of xxd would do: put the bytes on the disk before trusting them.
        Time(XxdSync, {"sync", "-d", xxdTarget.string()}, "");
        TRun& both = runs_[XxdSync].back();
        const TRun& xxd = runs_[Xxd].back();
        both.seconds += xxd.seconds;
        both.userSeconds += xxd.userSeconds;
        both.systemSeconds += xxd.systemSeconds;
        both.peakMB = std::max(both.peakMB, xxd.peakMB);
    }
    SyncFile(xxdTarget);
    ExpectSame(Xxd, xxdTarget, data_ / "expected.bin");
    fs::remove(xxdTarget);
    if (!scale_.stressGoals)
        return;

    // Reading and writing back every block of the target, then fsync: no patcher that touches
    // every block can be quicker.
    const fs::path ddTarget = work_ / "dd.bin";
    CopyFile(data_ / "target.bin", ddTarget);
    Time(Floor, {"dd", "if=" + ddTarget.string(), "of=" + ddTarget.string(), "bs=4M", "conv=notrunc,fsync",
                 "status=none"},
         "");
    ExpectSame(Floor, ddTarget, data_ / "target.bin");
    fs::remove(ddTarget);

    // xdelta3 writes a new file beside the source and syncs nothing; its pages go to the disk
    // untimed, so they do not slow the next step.
    const fs::path decoded = work_ / "xdelta.bin";
    Time(Xdelta, {"xdelta3", "-d", "-f", "-s", (data_ / "target.bin").string(), (data_ / "delta.vcdiff").string(),
                  decoded.string()},
         "");
    SyncFile(decoded);
    ExpectSame(Xdelta, decoded, data_ / "expected.bin");
    fs::remove(decoded);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Seconds(double seconds)
{
    char text[32];
    if (seconds < 1.0)
        std::snprintf(text, sizeof text, "%.1f ms", seconds * 1000);
    else
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    return text;
}

struct TFigures {
    double seconds = 0;  // medians
    double user = 0;
    double system = 0;
    double peak = 0;  // the highest seen
};

TFigures FiguresOf(const std::vector<TRun>& runs)
{
    std::vector<double> wall, inUser, inSystem;
    TFigures figures;
    for (const TRun& run : runs) {
        wall.push_back(run.seconds);
        inUser.push_back(run.userSeconds);
        inSystem.push_back(run.systemSeconds);
        figures.peak = std::max(figures.peak, run.peakMB);
    }
    figures.seconds = Median(wall);
    figures.user = Median(inUser);
    figures.system = Median(inSystem);
    return figures;
}

void PrintTableHead(int runs, const char* reference)
{
    std::printf("all results byte for byte as expected; median of %d run%s, peak memory the highest seen;\n"
                "ratio: the time over that of %s\n",
                runs, runs == 1 ? "" : "s", reference);
    std::printf("%-21s %10s %10s %10s %9s %8s  %s\n", "operation", "time", "user", "system", "ratio", "peak MB",
                "goals");
}

// The ratio column is this row's time over the reference's: below 1 is quicker.
void PrintRow(const char* name, const TFigures& figures, double referenceSeconds, const std::string& goals)
{
    std::printf("%-21s %10s %10s %10s %8.2fx %8.1f  %s\n", name, Seconds(figures.seconds).c_str(),
                Seconds(figures.user).c_str(), Seconds(figures.system).c_str(), figures.seconds / referenceSeconds,
                figures.peak, goals.c_str());
}

// Collects "goal PASS; goal FAIL" for one row and counts the misses.
class TGoals {
public:
    explicit TGoals(int& missed) : missed_(missed) {}
    void Judge(bool met, const std::string& goal)
    {
        text_ += (text_.empty() ? "" : "; ") + goal + (met ? " PASS" : " FAIL");
        missed_ += met ? 0 : 1;
    }
    const std::string& Text() const noexcept { return text_; }

private:
    int& missed_;
    std::string text_;
};

// How long the load call took in each run inside korvel-bench-op, which reports it on stderr:
// the process's time less its start, which in a virtual machine alone takes milliseconds.
std::vector<double> LoadCalls(const std::vector<TRun>& runs)
{
    std::vector<double> calls;
    for (const TRun& run : runs) {
        double seconds = 0;
        if (std::sscanf(run.err.c_str(), "load call %lf s", &seconds) != 1)
            Fail("korvel-bench-op load did not tell how long the load call took:\n" + run.err);
        calls.push_back(seconds);
    }
    return calls;
}

double LoadCallSeconds(const std::vector<TRun>& runs)
{
    return Median(LoadCalls(runs));
}

std::string Times(double ratio)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", ratio);
    return text;
}

int TScaleRun::Report(int runs) const
{
    TFigures figures[kOperationCount];
    for (int op = 0; op < kOperationCount; ++op)
        if (!runs_[op].empty())
            figures[op] = FiguresOf(runs_[op]);
    const auto seconds = [&](TOperation op) { return figures[op].seconds; };
    // The column of ratios shows each time against the scale's own yardstick.
    const TOperation yardstick = scale_.stressGoals ? Floor : scale_.everydayGoals ? XxdSync : Xxd;
    const char* const yardstickName = scale_.stressGoals ? "dd floor" : scale_.everydayGoals ? "xxd+sync" : "xxd -r";

    PrintTableHead(runs, yardstickName);
    int missed = 0;
    for (int index = 0; index < kOperationCount; ++index) {
        const auto op = static_cast<TOperation>(index);
        if (runs_[op].empty())
            continue;
        TGoals goals(missed);
        const bool ours =
            op == Load || op == FirstApply || op == ReApply || op == Status || op == RollBack || op == FirstUse;
        const bool changesTarget = op == FirstApply || op == ReApply || op == RollBack || op == FirstUse;
        if (scale_.withGoals && ours) {
            char limit[64];
            std::snprintf(limit, sizeof limit, "memory < %.0f MB", kMemoryLimitMB);
            goals.Judge(figures[op].peak < kMemoryLimitMB, limit);
        }
        if (scale_.stressGoals && op == Load) {
            const double call = LoadCallSeconds(runs_[op]);
            goals.Judge(call < kStressLoadLimitSeconds,
                        "load call " + Seconds(call) + " < " + Seconds(kStressLoadLimitSeconds));
        }
        if (scale_.stressGoals && changesTarget) {
            const double limit = op == FirstApply ? kStressFirstOverFloor : kStressChangeOverFloor;
            goals.Judge(seconds(op) <= limit * seconds(Floor), "<= " + Times(limit) + " dd floor");
            const double speedUp = seconds(Xdelta) / seconds(op);
            goals.Judge(speedUp >= kStressXdeltaSpeedUp,
                        Times(speedUp) + " faster than xdelta3 -d >= " + Times(kStressXdeltaSpeedUp));
        }
        if (scale_.stressGoals && op == Status) {
            goals.Judge(seconds(Status) <= seconds(ReApply), "time <= re-application");
            goals.Judge(figures[Status].peak <= figures[ReApply].peak, "memory <= re-application");
        }
        if (scale_.everydayGoals && changesTarget) {
            const double limit = op == FirstApply ? kEverydayFirstOverXxd : kEverydayChangeOverXxd;
            goals.Judge(seconds(op) <= limit * seconds(XxdSync), "<= " + Times(limit) + " xxd -r + sync -d");
        }
        PrintRow(kOperationNames[op], figures[op], seconds(yardstick), goals.Text());
    }
    std::fflush(stdout);
    return missed;
}

// Loading the patch, the status check and a re-application by the driver on the engine with
// every fast path and on the engine without each one, taken in turns so that a busy machine
// weighs on all of them alike. Printed, not judged: each fast path is kept where its row shows
// what it saves. CPU time (user + system) is less moved by the disk and by other work than the
// wall's, and the least of the runs is taken: on a shared machine a run now and then costs half
// as much again (more system time for the same pages), whichever engine it is, and a median of
// a few runs can land on either side of that. Loading is timed by the load call alone: the
// process's CPU time is counted in ticks of milliseconds, as long as the whole call.
void TScaleRun::WeighFastPaths(int runs)
{
    const fs::path target = work_ / "target.bin";
    const fs::path patch = work_ / "patch.kv";
    CopyFile(data_ / "expected.bin", target);
    CopyFile(data_ / "patch-applied.kv", patch);
    // The driver and the words before its command; the last row weighs the figure a front end
    // follows a run by, reported to one that keeps it.
    struct TEngine {
        std::string name;
        fs::path driver;
        std::vector<std::string> options;
    };
    std::vector<TEngine> engines = {{"with every fast path", tools_.driver, {}}};
    for (const auto& [path, driver] : tools_.plainDrivers)
        engines.push_back({std::string("without ") + path->words, driver, {}});
    engines.push_back({"with the run's figure followed", tools_.driver, {"--progress"}});
    struct TTaken {
        std::vector<TRun> load, status, reApply;
    };
    std::vector<TTaken> taken(engines.size());
    const std::string lineCount = std::to_string(scale_.lines + 5) + " lines\n";
    const auto timed = [&](const std::string& what, const std::vector<std::string>& command, const std::string& out) {
        TRun run = RunProcess(command, work_);
        if (run.exitCode != 0 || run.out != out)
            Fail(scale_.name + ", " + what + ": exit code " + std::to_string(run.exitCode) + "\n" + run.out + run.err);
        return run;
    };
    for (int r = 0; r < runs; ++r) {
        // Each run starts with another engine, so none always follows the same one.
        for (std::size_t turn = 0; turn < engines.size(); ++turn) {
            const std::size_t e = (turn + static_cast<std::size_t>(r)) % engines.size();
            const std::string what = engines[e].name;
            const auto command = [&](std::vector<std::string> words) {
                words.insert(words.begin(), engines[e].options.begin(), engines[e].options.end());
                words.insert(words.begin(), engines[e].driver.string());
                return words;
            };
            taken[e].load.push_back(timed(what + ", load", command({"load", (data_ / "patch.kv").string()}), lineCount));
            taken[e].status.push_back(timed(what + ", status", command({"status", target.string(), patch.string()}), ""));
            taken[e].reApply.push_back(
                timed(what + ", re-application", command({"apply", target.string(), patch.string()}), kSuccess));
            ExpectSame(ReApply, target, data_ / "expected.bin");
            ExpectSame(ReApply, patch, data_ / "patch-applied.kv");
        }
    }
    const auto cpu = [](const std::vector<TRun>& runs) {
        double least = std::numeric_limits<double>::infinity();
        for (const TRun& run : runs)
            least = std::min(least, run.userSeconds + run.systemSeconds);
        return least;
    };
    const auto loadCall = [](const std::vector<TRun>& runs) {
        const std::vector<double> calls = LoadCalls(runs);
        return *std::min_element(calls.begin(), calls.end());
    };
    std::printf("\n== what each fast path saves, %s: the engine without it beside the engine with all,\n"
                "and what a front end that follows the run's figure costs (re-application only: the\n"
                "others report none); the least of %d run%s each: the load call's time, and each\n"
                "process's CPU time (user + system) for the others; in brackets: the time over that\n"
                "with every fast path\n",
                scale_.name.c_str(), runs, runs == 1 ? "" : "s");
    std::printf("%-34s %18s %18s %18s\n", "engine", "load the patch", "status", "re-application");
    const double base[3] = {loadCall(taken[0].load), cpu(taken[0].status), cpu(taken[0].reApply)};
    for (std::size_t e = 0; e < engines.size(); ++e) {
        const double figures[3] = {loadCall(taken[e].load), cpu(taken[e].status), cpu(taken[e].reApply)};
        std::printf("%-34s", engines[e].name.c_str());
        for (int k = 0; k < 3; ++k)
            std::printf(" %10s (%5.2fx)", Seconds(figures[k]).c_str(), figures[k] / base[k]);
        std::printf("\n");
    }
    std::fflush(stdout);
}

// --- making a patch ------------------------------------------------------------------------

// Makes a patch from two files of the scale's size that differ in createBytes scattered
// bytes, beside `cmp -l` listing the same differences, and checks the patch by applying it
// to a copy of the original and rolling it back.
class TCreateRun {
public:
    TCreateRun(const TScale& scale, const TTools& tools, const fs::path& dataRoot)
        : scale_(scale), tools_(tools), data_(dataRoot / (scale.name + "-create")), work_(data_ / "work")
    {
    }

    // Returns the number of goals missed; raises on any wrong result.
    int Run(int runs);

private:
    std::vector<std::string> Command(const std::string& command, const std::vector<fs::path>& files) const;
    TRun Expect(const std::vector<std::string>& command, int exitCode, const std::string& out) const;
    void ExpectSame(const fs::path& actual, const fs::path& expected) const;

    const TScale& scale_;
    const TTools& tools_;
    fs::path data_;
    fs::path work_;
};

std::vector<std::string> TCreateRun::Command(const std::string& command, const std::vector<fs::path>& files) const
{
    std::vector<std::string> args = {(tools_.kvpatch ? *tools_.kvpatch : tools_.driver).string(), command};
    for (const fs::path& file : files)
        args.push_back(file.string());
    // kvpatch names its output with -o; the driver takes it as one more file.
    if (tools_.kvpatch && command == "create")
        args.insert(args.end() - 1, "-o");
    return args;
}

TRun TCreateRun::Expect(const std::vector<std::string>& command, int exitCode, const std::string& out) const
{
    TRun run = RunProcess(command, work_);
    if (run.exitCode != exitCode || run.out != out)
        Fail(scale_.name + ", " + command[0] + " " + command[1] + ": exit code " + std::to_string(run.exitCode) +
             "\n--- output:\n" + run.out.substr(0, 4096) + "--- expected:\n" + out.substr(0, 4096) +
             "--- errors:\n" + run.err);
    return run;
}

void TCreateRun::ExpectSame(const fs::path& actual, const fs::path& expected) const
{
    const std::string difference = Difference(actual, expected);
    if (!difference.empty())
        Fail(scale_.name + ", the created patch: " + actual.filename().string() + " is not " +
             expected.filename().string() + ", " + difference);
}

int TCreateRun::Run(int runs)
{
    const std::uint64_t seed = scale_.seed + 100;
    std::printf("\n== %s, making a patch: two %llu MB files, %llu differing bytes (seed %llu)\n", scale_.name.c_str(),
                static_cast<unsigned long long>(scale_.targetSize / kMiB),
                static_cast<unsigned long long>(scale_.createBytes), static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    fs::remove_all(data_);
    fs::create_directories(work_);
    // Lines of one byte at distinct offsets, each a new value: exactly createBytes differ.
    const TRun generated = RunProcess({tools_.generator.string(), data_.string(), std::to_string(scale_.targetSize),
                                       std::to_string(scale_.createBytes), "1", std::to_string(seed)},
                                      work_);
    if (generated.exitCode != 0)
        Fail("Generating the " + scale_.name + " create case failed:\n" + generated.err);
    const fs::path original = data_ / "target.bin";
    const fs::path modified = data_ / "expected.bin";
    SyncFile(original);
    SyncFile(modified);

    const fs::path created = work_ / "created.kv";
    std::vector<TRun> create, cmp;
    for (int r = 0; r < runs; ++r) {
        fs::remove(created);
        create.push_back(Expect(Command("create", {original, modified, created}), 0, ""));
        TRun listed = RunProcess({"cmp", "-l", original.string(), modified.string()}, work_);
        const auto lines = static_cast<std::uint64_t>(std::count(listed.out.begin(), listed.out.end(), '\n'));
        if (listed.exitCode != 1 || lines != scale_.createBytes)
            Fail(scale_.name + ", cmp -l: exit code " + std::to_string(listed.exitCode) + ", " +
                 std::to_string(lines) + " differences listed\n" + listed.err);
        listed.out.clear();
        cmp.push_back(std::move(listed));
    }

    const fs::path target = work_ / "target.bin";
    CopyFile(original, target);
    // The patch carries the original's bytes: its first use only reads it.
    Expect(Command("apply", {target, created}), 0, kSuccess);
    ExpectSame(target, modified);
    Expect(Command("rollback", {target, created}), 0, kSuccess);
    ExpectSame(target, original);

    const TFigures made = FiguresOf(create), listed = FiguresOf(cmp);
    PrintTableHead(runs, "cmp -l");
    int missed = 0;
    TGoals goals(missed);
    if (scale_.withGoals) {
        goals.Judge(made.seconds < kCreateLimitSeconds, "time < " + Seconds(kCreateLimitSeconds));
        char limit[64];
        std::snprintf(limit, sizeof limit, "memory < %.0f MB", kCreateMemoryLimitMB);
        goals.Judge(made.peak < kCreateMemoryLimitMB, limit);
    }
    PrintRow("make the patch", made, listed.seconds, goals.Text());
    PrintRow("cmp -l, same bytes", listed, listed.seconds, "");
    std::fflush(stdout);
    return missed;
}

// --- several patches --------------------------------------------------------------------------

// Times kvpatch status of setPatches patches of kSetPatchLines lines each against one target,
// beside status of one patch that holds all their lines.
class TSetStatusRun {
public:
    TSetStatusRun(const TScale& scale, const fs::path& kvpatch, const TTools& tools, const fs::path& dataRoot)
        : scale_(scale), kvpatch_(kvpatch), tools_(tools), data_(dataRoot / (scale.name + "-set")), work_(data_ / "work")
    {
    }

    // Returns the number of goals missed; raises on any wrong result.
    int Run(int runs);

private:
    TRun Expect(const std::vector<std::string>& command, const std::string& out) const;

    const TScale& scale_;
    fs::path kvpatch_;
    const TTools& tools_;
    fs::path data_;
    fs::path work_;
};

TRun TSetStatusRun::Expect(const std::vector<std::string>& command, const std::string& out) const
{
    TRun run = RunProcess(command, work_);
    if (run.exitCode != 3 || run.out != out)
        Fail(scale_.name + ", status of several patches: exit code " + std::to_string(run.exitCode) +
             "\n--- output:\n" + run.out.substr(0, 4096) + "--- expected:\n" + out.substr(0, 4096) +
             "--- errors:\n" + run.err);
    return run;
}

int TSetStatusRun::Run(int runs)
{
    const std::uint64_t lines = scale_.setPatches * kSetPatchLines;
    const std::uint64_t seed = scale_.seed + 200;
    std::printf("\n== %s, status of %llu patches of %llu lines against one of %llu lines, %llu MB target (seed %llu)\n",
                scale_.name.c_str(), static_cast<unsigned long long>(scale_.setPatches),
                static_cast<unsigned long long>(kSetPatchLines), static_cast<unsigned long long>(lines),
                static_cast<unsigned long long>(scale_.targetSize / kMiB), static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    fs::remove_all(data_);
    fs::create_directories(work_);
    std::vector<std::string> generate = {tools_.generator.string(), data_.string(), std::to_string(scale_.targetSize),
                                         std::to_string(lines), std::to_string(scale_.bytesPerLine),
                                         std::to_string(seed)};
    if (scale_.varied)
        generate.push_back("--varied");
    const TRun generated = RunProcess(generate, work_);
    if (generated.exitCode != 0)
        Fail("Generating the " + scale_.name + " set case failed:\n" + generated.err);

    // The whole patch's code lines, dealt out in order to the patches of the set. The lines lie
    // apart, so no two patches write a common byte.
    const std::string whole = ReadAll(data_ / "patch.kv");
    const std::size_t codeStart = whole.find("[Patch_Code]\r\n") + 14;
    const std::string header = whole.substr(0, codeStart);
    std::vector<std::string> set = {kvpatch_.string(), "status", (data_ / "target.bin").string()};
    std::string expected;
    std::size_t at = codeStart;
    for (std::uint64_t p = 0; p < scale_.setPatches; ++p) {
        std::size_t end = at;
        for (std::uint64_t l = 0; l < kSetPatchLines; ++l)
            end = whole.find('\n', end) + 1;
        const fs::path path = data_ / ("part" + std::to_string(p) + ".kv");
        WriteAll(path, header + whole.substr(at, end - at));
        set.push_back(path.string());
        expected += "not applied     " + path.string() + "\n";
        at = end;
    }
    if (at != whole.size())
        Fail(scale_.name + ": the set's patches do not hold the whole patch's lines");
    for (const fs::directory_entry& entry : fs::directory_iterator(data_))
        if (entry.is_regular_file())
            SyncFile(entry.path());

    std::vector<TRun> one, several;
    for (int r = 0; r < runs; ++r) {
        one.push_back(Expect({kvpatch_.string(), "status", (data_ / "target.bin").string(), (data_ / "patch.kv").string()},
                             "not applied\n"));
        several.push_back(Expect(set, expected));
    }
    const TFigures single = FiguresOf(one), together = FiguresOf(several);
    PrintTableHead(runs, "status of the one patch");
    int missed = 0;
    TGoals goals(missed);
    if (scale_.withGoals) {
        char limit[64];
        std::snprintf(limit, sizeof limit, "time <= %.1fx one patch", kSetStatusOverOne);
        goals.Judge(together.seconds <= kSetStatusOverOne * single.seconds, limit);
    }
    PrintRow("status, one patch", single, single.seconds, "");
    PrintRow("status, the set", together, single.seconds, goals.Text());
    std::fflush(stdout);
    return missed;
}

// --- hostile patch files -------------------------------------------------------------------

// Each operation on a patch file made to cost memory stays within this many times the patch
// file it reads, plus this much.
constexpr double kHostileTimesFile = 3.0;
constexpr double kHostileExtraMB = 64.0;

struct THostileCase {
    const char* name;
    std::uint64_t targetSize;
    std::string (*text)();
    int firstExitCode;  // of the first application
    // kvpatch status's exit code where the patch holds no undo section after it; with one,
    // the patch is applied (0) and is re-applied and rolled back too.
    int statusExitCode;
};

const std::string kHostileHead = "Firmware=X\r\n[Patch_Code]\r\n";

std::string RepeatedLines(const std::string& line, std::size_t times)
{
    std::string text = kHostileHead;
    text.reserve(text.size() + line.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += line;
    return text;
}

std::string LinesAt(std::size_t lines, std::uint64_t room, const char* format, std::uint64_t seed)
{
    std::string text = kHostileHead;
    std::uint64_t state = seed;
    char line[64];
    for (std::size_t i = 0; i < lines; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const int length = std::snprintf(line, sizeof line, format, static_cast<unsigned>((state >> 33) % room));
        text.append(line, static_cast<std::size_t>(length));
    }
    return text;
}

const std::vector<THostileCase> kHostileCases = {
    {"4,000,000 lines 1:1, all on one byte", 64, [] { return RepeatedLines("1:1\r\n", 4'000'000); }, 0, 0},
    {"2,200,000 one-byte lines, spread", 16 * kMiB,
     [] { return LinesAt(2'200'000, 16 * kMiB - 1, "%06X:1\n", 5); }, 0, 0},
    {"1,400,000 four-byte lines, overlapping", 64 * 1024,
     [] { return LinesAt(1'400'000, 64 * 1024 - 4, "%04X:AABBCCDD\n", 6); }, 0, 0},
    {"one line of 10,000,000 bytes", 10'000'000,
     [] { return kHostileHead + "0:" + std::string(20'000'000, '5') + "\r\n"; }, 0, 0},
    {"6,600,000 lines of no bytes", 64, [] { return RepeatedLines("1:\n", 6'600'000); }, 0, 0},
    {"20,000,000 empty lines", 64, [] { return RepeatedLines("\n", 20'000'000); }, 1, 2},
};

class THostileRun {
public:
    THostileRun(const TTools& tools, const fs::path& dataRoot) : tools_(tools), data_(dataRoot / "hostile") {}

    // Returns the number of goals missed; raises on any wrong result.
    int Run();

private:
    void Time(const char* caseName, const char* operation, const std::vector<std::string>& command, int exitCode,
              const fs::path& patch, int& missed) const;

    const TTools& tools_;
    fs::path data_;
};

void THostileRun::Time(const char* caseName, const char* operation, const std::vector<std::string>& command,
                       int exitCode, const fs::path& patch, int& missed) const
{
    const double fileMB = static_cast<double>(fs::file_size(patch)) / 1e6;
    const TRun run = RunProcess(command, data_);
    if (run.exitCode != exitCode)
        Fail(std::string("hostile, ") + caseName + ", " + operation + ": exit code " + std::to_string(run.exitCode) +
             " instead of " + std::to_string(exitCode) + "\n" + run.err);
    const double limit = kHostileTimesFile * fileMB + kHostileExtraMB;
    TGoals goals(missed);
    char goal[64];
    std::snprintf(goal, sizeof goal, "peak <= %.0f MB", limit);
    goals.Judge(run.peakMB <= limit, goal);
    std::printf("%-40s %-18s %8.1f %10s %8.1f  %s\n", caseName, operation, fileMB, Seconds(run.seconds).c_str(),
                run.peakMB, goals.Text().c_str());
    std::fflush(stdout);
}

int THostileRun::Run()
{
    std::printf("\n== hostile patch files: peak memory within %.0f times the patch file read, plus %.0f MB\n",
                kHostileTimesFile, kHostileExtraMB);
    std::printf("%-40s %-18s %8s %10s %8s  %s\n", "patch file", "operation", "file MB", "time", "peak MB", "goal");
    const fs::path kvpatch = tools_.kvpatch ? *tools_.kvpatch : tools_.driver;
    const fs::path target = data_ / "target.bin", original = data_ / "original.bin", patch = data_ / "patch.kv";
    int missed = 0;
    for (const THostileCase& c : kHostileCases) {
        fs::remove_all(data_);
        fs::create_directories(data_);
        {
            std::string bytes(c.targetSize, '\0');
            std::uint64_t state = c.targetSize;
            for (char& byte : bytes) {
                state = state * 6364136223846793005ull + 1442695040888963407ull;
                byte = static_cast<char>(state >> 56);
            }
            WriteAll(original, bytes);
            WriteAll(patch, c.text());
        }
        CopyFile(original, target);
        const std::uintmax_t freshSize = fs::file_size(patch);
        const auto command = [&](const char* name) {
            return std::vector<std::string>{kvpatch.string(), name, target.string(), patch.string()};
        };
        Time(c.name, "first application", command("apply"), c.firstExitCode, patch, missed);
        if (fs::file_size(patch) == freshSize) {
            Time(c.name, "status", command("status"), c.statusExitCode, patch, missed);
            continue;
        }
        Time(c.name, "status", command("status"), 0, patch, missed);
        Time(c.name, "re-application", command("apply"), 0, patch, missed);
        Time(c.name, "roll back", command("rollback"), 0, patch, missed);
        const std::string difference = Difference(target, original);
        if (!difference.empty())
            Fail(std::string("hostile, ") + c.name + ": the roll back did not give back the target, " + difference);
    }
    fs::remove_all(data_);
    return missed;
}

// --- command line --------------------------------------------------------------------------

bool IsProgram(const fs::path& path)
{
    return ::access(path.c_str(), X_OK) == 0 && fs::is_regular_file(path);
}

int Main(const std::vector<std::string_view>& args)
{
    const fs::path own = OwnPath().parent_path();
    TTools tools{own / "korvel-bench-gen", own / "korvel-bench-op", std::nullopt, {}};
    fs::path data = own / "data";
    int runs = 3;
    bool keep = false;
    std::optional<fs::path> kvpatch = own.parent_path() / "kvpatch";
    std::vector<const TScale*> scales;
    bool hostile = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--runs" && hasValue) {
            const std::string_view value = args[++i];
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), runs);
            if (error != std::errc() || end != value.data() + value.size() || runs < 1)
                Fail("--runs takes a count of at least 1");
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--data" && hasValue) {
            data = fs::absolute(args[++i]);
        } else if (arg == "--kvpatch" && hasValue) {
            kvpatch = fs::absolute(args[++i]);
            if (!IsProgram(*kvpatch))
                Fail(kvpatch->string() + " is no program");
        } else {
            if (arg == "hostile") {
                hostile = true;
                continue;
            }
            const auto found =
                std::find_if(kScales.begin(), kScales.end(), [&](const TScale& s) { return s.name == arg; });
            if (found == kScales.end())
                Fail("usage: korvel-bench [--runs N] [--data FOLDER] [--keep] [--kvpatch PATH] "
                     "[everyday|large|stress|hostile|tiny...]");
            scales.push_back(&*found);
        }
    }
    if (scales.empty() && !hostile) {
        hostile = true;
        for (const TScale& scale : kScales)
            if (scale.withGoals)
                scales.push_back(&scale);
    }
    if (kvpatch && IsProgram(*kvpatch))
        tools.kvpatch = *kvpatch;
    for (const TFastPath& path : kFastPaths)
        if (const fs::path driver = own / (std::string("korvel-bench-op-plain-") + path.name); IsProgram(driver))
            tools.plainDrivers.emplace_back(&path, driver);

    std::printf("korvel-bench: %ld cores; apply and roll back run as %s; load runs korvel-bench-op load\n",
                ::sysconf(_SC_NPROCESSORS_ONLN),
                tools.kvpatch ? tools.kvpatch->string().c_str() : "korvel-bench-op (no kvpatch found)");
    int missed = 0;
    for (const TScale* scale : scales) {
        missed += TScaleRun(*scale, tools, data).Run(runs);
        // A case that failed a check stays behind, to be looked at.
        if (!keep)
            fs::remove_all(data / scale->name);
        if (scale->createBytes > 0) {
            missed += TCreateRun(*scale, tools, data).Run(runs);
            if (!keep)
                fs::remove_all(data / (scale->name + "-create"));
        }
        // Several patches at once is kvpatch's alone.
        if (scale->setPatches > 0 && tools.kvpatch) {
            missed += TSetStatusRun(*scale, *tools.kvpatch, tools, data).Run(runs);
            if (!keep)
                fs::remove_all(data / (scale->name + "-set"));
        }
    }
    if (hostile)
        missed += THostileRun(tools, data).Run();
    if (missed > 0) {
        std::printf("\n%d goal%s missed\n", missed, missed == 1 ? "" : "s");
        return 3;
    }
    std::printf("\nEvery result checked byte for byte; every goal met.\n");
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 4 && std::string_view(argv[1]) == "--measure")
        return Measure(argv[2], argv + 3);
    try {
        return Main(std::vector<std::string_view>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "korvel-bench: %s\n", e.what());
        return 1;
    }
}
