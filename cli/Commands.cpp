#include "Commands.h"

#include "Errors.h"
#include "FileAccess.h"
#include "Language.h"
#include "Messages.h"
#include "PatchCopy.h"
#include "PatchMaker.h"
#include "PatchOps.h"
#include "PatchPlan.h"
#include "PatchSet.h"
#include "PatchStatus.h"
#include "PatchText.h"
#include "ProgressLine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace korvel::cli {

namespace {

// The characters of a UTF-8 text, as a terminal shows them.
std::size_t Characters(std::string_view text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// text followed by spaces up to width characters, and at least two.
std::string Padded(std::string_view text, std::size_t width)
{
    const std::size_t characters = Characters(text);
    std::string padded(text);
    padded.append(std::max(width, characters + 2) - characters, ' ');
    return padded;
}


// The most a patch read from a pipe, a device or standard input may hold: what has no end
// (/dev/zero, `yes`) must not fill the memory.
constexpr std::size_t kMostStreamedPatch = std::size_t{1} << 30;

// The text of a stream, read by read(buffer, size) until it gives nothing. A NUL byte ends a
// patch's text, so the reading ends there too.
std::string ReadStream(const std::function<std::size_t(char*, std::size_t)>& read, const std::string& shownName)
{
    std::string text;
    char block[1 << 16];
    for (std::size_t got; (got = read(block, sizeof block)) > 0;) {
        const char* const nul = static_cast<const char*>(std::memchr(block, '\0', got));
        text.append(block, nul != nullptr ? static_cast<std::size_t>(nul - block) + 1 : got);
        if (nul != nullptr)
            break;
        if (text.size() > kMostStreamedPatch)
            throw EPatchError(Fill(Tr("The patch read from %s goes on past 1 GiB, the most a patch read from a pipe "
                                      "or a device may hold"),
                                   {shownName}));
    }
    return text;
}

// A patch that is only read: "-" is standard input, and a pipe is read as a stream, which
// the shared lock a patch file is read under cannot take.
TLineList ReadPatch(const std::string& path, IFileSeam* seam)
{
    if (path == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        const std::string text =
            ReadStream([](char* block, std::size_t size) { return std::fread(block, 1, size, stdin); }, "standard input");
        if (std::ferror(stdin))
            throw std::runtime_error(Tr("Cannot read standard input"));
        return TLineList::FromText(text);
    }
    const std::u8string name(path.begin(), path.end());
    std::error_code error;
    const auto type = std::filesystem::status(std::filesystem::path(name), error).type();
    if (type != std::filesystem::file_type::fifo && type != std::filesystem::file_type::character)
        return LoadPatchList(path, seam);
    std::ifstream stream(std::filesystem::path(name), std::ios::binary);
    if (!stream)
        throw EFOpenError(FullPath(path), Tr("It cannot be read"));
    const std::string text = ReadStream(
        [&](char* block, std::size_t size) {
            stream.read(block, static_cast<std::streamsize>(size));
            return static_cast<std::size_t>(stream.gcount());
        },
        path);
    if (stream.bad())
        throw EFOpenError(FullPath(path), Tr("It cannot be read"));
    return TLineList::FromText(text);
}

// The patch's path as the engine takes it, to tell it from the target: standard input has none.
std::string EnginePath(const std::string& path)
{
    return path == "-" ? std::string() : path;
}

// Tells of a patch line that a run never reaches, as the run stops before it.
void WarnUnreached(const TSectionRun& run, const std::string& patchPath, std::ostream& err)
{
    if (std::optional<EPatchError> warning = UnreachedLineWarning(run)) {
        warning->InFile(patchPath);
        err << ErrorText(*warning, Tr("warning")) << '\n';
    }
}

// A patch whose code run stops early is told of its unreached lines; one that runs through has
// none, so the lines are walked again only then.
void WarnUnreached(const TSectionPlan& code, const TLineList& patch, const std::string& patchPath,
                   std::ostream& err)
{
    if (!code.RunComplete())
        WarnUnreached(CodeRun(patch), patchPath, err);
}

// A file without a code section is no patch: a firmware file or any other text given by mistake.
void RefuseNoCodeSection(const TLineList& patch, const std::string& patchPath)
{
    const int marker = FindLine(patch, kCodeMarker);
    if (marker > 0)
        return;
    EPatchError error(marker == 0 ? Tr("The \"[Patch_Code]\" line is the first line of the file, where it starts no "
                                       "code section: the header lines come before it")
                      : patch.CutAtNul() ? Tr("This is no patch file: it has no \"[Patch_Code]\" line, and its text ends "
                                              "at a NUL byte, as a firmware file's does")
                                         : Tr("This is no patch file: it has no \"[Patch_Code]\" line"));
    error.InFile(patchPath);
    throw error;
}

TExitCode Info(const std::string& patchPath, std::ostream& out, std::ostream& err, IFileSeam* seam)
{
    const TLineList patch = ReadPatch(patchPath, seam);
    RefuseNoCodeSection(patch, patchPath);
    const TPatchHeader header = ReadPatchHeader(patch).InUtf8();
    // The header's names are the patch format's own; the rows of counts are in the reader's
    // language, and every value starts in one column.
    const std::string_view codeLines = Tr("Code lines:"), undoSection = Tr("Undo section:"), undoLines = Tr("Undo lines:");
    const std::size_t width = 1 + std::max({std::size_t{13}, Characters(codeLines), Characters(undoSection),
                                             Characters(undoLines)});
    const auto Label = [width](std::string_view label) {
        return std::string(label) + std::string(width - Characters(label), ' ');
    };
    out << Label("Firmware:") << header.Firmware << '\n';
    out << Label("Author:") << header.Author << '\n';
    out << Label("Version:") << header.Version << '\n';
    out << Label("Description:") << header.Description << '\n';
    // The lines each operation takes, no more.
    const TSectionRun code = CodeRun(patch);
    const TSectionRun undo = UndoRun(patch);
    out << Label(codeLines) << code.Count() << '\n';
    out << Label(undoSection) << (FindLine(patch, kUndoMarker) >= 0 ? Tr("yes") : Tr("no")) << '\n';
    out << Label(undoLines) << undo.Count() << '\n';
    WarnUnreached(code, patchPath, err);
    WarnUnreached(undo, patchPath, err);
    return TExitCode::Success;
}

// The outcome of one patch's run; where it is the error message, why the run ended so.
TExitCode OutcomeCode(bool succeeded, const TLineList& patch, const std::string& patchPath, bool rollBack)
{
    if (succeeded)
        return TExitCode::Success;
    std::optional<EPatchError> why = IncompleteRun(patch, rollBack);
    if (!why)
        return TExitCode::OperationErrors;
    why->InFile(patchPath);
    throw EOperationErrors(std::move(*why));
}

// The outcome messages as a run prints them: none when quiet, and never over its figure.
class TRunMessages final : public IPatchMessages {
public:
    TRunMessages(std::ostream& out, TProgressLine* line, bool quiet) : out_(out), line_(line), quiet_(quiet) {}
    void ShowMessage(const std::string& text) override
    {
        if (quiet_)
            return;
        if (line_ != nullptr)
            line_->Clear();
        TStreamMessages(out_).ShowMessage(text);
    }

private:
    std::ostream& out_;
    TProgressLine* line_;
    bool quiet_;
};

// Prints each patch's messages after its path, so a line tells which patch it is about.
class TSetStreamMessages final : public ISetMessages {
public:
    TSetStreamMessages(const std::vector<TSetPatch>& set, IPatchMessages& out) : set_(set), out_(out) {}
    void ShowMessage(std::size_t patch, const std::string& text) override
    {
        out_.ShowMessage(set_[patch].path + ": " + text);
    }

private:
    const std::vector<TSetPatch>& set_;
    IPatchMessages& out_;
};

std::vector<TSetPatch> LoadSet(std::span<const std::string> patchPaths, IFileSeam* seam, bool readOnly = false)
{
    std::vector<TSetPatch> set;
    for (const std::string& path : patchPaths)
        set.push_back({path, readOnly ? ReadPatch(path, seam) : LoadPatchList(path, seam)});
    return set;
}

// What a second Ctrl-C is told while the first one's stop is under way.
const char* StoppingNotice()
{
    return Tr("\nkvpatch: stopping: what the run wrote is being put back, please wait\n");
}

TExitCode RunSet(const std::vector<std::string>& files, bool rollBack, TProgressShow show, std::ostream& out,
                 std::ostream& err, IFileSeam* seam)
{
    std::vector<TSetPatch> set = LoadSet(std::span(files).subspan(1), seam);
    TProgressLine line(err, show, {files.begin() + 1, files.end()});
    TRunMessages printed(out, &line, show == TProgressShow::Never);
    TSetStreamMessages messages(set, printed);
    const sys::TStopOnInterruption stop(StoppingNotice());
    if (rollBack)
        RollBackPatchSet(files[0], set, TSetRun::Write, messages, &line, seam);
    else
        ApplyPatchSet(files[0], set, TSetRun::Write, messages, &line, seam);
    return TExitCode::Success;
}


// One row per patch, in the order of the run, of what it would do.
void PrintDryRun(const std::vector<TSetPatch>& set, const std::vector<TSetOutcome>& outcomes, bool rollBack,
                 std::ostream& out)
{
    for (std::size_t step = 0; step < set.size(); ++step) {
        const std::size_t i = rollBack ? set.size() - 1 - step : step;
        const TSetOutcome& outcome = outcomes[i];
        const std::string lines = Counted(outcome.lines, "%s line", "%s lines");
        const std::string bytes = Counted(outcome.bytes, "%s byte", "%s bytes");
        out << set[i].path << ": " << (outcome.succeeded ? kSuccessMessage : kErrorsMessage) << " ("
            << Fill(outcome.addsUndoSection ? Tr("would write %s, %s; would add an undo section") : Tr("would write %s, %s"),
                    {lines, bytes})
            << ")\n";
    }
}

// Every check of the run, and one row per patch of what it would do.
TExitCode DryRun(const std::vector<std::string>& files, bool rollBack, bool quiet, std::ostream& out,
                 IFileSeam* seam)
{
    std::vector<TSetPatch> set = LoadSet(std::span(files).subspan(1), seam);
    TRunMessages printed(out, nullptr, quiet);
    TSetStreamMessages messages(set, printed);
    const std::vector<TSetOutcome> outcomes =
        rollBack ? RollBackPatchSet(files[0], set, TSetRun::DryRun, messages, nullptr, seam)
                 : ApplyPatchSet(files[0], set, TSetRun::DryRun, messages, nullptr, seam);
    if (!quiet)
        PrintDryRun(set, outcomes, rollBack, out);
    // Only a patch alone can end with the error message; a set refuses such a patch.
    return OutcomeCode(outcomes[0].succeeded, set[0].list, set[0].path, rollBack);
}

// apply -o: the patched copy, or with --dry-run every check of it.
TExitCode Copy(const TCommandLine& commandLine, std::ostream& out, std::ostream& err, IFileSeam* seam)
{
    const std::vector<std::string>& files = commandLine.files;
    const std::vector<TSetPatch> set = LoadSet(std::span(files).subspan(1), seam, true);
    const TCopyMode mode = commandLine.copy.force ? TCopyMode::Replace : TCopyMode::KeepExisting;
    const bool quiet = commandLine.progress == TProgressShow::Never;
    if (commandLine.dryRun) {
        TRunMessages printed(out, nullptr, quiet);
        TOnePatchMessages messages(printed);
        const std::vector<TSetOutcome> outcomes =
            ApplyPatchesToCopy(files[0], commandLine.copy.path, set, mode, TSetRun::DryRun, messages, nullptr, seam);
        if (!quiet)
            PrintDryRun(set, outcomes, false, out);
        return TExitCode::Success;
    }
    TProgressLine line(err, commandLine.progress, {files.begin() + 1, files.end()});
    TRunMessages printed(out, &line, quiet);
    TSetStreamMessages setMessages(set, printed);
    TOnePatchMessages oneMessages(printed);
    ISetMessages& messages = set.size() > 1 ? static_cast<ISetMessages&>(setMessages) : oneMessages;
    const sys::TStopOnInterruption stop(StoppingNotice());
    ApplyPatchesToCopy(files[0], commandLine.copy.path, set, mode, TSetRun::Write, messages, &line, seam);
    return TExitCode::Success;
}

// apply or rollback: a dry run, a set, or one patch as the window program runs it.
TExitCode Operate(const TCommandLine& commandLine, bool rollBack, std::ostream& out, std::ostream& err,
                  IFileSeam* seam)
{
    const std::vector<std::string>& files = commandLine.files;
    if (!commandLine.copy.path.empty())
        return Copy(commandLine, out, err, seam);
    if (commandLine.dryRun)
        return DryRun(files, rollBack, commandLine.progress == TProgressShow::Never, out, seam);
    if (files.size() > 2)
        return RunSet(files, rollBack, commandLine.progress, out, err, seam);
    const std::string& patchPath = files[1];
    TLineList patch = LoadPatchList(patchPath, seam);
    TProgressLine line(err, commandLine.progress, {patchPath});
    TRunMessages messages(out, &line, commandLine.progress == TProgressShow::Never);
    const sys::TStopOnInterruption stop(StoppingNotice());
    const bool succeeded = WithinFile(patchPath, [&] {
        if (rollBack)
            return RollBackPatch(files[0], patch, patchPath, messages, &line, seam);
        TLineList undo;
        return ApplyPatch(files[0], patch, patchPath, undo, messages, &line, seam);
    });
    return OutcomeCode(succeeded, patch, patchPath, rollBack);
}

std::string_view Word(TPatchState state)
{
    switch (state) {
    case TPatchState::Applied: return Tr("applied");
    case TPatchState::NotApplied: return Tr("not applied");
    case TPatchState::PartlyApplied: return Tr("partly applied");
    case TPatchState::Differs: break;
    }
    return Tr("differs");
}

std::string_view Word(TLineState state)
{
    switch (state) {
    case TLineState::Applied: return Tr("applied");
    case TLineState::NotApplied: return Tr("not applied");
    case TLineState::PartlyApplied: return Tr("partly applied");
    case TLineState::Unchanged: return Tr("unchanged");
    case TLineState::Differs: break;
    }
    return Tr("differs");
}

TExitCode CodeOf(TPatchState state)
{
    switch (state) {
    case TPatchState::Applied: return TExitCode::Success;
    case TPatchState::NotApplied: return TExitCode::NotApplied;
    case TPatchState::PartlyApplied: return TExitCode::PartlyApplied;
    case TPatchState::Differs: break;
    }
    return TExitCode::Differs;
}

std::string Hex(std::span<const std::uint8_t> bytes)
{
    return BytesToHex(bytes.data(), bytes.size());
}

void PrintRow(const TLineStatus& line, std::ostream& out)
{
    out << OffsetHex(line.offset) << "  " << Word(line.state);
    if (line.state == TLineState::Differs) {
        const std::string found = line.found.empty() ? std::string(Tr("nothing")) : Hex(line.found);
        out << "  "
            << (line.hasOldBytes ? Fill(Tr("expected %s or %s, found %s"), {Hex(line.newBytes), Hex(line.oldBytes), found})
                                 : Fill(Tr("expected %s, found %s"), {Hex(line.newBytes), found}));
        if (line.pastEnd)
            out << Tr(" (past the end of the file)");
    }
    out << '\n';
}

TExitCode Status(const std::string& targetPath, const std::string& patchPath, bool verbose, std::ostream& out,
                 std::ostream& err, IFileSeam* seam)
{
    const TLineList patch = ReadPatch(patchPath, seam);
    const TPatchStatus status =
        WithinFile(patchPath, [&] { return CheckPatchStatus(targetPath, patch, EnginePath(patchPath), seam); });
    WarnUnreached(status.Code(), patch, patchPath, err);
    out << Word(status.State()) << '\n';
    if (verbose)
        status.ForEachLine([&](const TLineStatus& line) { PrintRow(line, out); });
    return CodeOf(status.State());
}

// The state word padded, so that the paths after it line up: by characters, as a terminal
// shows them, not by bytes.
std::string Column(std::string_view word)
{
    constexpr std::size_t kWidth = 16;  // "partly applied" and two spaces
    return Padded(word, kWidth);
}

// One row per patch, then one per pair that writes a common byte. Every patch is judged
// before anything is printed, so an error leaves no half a table.
TExitCode SetStatus(const std::vector<std::string>& files, bool verbose, std::ostream& out, std::ostream& err,
                    IFileSeam* seam)
{
    const std::vector<TSetPatch> set = LoadSet(std::span(files).subspan(1), seam, true);
    const TFile target(files[0], TOpenMode::ReadShared, seam);
    std::vector<const TLineList*> lists;
    std::vector<std::string> enginePaths, shownPaths;
    for (const TSetPatch& patch : set) {
        lists.push_back(&patch.list);
        enginePaths.push_back(EnginePath(patch.path));
        shownPaths.push_back(patch.path);
    }
    const std::vector<TPatchStatus> statuses = CheckPatchStatuses(target, lists, enginePaths, shownPaths);
    for (std::size_t i = 0; i < set.size(); ++i)
        WarnUnreached(statuses[i].Code(), set[i].list, set[i].path, err);
    std::vector<const TSectionPlan*> plans;
    for (const TPatchStatus& status : statuses)
        plans.push_back(&status.Code());
    const std::vector<TOverlap> overlaps = FindOverlaps(plans);
    std::array<std::size_t, 4> counts{};
    for (std::size_t i = 0; i < set.size(); ++i) {
        const TPatchState state = statuses[i].State();
        ++counts[static_cast<std::size_t>(state)];
        out << Column(Word(state)) << set[i].path << '\n';
        if (verbose)
            statuses[i].ForEachLine([&](const TLineStatus& line) { PrintRow(line, out); });
    }
    for (const TOverlap& overlap : overlaps)
        out << Column(Tr("overlap"))
            << Fill(Tr("%s and %s, first at %s"),
                    {set[overlap.first].path, set[overlap.second].path, OffsetHex(overlap.offset)})
            << '\n';
    const auto count = [&](TPatchState state) { return counts[static_cast<std::size_t>(state)]; };
    if (count(TPatchState::Differs) > 0)
        return TExitCode::Differs;
    if (count(TPatchState::Applied) == set.size())
        return TExitCode::Success;
    if (count(TPatchState::NotApplied) == set.size())
        return TExitCode::NotApplied;
    return TExitCode::PartlyApplied;
}

TExitCode Create(const std::string& originalPath, const std::string& modifiedPath, const TCreateOptions& options,
                 std::ostream& out, IFileSeam* seam)
{
    if (options.output.empty()) {
        CreatePatch(
            originalPath, modifiedPath, options.header, options.lineBytes, options.undoSection,
            [&](std::string_view text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); }, {}, seam);
        return TExitCode::Success;
    }
    // Without --force, or with nothing to replace, a file that turns up meanwhile is kept.
    const bool replace = options.force && FileIdOf(options.output).has_value();
    TReplacement patch(options.output, replace ? TReplaceMode::Replace : TReplaceMode::CreateNew, seam);
    CreatePatch(originalPath, modifiedPath, options.header, options.lineBytes, options.undoSection,
                [&](std::string_view text) { patch.Write(text); }, options.output, seam);
    patch.Commit();
    return TExitCode::Success;
}

TExitCode Bind(const std::string& firmwarePath, const std::string& patchPath, std::ostream& out, std::ostream& err,
               IFileSeam* seam)
{
    TLineList patch = LoadPatchList(patchPath, seam);
    WithinFile(patchPath, [&] {
        RefuseNoCodeSection(patch, patchPath);
        BindPatch(firmwarePath, patch, patchPath, seam);
    });
    WarnUnreached(CodeRun(patch), patchPath, err);
    out << patchPath << ": "
        << Fill(Tr("%s recorded from %s"), {Counted(UndoRun(patch).Count(), "%s undo line", "%s undo lines"), firmwarePath})
        << '\n';
    return TExitCode::Success;
}

} // namespace

TExitCode RunCommand(const TCommandLine& commandLine, std::ostream& out, std::ostream& err, IFileSeam* seam)
{
    const std::vector<std::string>& files = commandLine.files;
    switch (commandLine.kind) {
    case TCommandKind::Help: out << HelpText(); return TExitCode::Success;
    case TCommandKind::Version: out << VersionText(); return TExitCode::Success;
    case TCommandKind::Info: return Info(files.at(0), out, err, seam);
    case TCommandKind::Apply: return Operate(commandLine, false, out, err, seam);
    case TCommandKind::RollBack: return Operate(commandLine, true, out, err, seam);
    case TCommandKind::Status:
        return files.size() > 2 ? SetStatus(files, commandLine.verbose, out, err, seam)
                                : Status(files.at(0), files.at(1), commandLine.verbose, out, err, seam);
    case TCommandKind::Create: return Create(files.at(0), files.at(1), commandLine.create, out, seam);
    case TCommandKind::Bind: return Bind(files.at(0), files.at(1), out, err, seam);
    }
    return TExitCode::Error;
}

std::string ErrorText(const std::exception& e, std::string_view kind)
{
    std::string text = "kvpatch: ";
    const auto* patchError = dynamic_cast<const EPatchError*>(&e);
    if (patchError != nullptr && !patchError->File().empty()) {
        text += patchError->File();
        if (patchError->Line() > 0)
            text += ":" + std::to_string(patchError->Line());
        text += ": ";
    }
    if (!kind.empty())
        text += std::string(kind) + ": ";
    text += e.what();
    if (patchError != nullptr)
        for (const std::string& note : patchError->Notes())
            text += "\nkvpatch: " + note;
    return text;
}

std::string StoppedText(const ERunStoppedError& e)
{
    const std::string target = "\"" + e.TargetPath() + "\"";
    std::string text;
    switch (e.Target()) {
    case ERunStoppedError::TTarget::Untouched:
        text = "kvpatch: " + (e.CopyPath().empty()
                                  ? Fill(Tr("stopped before %s was changed"), {target})
                                  : Fill(Tr("stopped before the copy \"%s\" was written; \"%s\" and the patch "
                                            "files are as they were"),
                                         {e.CopyPath(), e.TargetPath()}));
        break;
    case ERunStoppedError::TTarget::PutBack:
        text = "kvpatch: " + Fill(Tr("stopped: what the run wrote into %s was put back, so it is as it was"), {target});
        break;
    case ERunStoppedError::TTarget::PartlyLeft:
        text = "kvpatch: " + Fill(Tr("stopped, but not all the bytes the run wrote into %s could be put back"), {target});
        for (const std::string& note : e.Notes())
            text += "\nkvpatch: " + note;
        break;
    }
    return text;
}

} // namespace korvel::cli
