#include "PatchStatus.h"

#include "Errors.h"
#include "PatchOps.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <queue>
#include <utility>

namespace korvel {

namespace {

constexpr std::size_t kNoUndoLine = std::numeric_limits<std::size_t>::max();

std::vector<std::size_t> PairUndoLines(const TPatchPlan& code, const std::optional<TPatchPlan>& undo)
{
    std::vector<std::size_t> pairs(code.Count(), kNoUndoLine);
    if (!undo)
        return pairs;
    const std::size_t common = std::min(code.Count(), undo->Count());
    for (std::size_t i = 0; i < common; ++i)
        if ((*undo)[i].offset == code[i].offset && (*undo)[i].size == code[i].size)
            pairs[i] = i;
    return pairs;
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

bool SameBytes(const std::uint8_t* lineBytes, const std::uint8_t* foundBytes, const TPlannedLine& line,
               const TOwnedBytes& part) noexcept
{
    const std::uint64_t skip = part.from - line.offset;
    return std::memcmp(lineBytes + skip, foundBytes + skip, part.to - part.from) == 0;
}

// The state of each code line, from the bytes found under it.
std::vector<TLineState> JudgeLines(const TPatchPlan& code, const std::optional<TPatchPlan>& undo,
                                   const TPlannedBytes& found, const std::vector<std::size_t>& undoLine)
{
    // A line that owns no byte (it has none, or later lines overwrite them all) tells nothing.
    std::vector<bool> ownsBytes(code.Count(), false);
    std::vector<bool> matchesNew(code.Count(), true);
    std::vector<bool> matchesOld(code.Count(), true);
    for (const TOwnedBytes& part : OwnedBytes(code)) {
        const std::size_t i = part.line;
        const std::uint8_t* foundBytes = found.data() + code[i].dataStart;
        ownsBytes[i] = true;
        matchesNew[i] = matchesNew[i] && SameBytes(code.Data(i), foundBytes, code[i], part);
        if (undoLine[i] != kNoUndoLine)
            matchesOld[i] = matchesOld[i] && SameBytes(undo->Data(undoLine[i]), foundBytes, code[i], part);
    }

    std::vector<TLineState> states(code.Count());
    for (std::size_t i = 0; i < code.Count(); ++i) {
        const bool hasOld = undoLine[i] != kNoUndoLine;
        if (code[i].size > 0 && code[i].End() > code.TargetSize())
            states[i] = TLineState::Differs;
        else if (!ownsBytes[i] || (matchesNew[i] && hasOld && matchesOld[i]))
            states[i] = TLineState::Unchanged;
        else if (matchesNew[i])
            states[i] = TLineState::Applied;
        else if (!hasOld || matchesOld[i])
            states[i] = TLineState::NotApplied;
        else
            states[i] = TLineState::Differs;
    }
    return states;
}

TPatchState Summary(const std::vector<TLineState>& states)
{
    std::size_t applied = 0, notApplied = 0;
    for (TLineState state : states) {
        if (state == TLineState::Differs)
            return TPatchState::Differs;
        applied += state == TLineState::Applied;
        notApplied += state == TLineState::NotApplied;
    }
    if (notApplied == 0)
        return TPatchState::Applied;
    return applied == 0 ? TPatchState::NotApplied : TPatchState::PartlyApplied;
}

} // namespace

TPatchStatus::TPatchStatus(TPatchPlan code, std::optional<TPatchPlan> undo, TPlannedBytes found)
    : code_(std::move(code)),
      undo_(std::move(undo)),
      found_(std::move(found)),
      undoLine_(PairUndoLines(code_, undo_)),
      states_(JudgeLines(code_, undo_, found_, undoLine_)),
      state_(Summary(states_))
{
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
    status.hasOldBytes = undoLine_[i] != kNoUndoLine;
    if (status.hasOldBytes)
        status.oldBytes = {undo_->Data(undoLine_[i]), line.size};
    status.found = {found_.data() + line.dataStart, static_cast<std::size_t>(inFile)};
    status.pastEnd = inFile < line.size;
    return status;
}

TPatchStatus CheckPatchStatus(const std::string& targetPath, const TLineList& patchList,
                              const std::string& patchPath)
{
    const TFile target(targetPath, TOpenMode::ReadShared);
    RefuseSameFile(target, patchPath);
    const std::uint64_t targetSize = target.Size();
    TPatchPlan code(patchList, CodeSection(patchList), targetSize, TPastEnd::Allowed);
    if (code.Count() == 0)
        throw EPatchError("The patch has no code lines to compare with the target");
    std::optional<TPatchPlan> undo;
    if (const TLineRange undoRange = UndoSection(patchList); !undoRange.Empty())
        undo.emplace(patchList, undoRange, targetSize, TPastEnd::Allowed);

    TPlannedBytes found = ReadPlannedBytes(code, target);
    return TPatchStatus(std::move(code), std::move(undo), std::move(found));
}

} // namespace korvel
