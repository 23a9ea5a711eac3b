#include "Commands.h"

#include "Errors.h"
#include "FileAccess.h"
#include "Messages.h"
#include "PatchMaker.h"
#include "PatchOps.h"
#include "PatchPlan.h"
#include "PatchStatus.h"
#include "PatchText.h"

#include <span>
#include <string_view>

namespace korvel::cli {

namespace {

TExitCode OutcomeCode(bool succeeded)
{
    return succeeded ? TExitCode::Success : TExitCode::OperationErrors;
}

TExitCode Info(const std::string& patchPath, std::ostream& out)
{
    const TLineList patch = LoadPatchList(patchPath);
    const TPatchHeader header = ReadPatchHeader(patch).InUtf8();
    out << "Firmware:     " << header.Firmware << '\n';
    out << "Author:       " << header.Author << '\n';
    out << "Version:      " << header.Version << '\n';
    out << "Description:  " << header.Description << '\n';
    const TLineRange code = CodeSection(patch);
    const TLineRange undo = UndoSection(patch);
    out << "Code lines:   " << (code.Empty() ? 0 : code.end - code.first) << '\n';
    out << "Undo section: " << (FindLine(patch, kUndoMarker) >= 0 ? "yes" : "no") << '\n';
    out << "Undo lines:   " << (undo.Empty() ? 0 : undo.end - undo.first) << '\n';
    return TExitCode::Success;
}

TExitCode Apply(const std::string& targetPath, const std::string& patchPath, std::ostream& out)
{
    TLineList patch = LoadPatchList(patchPath);
    TLineList undo;
    TStreamMessages messages(out);
    return OutcomeCode(ApplyPatch(targetPath, patch, patchPath, undo, messages));
}

TExitCode RollBack(const std::string& targetPath, const std::string& patchPath, std::ostream& out)
{
    const TLineList patch = LoadPatchList(patchPath);
    TStreamMessages messages(out);
    return OutcomeCode(RollBackPatch(targetPath, patch, patchPath, messages));
}

std::string_view Word(TPatchState state)
{
    switch (state) {
    case TPatchState::Applied: return "applied";
    case TPatchState::NotApplied: return "not applied";
    case TPatchState::PartlyApplied: return "partly applied";
    case TPatchState::Differs: break;
    }
    return "differs";
}

std::string_view Word(TLineState state)
{
    switch (state) {
    case TLineState::Applied: return "applied";
    case TLineState::NotApplied: return "not applied";
    case TLineState::PartlyApplied: return "partly applied";
    case TLineState::Unchanged: return "unchanged";
    case TLineState::Differs: break;
    }
    return "differs";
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
        out << "  expected " << Hex(line.newBytes);
        if (line.hasOldBytes)
            out << " or " << Hex(line.oldBytes);
        out << ", found " << (line.found.empty() ? "nothing" : Hex(line.found));
        if (line.pastEnd)
            out << " (past the end of the file)";
    }
    out << '\n';
}

TExitCode Status(const std::string& targetPath, const std::string& patchPath, bool verbose, std::ostream& out)
{
    const TLineList patch = LoadPatchList(patchPath);
    const TPatchStatus status = CheckPatchStatus(targetPath, patch, patchPath);
    out << Word(status.State()) << '\n';
    if (verbose)
        status.ForEachLine([&](const TLineStatus& line) { PrintRow(line, out); });
    return CodeOf(status.State());
}

TExitCode Create(const std::string& originalPath, const std::string& modifiedPath, const TCreateOptions& options,
                 std::ostream& out)
{
    if (options.output.empty()) {
        CreatePatch(originalPath, modifiedPath, options.header, options.lineBytes,
                    [&](std::string_view text) { out.write(text.data(), static_cast<std::streamsize>(text.size())); });
        return TExitCode::Success;
    }
    // Without --force, or with nothing to replace, a file that turns up meanwhile is kept.
    const bool replace = options.force && FileIdOf(options.output).has_value();
    TReplacement patch(options.output, replace ? TReplaceMode::Replace : TReplaceMode::CreateNew);
    CreatePatch(originalPath, modifiedPath, options.header, options.lineBytes,
                [&](std::string_view text) { patch.Write(text); }, options.output);
    patch.Commit();
    return TExitCode::Success;
}

} // namespace

TExitCode RunCommand(const TCommandLine& commandLine, std::ostream& out)
{
    const std::vector<std::string>& files = commandLine.files;
    switch (commandLine.kind) {
    case TCommandKind::Help: out << HelpText(); return TExitCode::Success;
    case TCommandKind::Version: out << VersionText(); return TExitCode::Success;
    case TCommandKind::Info: return Info(files.at(0), out);
    case TCommandKind::Apply: return Apply(files.at(0), files.at(1), out);
    case TCommandKind::RollBack: return RollBack(files.at(0), files.at(1), out);
    case TCommandKind::Status: return Status(files.at(0), files.at(1), commandLine.verbose, out);
    case TCommandKind::Create: return Create(files.at(0), files.at(1), commandLine.create, out);
    }
    return TExitCode::Error;
}

} // namespace korvel::cli
