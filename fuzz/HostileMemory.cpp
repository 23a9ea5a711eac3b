// Measures what hostile patch files cost: each case is written to a file, then a child
// process loads it, looks up the header as the window does, applies it and, after a first
// application that appended its undo section, rolls it back from the file read again. The
// parent prints the child's peak resident memory (getrusage via wait4) against the file's
// size, the time taken and how the operation ended.
//
//   korvel_hostile_memory [folder [limit-MB]]
//
// folder defaults to the system's temporary folder. With limit-MB each child runs under that
// address-space limit (RLIMIT_AS), which shows what running out of memory does; that needs a
// build without AddressSanitizer, which reserves far more address space than it uses.
//
// A measuring tool, not a test: its figures vary with the machine and the build.

#include "Errors.h"
#include "Messages.h"
#include "PatchOps.h"
#include "PatchText.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <typeinfo>
#include <string>
#include <vector>

namespace {

using namespace korvel;

constexpr std::uint64_t kMegabyte = 1u << 20;

// Writes a patch file piece by piece, so the parent never holds it whole.
class TPatchWriter {
public:
    // Opening with "wb" empties the file, so a case starts without the bytes of the one before. A
    // failed open ends the program, so the other methods can rely on file_ not being null.
    explicit TPatchWriter(const std::string& path) : file_(std::fopen(path.c_str(), "wb"))
    {
        if (file_ == nullptr) {
            std::perror(path.c_str());
            std::exit(1);
        }
    }
    // Closing also flushes, so the file has its full size on disk only once the writer is gone.
    ~TPatchWriter() { std::fclose(file_); }
    TPatchWriter(const TPatchWriter&) = delete;
    TPatchWriter& operator=(const TPatchWriter&) = delete;

    // Writes by size() and not up to a NUL, which the case with a NUL in its text depends on.
    void Put(const std::string& text, std::uint64_t times = 1)
    {
        for (std::uint64_t i = 0; i < times; ++i)
            std::fwrite(text.data(), 1, text.size(), file_);
    }
    // Fills up to bytes with piece repeated, cut to fit.
    void Fill(const std::string& piece, std::uint64_t bytes)
    {
        // The block holds whole pieces, so one block continues the pattern of the last: "5A" gives
        // 65,536 bytes, and 100 MB takes 1,600 such blocks. An empty piece would never fill it.
        std::string block;
        while (block.size() < (1u << 16))
            block += piece;
        block.resize(block.size() - block.size() % piece.size());
        for (std::uint64_t left = bytes; left > 0;) {
            const std::uint64_t take = std::min<std::uint64_t>(left, block.size());
            std::fwrite(block.data(), 1, take, file_);
            left -= take;
        }
    }
    void Garbage(std::uint64_t bytes)
    {
        // The fixed seed gives the same garbage in each run, so figures from two builds can be
        // compared.
        std::mt19937_64 random(1);
        std::vector<std::uint64_t> block(8192);
        for (std::uint64_t left = bytes; left > 0;) {
            for (auto& word : block)
                word = random();
            const std::uint64_t take = std::min<std::uint64_t>(left, block.size() * 8);
            std::fwrite(block.data(), 1, take, file_);
            left -= take;
        }
    }

private:
    std::FILE* file_;
};

struct TCase {
    const char* name;
    // Bytes the target file is given before the child starts; it decides whether a patch line fits
    // or points past the end.
    std::uint64_t targetSize;
    std::function<void(TPatchWriter&)> write;
};

// Ends just after the code marker's line break, so whatever a case writes next begins the first
// patch line.
const std::string kHead = "Firmware=X\r\nAuthor=A\r\nVersion=1\r\nDescription=D\r\n[Patch_Code]\r\n";

std::vector<TCase> Cases()
{
    // Two digits make one byte, so 100 MB of digits is 50 MB of data: it exactly fills the target
    // of the applied case and runs past one of 64 bytes. The lambdas copy this value because they
    // run after Cases has returned.
    const std::uint64_t mb100 = 100 * kMegabyte;
    return {
        {"100 MB line, valid (spaces)", 64, [=](TPatchWriter& w) { w.Put(kHead + "10:A"); w.Fill(" ", mb100); w.Put("A\r\n"); }},
        {"100 MB line of digits, past end", 64, [=](TPatchWriter& w) { w.Put(kHead + "0:"); w.Fill("0", mb100); }},
        {"100 MB line of digits, applied", 50 * kMegabyte,
         [=](TPatchWriter& w) { w.Put(kHead + "0:"); w.Fill("5A", mb100); w.Put("\r\n"); }},
        {"100 MB line, bad pair at end", 64, [=](TPatchWriter& w) { w.Put(kHead + "0:"); w.Fill("F", mb100); w.Put("FG"); }},
        {"100 MB offset of zeros, valid", 64, [=](TPatchWriter& w) { w.Put(kHead); w.Fill("0", mb100); w.Put("10:AA\r\n"); }},
        {"100 MB offset, not a number", 64, [=](TPatchWriter& w) { w.Put(kHead); w.Fill("1", mb100); w.Put(":AA\r\n"); }},
        {"100 MB line, no colon", 64, [=](TPatchWriter& w) { w.Put(kHead); w.Fill("F", mb100); w.Put("\r\n10:AA\r\n"); }},
        {"100 MB header value", 64,
         [=](TPatchWriter& w) { w.Put("Description="); w.Fill("x", mb100); w.Put("\r\n" + kHead + "10:AA\r\n"); }},
        {"1,000,000 lines ':'", 64, [=](TPatchWriter& w) { w.Put(kHead); w.Put(":\r\n", 1000000); }},
        {"100 MB of ':' lines (LF)", 64, [=](TPatchWriter& w) { w.Put(kHead); w.Fill(":\n", mb100); }},
        {"100 MB of empty lines (LF)", 64, [=](TPatchWriter& w) { w.Put(kHead); w.Fill("\n", mb100); }},
        {"1,000,000 code markers", 64, [=](TPatchWriter& w) { w.Put("x\r\n"); w.Put("[Patch_Code]\r\n", 1000000); }},
        {"1,000,000 undo markers", 64,
         [=](TPatchWriter& w) { w.Put(kHead + "10:AA\r\n"); w.Put("[Patch_Undo]\r\n", 1000000); }},
        {"100 MB binary garbage", 64, [=](TPatchWriter& w) { w.Garbage(mb100); }},
        {"100 MB garbage after marker", 64, [=](TPatchWriter& w) { w.Put(kHead); w.Garbage(mb100); }},
        {"NUL after 100 MB of lines", 64 * kMegabyte,
         [=](TPatchWriter& w) {
             w.Put(kHead);
             char line[32];
             // Lines write 4 bytes every 12, so they never overlap. The last starts at 59,999,988
             // (39386F4 hex, seven digits) and ends inside the 64 MB target.
             for (std::uint64_t i = 0; i < 5000000; ++i) {
                 std::snprintf(line, sizeof line, "%07llX:AABBCCDD\r\n", static_cast<unsigned long long>(i * 12));
                 w.Put(line);
             }
             // Built by count because a literal starting with a NUL would convert to an empty
             // string.
             w.Put(std::string(1, '\0') + "junk\r\n");
         }},
        {"1,000,000 lines, applied", 16 * kMegabyte,
         [=](TPatchWriter& w) {
             w.Put(kHead);
             char line[32];
             // The last offset is 15,999,984 (F423F0 hex), which still has six digits and leaves
             // its 4 bytes inside the 16 MB target.
             for (std::uint64_t i = 0; i < 1000000; ++i) {
                 std::snprintf(line, sizeof line, "%06llX:AABBCCDD\r\n", static_cast<unsigned long long>(i * 16));
                 w.Put(line);
             }
         }},
    };
}

class TSilentMessages : public IPatchMessages {
public:
    void ShowMessage(const std::string&) override {}
};

// The child's work; returns how it ended.
std::string Operate(const std::string& target, const std::string& patch)
{
    try {
        TLineList list = LoadPatchList(patch);
        const TPatchHeader header = ReadPatchHeader(list).InUtf8();
        (void)header;
        // Must be taken before ApplyPatch: no marker before and one afterwards shows that this
        // application added the undo section. A file that brings its own marker is therefore not
        // rolled back.
        const bool first = FindLine(list, kUndoMarker) == -1;
        TLineList undo;
        TSilentMessages messages;
        const bool outcome = ApplyPatch(target, list, patch, undo, messages);
        std::string result = outcome ? "outcome yes" : "outcome no";
        if (first && FindLine(list, kUndoMarker) != -1) {
            // The first list is still alive here, so the peak can include both lists at once.
            const TLineList reloaded = LoadPatchList(patch);
            result += RollBackPatch(target, reloaded, patch, messages) ? ", rolled back" : ", roll back: no";
        }
        return result;
    } catch (const EPatchError& e) {
        const std::string text = e.what();
        // Caps the message at 40 bytes, since it may quote a huge patch line; a longer one is cut
        // and its full length given, as in "(41 bytes)".
        return "error \"" + text.substr(0, 40) + (text.size() > 40 ? "...\" (" + std::to_string(text.size()) + " bytes)" : "\"");
    } catch (const std::exception& e) {
        // Catches what the engine did not turn into its own error type, such as a std::bad_alloc
        // under the address-space limit.
        return std::string("NOT AN EPatchError: ") + typeid(e).name() + " " + e.what();
    }
}

struct TMeasure {
    // Linux gives ru_maxrss in kilobytes, and the divisions by 1024.0 in main rely on that.
    long peakKilobytes;
    double seconds;
    std::string result;
};

// Peak memory never falls within a process, so each measurement needs a new one. The work sees a
// copy of the parent's memory, and only its returned text comes back, through the pipe.
TMeasure InChild(const std::function<std::string()>& work, rlim_t addressSpace = RLIM_INFINITY)
{
    int channel[2];
    if (::pipe(channel) != 0)
        std::exit(1);
    // Started before the fork, so the time also covers creating the child and its exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    // The child leaves by _exit, so it doesn't print the parent's buffered output a second time.
    // The limit is set here to leave the parent unrestricted.
    if (child == 0) {
        ::close(channel[0]);
        const rlimit limit{addressSpace, addressSpace};
        if (addressSpace != RLIM_INFINITY)
            ::setrlimit(RLIMIT_AS, &limit);
        const std::string result = work();
        (void)!::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    // Ends when the child's write end closes, which works because the parent has closed its own.
    // Reading before wait4 keeps a child with a long result from blocking on a full pipe.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The number is the raw wait status: on Linux, a child killed by SIGKILL shows 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result = "CHILD DIED (status " + std::to_string(status) + ") " + result;
    return {usage.ru_maxrss, seconds, result};
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    // mkdtemp replaces the six X in place, so pattern afterwards holds the real folder name.
    std::string pattern = (base / "korvel-memory-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const rlim_t addressSpace = argc > 2 ? std::strtoull(argv[2], nullptr, 10) * kMegabyte : RLIM_INFINITY;
    const std::string target = (dir / "fw.smg").string();
    const std::string patch = (dir / "fix.kv").string();
    // resize_file needs an existing file, so the empty target is created once up front.
    std::fclose(std::fopen(target.c_str(), "wb"));

    // A child without work shows what the fork itself costs; this is subtracted from each case's
    // peak.
    const TMeasure idle = InChild([] { return std::string(); });
    std::printf("Idle child: %.1f MB peak resident\n\n", idle.peakKilobytes / 1024.0);
    std::printf("| %-32s | %9s | %9s | %6s | %7s | %s |\n", "Patch file", "file MB", "peak MB", "x file", "seconds",
                "result");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(34, '-').c_str(), std::string(11, '-').c_str(),
                std::string(11, '-').c_str(), std::string(8, '-').c_str(), std::string(9, '-').c_str(),
                std::string(8, '-').c_str());
    // The inner block destroys the writer before the file is measured and the child reads it.
    for (const TCase& c : Cases()) {
        {
            TPatchWriter writer(patch);
            c.write(writer);
        }
        // Shrinking to nothing first drops the bytes the previous case wrote, so growing gives a
        // target of zeros only.
        std::filesystem::resize_file(target, 0);
        std::filesystem::resize_file(target, c.targetSize);
        const double fileMegabytes = static_cast<double>(std::filesystem::file_size(patch)) / kMegabyte;
        const TMeasure m = InChild([&] { return Operate(target, patch); }, addressSpace);
        const double peak = m.peakKilobytes / 1024.0;
        // With an idle child at 4 MB, a peak of 204 MB for a 100 MB file gives 2.00 in the "x
        // file" column.
        const double extra = (m.peakKilobytes - idle.peakKilobytes) / 1024.0;
        std::printf("| %-32s | %9.1f | %9.1f | %6.2f | %7.2f | %s |\n", c.name, fileMegabytes, peak,
                    extra / fileMegabytes, m.seconds, m.result.c_str());
        // Shows each row at once and leaves the buffer empty for the next fork.
        std::fflush(stdout);
    }
    // A failed clean-up neither throws nor changes the exit code.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
