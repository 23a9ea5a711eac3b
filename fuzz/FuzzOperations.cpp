// Apply and roll back with the fuzz input as the patch file, on a small fixed target.
//
// What must hold for any patch text P on the target T (nothing here makes a write fail, so
// every error comes from the patch text):
//  1. An operation that raises EPatchError leaves the target as it was and the patch file
//     as it was: every line of the run is checked before the first write.
//  2. Whatever an operation writes is what the plain model writes: the lines of its run in
//     order, one after another, the later line winning where lines overlap. Neither file
//     grows, except the patch file by its undo section.
//  3. A first application (P, read up to any NUL byte, holds no undo marker) is refused when
//     the target already holds every byte its run writes; one that raises nothing appends
//     exactly CR LF, the undo marker and one undo line per line of its run, the bytes found
//     before any write, or nothing at all when the run writes no byte; the list in memory
//     then reads like the patch file. A roll back from the patch file read again
//     gives back T byte for byte, and a re-application gives back the patched target
//     without touching the patch file.
//     This also holds when the run ended early with outcome "no" (the section holds exactly
//     the lines written), for overlapping lines (every backup is read before any write)
//     and for lines of no bytes (their undo lines write nothing, even past the end).
//     It does not hold when P already holds an undo section: its lines are whatever P says,
//     not the bytes T had, so there only points 1 and 2 are checked.
//  4. A re-application and a roll back are refused exactly where the plain model of their guard
//     refuses them: where a line they write has no undo line of its own, or the target holds a
//     byte that neither the line nor its undo line accounts for; a refused run changes nothing.
// Anything else that is raised, a broken point or a sanitizer report is a finding.

#include "Errors.h"
#include "FuzzCheck.h"
#include "Messages.h"
#include "PatchOps.h"
#include "PatchText.h"
#include "Reference.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace korvel;
namespace ref = korvel::reference;

using fuzz::Expect;
using fuzz::Finding;
using fuzz::Lines;

// One folder per process, made on first use; memory-backed where there is such a place, so a
// run costs no disk flushes.
class TWorkDir {
public:
    TWorkDir()
    {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        std::string pattern = (base / "korvel-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            Finding("cannot make the work folder");
        path_ = pattern;
    }
    ~TWorkDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string File(const char* name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

void WriteFile(const std::string& path, std::string_view bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        Finding("cannot write a work file");
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            Finding("cannot write a work file");
        done += static_cast<std::size_t>(put);
    }
    ::close(fd);
}

std::string ReadFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Finding("cannot read a work file");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            Finding("cannot read a work file");
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

std::string MakeTarget()
{
    // Large enough for lines further apart than a write pass joins; no two nearby bytes alike.
    std::string bytes(10 * 1024, '\0');
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

class TMessages : public IPatchMessages {
public:
    void ShowMessage(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

std::string OutcomeMessage(bool outcome)
{
    return std::string(outcome ? kSuccessMessage : kErrorsMessage);
}

// The error an operation raised, held against the one the model expects.
void ExpectRaised(const EPatchError& e, const ref::TRefError& expected)
{
    switch (expected.kind) {
    case ref::TErrorKind::Convert:
        Expect(dynamic_cast<const EConvertError*>(&e) != nullptr &&
                   e.what() == std::string(EConvertError(expected.converted).what()),
               "another conversion error than the model's");
        break;
    case ref::TErrorKind::Offset:
        Expect(dynamic_cast<const EOffsetError*>(&e) != nullptr, "another error than the model's offset error");
        break;
    case ref::TErrorKind::Read:
        Expect(dynamic_cast<const EReadError*>(&e) != nullptr, "another error than the model's read error");
        break;
    case ref::TErrorKind::UndoData:
        Expect(dynamic_cast<const EUndoDataError*>(&e) != nullptr, "another error than the model's undo data error");
        break;
    case ref::TErrorKind::Mismatch:
        Expect(dynamic_cast<const ETargetMismatchError*>(&e) != nullptr,
               "another error than the model's refusal of a strange byte");
        break;
    case ref::TErrorKind::None:
        Finding("an error where the model has none");
    }
}

// What a re-application or a roll back must raise: a bad line of the section read first, then
// of the other, then the guard's refusal of a byte it must not write.
ref::TRefError ExpectedError(const ref::TRun& readFirst, const ref::TRun& readSecond, const std::string& target,
                             const ref::TRun& code, const ref::TRun& undo, bool rollBack)
{
    if (readFirst.error.kind != ref::TErrorKind::None)
        return readFirst.error;
    if (readSecond.error.kind != ref::TErrorKind::None)
        return readSecond.error;
    return {ref::Refusal(target, code, undo, rollBack), {}};
}

struct TResult {
    bool raised = false;
    bool outcome = false;
    std::vector<std::string> shown;
};

template <class Operation>
TResult Run(Operation&& operation)
{
    TResult result;
    TMessages messages;
    try {
        result.outcome = operation(messages);
    } catch (const EPatchError&) {
        result.raised = true;
    }
    result.shown = messages.shown;
    return result;
}

// A roll back that must succeed and give back the target it is told.
void ExpectRollBackTo(const std::string& targetPath, const std::string& patchPath, const std::string& original)
{
    const TLineList fresh = LoadPatchList(patchPath);
    const TResult rolled = Run([&](TMessages& m) { return RollBackPatch(targetPath, fresh, patchPath, m); });
    Expect(!rolled.raised && rolled.outcome, "the roll back of a first application failed");
    Expect(ReadFile(targetPath) == original, "the roll back did not give back the original target");
}

// The run's lines repeated into thousands, which takes the batched passes down the paths a
// small input never reaches. Repeating the run changes nothing the target ends up with.
void CheckRepeatedRun(const std::string& targetPath, const std::string& patchPath, const std::string& original,
                      const std::string& patched, const std::vector<std::string>& lines, const ref::TRun& code,
                      std::size_t firstLine, const std::vector<std::string>& undoLines)
{
    constexpr std::size_t kLines = 5000;
    const std::size_t times = kLines / code.records.size() + 1;
    std::string text = "Firmware=X\r\n[Patch_Code]\r\n";
    std::string undo = "\r\n[Patch_Undo]\r\n";
    for (std::size_t t = 0; t < times; ++t)
        for (std::size_t i = 0; i < code.records.size(); ++i) {
            text += lines[firstLine + i] + "\r\n";
            undo += undoLines[i] + "\r\n";
        }
    WriteFile(patchPath, text);
    WriteFile(targetPath, original);
    TLineList list = LoadPatchList(patchPath);
    TLineList undoList;
    const TResult applied = Run([&](TMessages& m) { return ApplyPatch(targetPath, list, patchPath, undoList, m); });
    Expect(!applied.raised && applied.outcome, "the repeated run failed");
    Expect(ReadFile(targetPath) == patched, "the repeated run wrote other bytes than the run once");
    Expect(ReadFile(patchPath) == text + undo, "the repeated run's undo section differs");
    ExpectRollBackTo(targetPath, patchPath, original);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TWorkDir dir;
    static const std::string target = dir.File("fw.smg");
    static const std::string patch = dir.File("fix.kv");
    static const std::string original = MakeTarget();

    const std::string text(reinterpret_cast<const char*>(data), size);
    WriteFile(patch, text);
    WriteFile(target, original);

    const std::vector<std::string> lines = ref::SplitLines(text);
    TLineList patchList = LoadPatchList(patch);
    TLineList undoList;
    const bool first = FindLine(patchList, kUndoMarker) == -1;

    if (!first) {
        const ref::TRun code = ref::Plan(lines, ref::CodeSection(lines), original.size(), ref::TCheck::Rewrite);
        const ref::TRun undoRead = ref::Plan(lines, ref::UndoSection(lines), original.size(), ref::TCheck::Unchecked);
        const ref::TRefError expected = ExpectedError(code, undoRead, original, code, undoRead, false);
        TMessages messages;
        bool raised = false;
        try {
            const bool outcome = ApplyPatch(target, patchList, patch, undoList, messages);
            Expect(expected.kind == ref::TErrorKind::None, "a re-application went through where the model refuses");
            Expect(outcome == code.Succeeded(), "a re-application reports another outcome");
            Expect(messages.shown == std::vector<std::string>{OutcomeMessage(outcome)},
                   "a re-application shows other messages");
        } catch (const EPatchError& e) {
            ExpectRaised(e, expected);
            Expect(messages.shown.empty(), "a failed re-application showed a message");
            raised = true;
        }
        Expect(ReadFile(patch) == text, "a re-application changed the patch file");
        const std::string patched = ReadFile(target);
        Expect(patched == (raised ? original : ref::Write(original, code)),
               "a re-application wrote other bytes than the model");

        const ref::TRun codeRead = ref::Plan(lines, ref::CodeSection(lines), patched.size(), ref::TCheck::Unchecked);
        const ref::TRun undo = ref::Plan(lines, ref::UndoSection(lines), patched.size(), ref::TCheck::Rewrite);
        const ref::TRefError expectedRollBack = ExpectedError(codeRead, undo, patched, codeRead, undo, true);
        bool rollBackRaised = false;
        try {
            TMessages rollBackMessages;
            const bool outcome = RollBackPatch(target, patchList, patch, rollBackMessages);
            Expect(expectedRollBack.kind == ref::TErrorKind::None, "a roll back went through where the model refuses");
            Expect(outcome == undo.Succeeded(), "a roll back reports another outcome");
        } catch (const EPatchError& e) {
            ExpectRaised(e, expectedRollBack);
            rollBackRaised = true;
        }
        Expect(ReadFile(target) == (rollBackRaised ? patched : ref::Write(patched, undo)),
               "a roll back wrote other bytes than the model");
        Expect(ReadFile(patch) == text, "a roll back changed the patch file");
        return 0;
    }

    // A first application.
    const ref::TRun code = ref::Plan(lines, ref::CodeSection(lines), original.size(), ref::TCheck::StreamRead);
    // A run that writes no byte stores no undo section, so a NUL byte cannot spoil one.
    const bool writesBytes = std::any_of(code.records.begin(), code.records.end(),
                                         [](const ref::TRecord& record) { return !record.data.empty(); });
    const bool refusedForNul =
        code.error.kind == ref::TErrorKind::None && writesBytes && text.find('\0') != std::string::npos;
    // A target that already holds every byte the run writes would give undo data that undoes nothing.
    const bool refusedAsHeld = code.error.kind == ref::TErrorKind::None && writesBytes && !refusedForNul &&
                               ref::Write(original, code) == original;
    TResult applied;
    TMessages messages;
    try {
        applied.outcome = ApplyPatch(target, patchList, patch, undoList, messages);
        Expect(code.error.kind == ref::TErrorKind::None && !refusedForNul && !refusedAsHeld,
               "a first application went through where the model refuses");
    } catch (const EAlreadyAppliedError&) {
        Expect(refusedAsHeld, "a first application refused a target that does not hold the patch");
        applied.raised = true;
    } catch (const EPatchError& e) {
        if (!refusedForNul)
            ExpectRaised(e, code.error);
        applied.raised = true;
    }
    applied.shown = messages.shown;

    if (applied.raised) {
        // Refused before anything is written, so it never says that it adds undo data.
        Expect(applied.shown.empty(), "a failed first application showed a message");
        Expect(ReadFile(target) == original, "a failed first application changed the target");
        Expect(ReadFile(patch) == text, "a failed first application changed the patch file");
        Expect(FindLine(patchList, kUndoMarker) == -1, "a failed first application left an undo marker in memory");
        return 0;
    }

    Expect(applied.outcome == code.Succeeded(), "a first application reports another outcome");
    Expect(applied.shown ==
               (std::vector<std::string>{std::string(kNoUndoDataMessage), OutcomeMessage(applied.outcome)}),
           "a first application shows other messages");
    const std::string patched = ReadFile(target);
    Expect(patched == ref::Write(original, code), "a first application wrote other bytes than the model");
    Expect(patched.size() == original.size(), "a first application changed the target's size");

    const std::vector<std::string> expectedUndo =
        writesBytes ? ref::UndoLines(original, code) : std::vector<std::string>{};
    Expect(Lines(undoList) == expectedUndo, "the undo lines differ from the bytes found");
    std::string expectedPatch = text;
    if (writesBytes) {
        expectedPatch += "\r\n[Patch_Undo]\r\n";
        for (const std::string& line : expectedUndo)
            expectedPatch += line + "\r\n";
    }
    Expect(ReadFile(patch) == expectedPatch, "the patch file did not gain exactly its undo section");
    Expect(Lines(patchList) == Lines(LoadPatchList(patch)), "the list in memory differs from the patch file");
    if (!writesBytes)
        return 0;

    ExpectRollBackTo(target, patch, original);

    TLineList reloaded = LoadPatchList(patch);
    const TResult again = Run([&](TMessages& m) { return ApplyPatch(target, reloaded, patch, undoList, m); });
    Expect(!again.raised && again.outcome == applied.outcome, "a re-application differs from the first");
    Expect(again.shown == std::vector<std::string>{OutcomeMessage(applied.outcome)},
           "a re-application shows other messages");
    Expect(ReadFile(target) == patched, "a re-application wrote other bytes than the first application");
    Expect(ReadFile(patch) == expectedPatch, "a re-application changed the patch file");

    ExpectRollBackTo(target, patch, original);

    // Only now and then: thousands of lines cost far more than the rest.
    if (code.records.size() >= 2 && code.Succeeded() && size % 8 == 0)
        CheckRepeatedRun(target, patch, original, patched, lines, code, ref::CodeSection(lines).first, expectedUndo);
    return 0;
}
