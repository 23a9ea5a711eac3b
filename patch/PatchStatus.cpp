#include "PatchStatus.h"

#include "Errors.h"

#include <algorithm>
#include <cstring>
#include <queue>
#include <utility>

namespace korvel {

namespace {

std::vector<bool> PairUndoLines(const TPatchPlan& code, const std::optional<TPatchPlan>& undo)
{
    std::vector<bool> paired(code.Count(), false);
    if (!undo)
        return paired;
    const std::size_t common = std::min(code.Count(), undo->Count());
    for (std::size_t i = 0; i < common; ++i)
        paired[i] = (*undo)[i].offset == code[i].offset && (*undo)[i].size == code[i].size;
    return paired;
}

// A stretch of the target and the code line whose bytes end up there.
struct TOwnedBytes {
    std::uint64_t from;
    std::uint64_t to;
    std::size_t line;
};

// Every byte the plan writes, given to the last line that writes it: that line alone tells
// what the byte should be once applied, and its old bytes what it should be once rolled back.
std::vector<TOwnedBytes> OwnedBytes(const TPatchPlan& plan)
{
    struct TEdge {
        std::uint64_t at;
        std::size_t line;
        bool opens;
    };
    std::vector<TEdge> edges;
    edges.reserve(2 * plan.Count());
    for (std::size_t i = 0; i < plan.Count(); ++i) {
        if (plan[i].size == 0)
            continue;
        edges.push_back({plan[i].offset, i, true});
        edges.push_back({plan[i].End(), i, false});
    }
    std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.at < b.at; });

    std::vector<TOwnedBytes> owned;
    std::priority_queue<std::size_t> open;  // the latest line on top
    std::vector<bool> closed(plan.Count(), false);
    std::uint64_t previous = 0;
    for (std::size_t e = 0; e < edges.size();) {
        const std::uint64_t at = edges[e].at;
        while (!open.empty() && closed[open.top()])
            open.pop();
        if (!open.empty() && previous < at) {
            if (!owned.empty() && owned.back().line == open.top() && owned.back().to == previous)
                owned.back().to = at;
            else
                owned.push_back({previous, at, open.top()});
        }
        for (; e < edges.size() && edges[e].at == at; ++e) {
            if (edges[e].opens)
                open.push(edges[e].line);
            else
                closed[edges[e].line] = true;
        }
        previous = at;
    }
    return owned;
}

// What a line's owned bytes showed.
struct TFindings {
    bool ownsBytes = false;
    bool allNew = true;
    bool allOld = true;
    // Each byte new or old, where the line has old bytes.
    bool eachNewOrOld = true;
};

} // namespace

void RefuseSameFile(const TFile& target, const std::string& patchPath)
{
    if (FileIdOf(patchPath) == target.Id())
        throw ESameFileError(FullPath(target.Path()), FullPath(patchPath));
}

TPatchStatus::TPatchStatus(const TLineList& patchList, const TFile& target, TPurpose purpose)
    : purpose_(purpose),
      code_(patchList, CodeSection(patchList), target.Size(),
            purpose == TPurpose::Reapplication ? TPastEnd::OffsetError : TPastEnd::Allowed)
{
    if (const TLineRange undoRange = UndoSection(patchList); !undoRange.Empty())
        undo_.emplace(patchList, undoRange, code_.TargetSize(),
                      purpose == TPurpose::RollBack ? TPastEnd::OffsetError : TPastEnd::Allowed);
    found_ = ReadPlannedBytes(code_, target);
    paired_ = PairUndoLines(code_, undo_);

    std::vector<TFindings> findings(code_.Count());
    for (const TOwnedBytes& part : OwnedBytes(code_)) {
        const std::size_t i = part.line;
        TFindings& seen = findings[i];
        const std::uint64_t skip = part.from - code_[i].offset;
        const std::size_t size = static_cast<std::size_t>(part.to - part.from);
        const std::uint8_t* found = found_.data() + code_[i].dataStart + skip;
        const std::uint8_t* newBytes = code_.Data(i) + skip;
        seen.ownsBytes = true;
        const bool isNew = std::memcmp(found, newBytes, size) == 0;
        seen.allNew = seen.allNew && isNew;
        if (!paired_[i])
            continue;
        const std::uint8_t* oldBytes = undo_->Data(i) + skip;
        const bool isOld = std::memcmp(found, oldBytes, size) == 0;
        seen.allOld = seen.allOld && isOld;
        if (isNew || isOld)
            continue;
        for (std::size_t k = 0; k < size; ++k) {
            if (found[k] == newBytes[k] || found[k] == oldBytes[k])
                continue;
            seen.eachNewOrOld = false;
            // Parts come in file order, so a line's first strange byte comes first.
            if (!firstStrange_ || i < firstStrange_->line)
                firstStrange_ = TStrangeByte{i, part.from + k, found[k], newBytes[k], oldBytes[k]};
            break;
        }
    }

    states_.resize(code_.Count());
    std::size_t applied = 0, notApplied = 0, partly = 0, differs = 0;
    for (std::size_t i = 0; i < code_.Count(); ++i) {
        const TFindings& seen = findings[i];
        const bool hasOld = paired_[i];
        TLineState& state = states_[i];
        if (code_[i].size > 0 && code_[i].End() > code_.TargetSize())
            state = TLineState::Differs;
        else if (!seen.ownsBytes || (seen.allNew && hasOld && seen.allOld))
            state = TLineState::Unchanged;
        else if (seen.allNew)
            state = TLineState::Applied;
        else if (!hasOld || seen.allOld)
            state = TLineState::NotApplied;
        else if (seen.eachNewOrOld)
            state = TLineState::PartlyApplied;
        else
            state = TLineState::Differs;
        applied += state == TLineState::Applied;
        notApplied += state == TLineState::NotApplied;
        partly += state == TLineState::PartlyApplied;
        differs += state == TLineState::Differs;
    }
    state_ = differs > 0                       ? TPatchState::Differs
             : partly == 0 && notApplied == 0  ? TPatchState::Applied
             : partly == 0 && applied == 0     ? TPatchState::NotApplied
                                               : TPatchState::PartlyApplied;
}

std::size_t TPatchStatus::CountOf(TLineState state) const noexcept
{
    return static_cast<std::size_t>(std::count(states_.begin(), states_.end(), state));
}

TLineStatus TPatchStatus::Line(std::size_t i) const noexcept
{
    const TPlannedLine& line = code_[i];
    const std::uint64_t targetSize = code_.TargetSize();
    const std::uint64_t inFile =
        line.offset >= targetSize ? 0 : std::min<std::uint64_t>(line.size, targetSize - line.offset);
    TLineStatus status{};
    status.offset = line.offset;
    status.state = states_[i];
    status.newBytes = {code_.Data(i), line.size};
    status.hasOldBytes = paired_[i];
    if (status.hasOldBytes)
        status.oldBytes = {undo_->Data(i), line.size};
    status.found = {found_.data() + line.dataStart, static_cast<std::size_t>(inFile)};
    status.pastEnd = inFile < line.size;
    return status;
}

void TPatchStatus::ForEachLine(const std::function<void(const TLineStatus&)>& visit) const
{
    for (std::size_t i = 0; i < code_.Count(); ++i)
        visit(Line(i));
}

void TPatchStatus::RefuseUnsafeWrites(const std::string& targetPath, const std::string& patchPath) const
{
    const std::string patchFile = "the patch file \"" + FullPath(patchPath) + "\"";
    const std::size_t undoCount = undo_ ? undo_->Count() : 0;
    const auto mismatched = [&](std::size_t i) {
        return EUndoDataError("The undo line at offset " + OffsetHex((*undo_)[i].offset) + " (" +
                              std::to_string((*undo_)[i].size) + " bytes) of " + patchFile +
                              " does not match its code line at offset " + OffsetHex(code_[i].offset) + " (" +
                              std::to_string(code_[i].size) +
                              " bytes): the code section was changed after the patch was applied. Use the copy "
                              "of the patch that was applied.");
    };
    if (purpose_ == TPurpose::Reapplication) {
        for (std::size_t i = 0; i < code_.Count(); ++i) {
            if (code_[i].size == 0 || paired_[i])
                continue;
            if (i < undoCount)
                throw mismatched(i);
            throw EUndoDataError("The undo section of " + patchFile + " holds no line for the code line at offset " +
                                 OffsetHex(code_[i].offset) +
                                 ", so the bytes that line would replace would be stored nowhere: the section was "
                                 "cut short (by a run that stopped at a line it could not read, or by a copy made "
                                 "in part). Roll back, then delete the undo section (\"[Patch_Undo]\" and the lines "
                                 "after it) from the patch file and apply it again.");
        }
    } else if (purpose_ == TPurpose::RollBack) {
        for (std::size_t i = 0; i < undoCount; ++i) {
            if (i < code_.Count() && paired_[i])
                continue;
            if (i < code_.Count())
                throw mismatched(i);
            throw EUndoDataError("The undo line at offset " + OffsetHex((*undo_)[i].offset) + " of " + patchFile +
                                 " has no code line: the code section was changed after the patch was applied. "
                                 "Use the copy of the patch that was applied.");
        }
        // A roll back that writes lines and runs to its end must not report success while a
        // line it cannot restore is in. (One that writes nothing, or stops early, says it failed.)
        const bool wouldSucceed = undoCount > 0 && undo_->RunComplete();
        for (std::size_t i = undoCount; wouldSucceed && i < code_.Count(); ++i) {
            if (states_[i] != TLineState::Applied)
                continue;
            throw EUndoDataError("The code line at offset " + OffsetHex(code_[i].offset) + " of " + patchFile +
                                 " is applied, but the undo section holds no line for it, so a roll back would "
                                 "leave it in: the section was cut short. Restore the firmware file from a copy "
                                 "made before the patch was applied.");
        }
    }
    if (firstStrange_)
        throw ETargetMismatchError(FullPath(targetPath), FullPath(patchPath), firstStrange_->offset,
                                   firstStrange_->found, firstStrange_->newByte, firstStrange_->oldByte);
}

TPatchStatus CheckPatchStatus(const std::string& targetPath, const TLineList& patchList,
                              const std::string& patchPath)
{
    const TFile target(targetPath, TOpenMode::ReadShared);
    RefuseSameFile(target, patchPath);
    TPatchStatus status(patchList, target, TPatchStatus::TPurpose::Status);
    if (status.Count() == 0)
        throw EPatchError("The patch has no code lines to compare with the target");
    return status;
}

} // namespace korvel
