#include "PatchStatus.h"

#include "Errors.h"
#include "PatchLine.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace korvel {

// Sorted stretches [from, to) of the target, none touching another: the bytes that the
// chunks judged so far (the later ones, in line order) write. A byte there is owned by a line
// of one of them, so an earlier chunk's line does not own it.
class TCoverage {
public:
    struct TSpan {
        std::uint32_t from;
        std::uint32_t to;
    };

    bool Empty() const noexcept { return spans_.empty(); }

    // Calls visit(from, to) with the parts of [from, to) that no stretch covers. Calls come
    // in file order, so a cursor walks the stretches once.
    template <class Visit>
    void Uncovered(std::uint64_t from, std::uint64_t to, Visit&& visit)
    {
        while (cursor_ < spans_.size() && spans_[cursor_].to <= from)
            ++cursor_;
        for (std::size_t k = cursor_; k < spans_.size() && spans_[k].from < to && from < to; ++k) {
            if (spans_[k].from > from)
                visit(from, std::uint64_t{spans_[k].from});
            from = std::max<std::uint64_t>(from, spans_[k].to);
        }
        if (from < to)
            visit(from, to);
    }

    // Adds the bytes a plan writes inside its target.
    void Add(const TPatchPlan& plan)
    {
        std::vector<TSpan> added;
        for (const TPlannedLine& line : plan.InFileOrder()) {
            const auto to = static_cast<std::uint32_t>(std::min(line.End(), plan.TargetSize()));
            if (!added.empty() && line.offset <= added.back().to)
                added.back().to = std::max(added.back().to, to);
            else
                added.push_back({line.offset, to});
        }
        std::vector<TSpan> merged;
        merged.reserve(spans_.size() + added.size());
        std::merge(spans_.begin(), spans_.end(), added.begin(), added.end(), std::back_inserter(merged),
                   [](const TSpan& a, const TSpan& b) { return a.from < b.from; });
        spans_.clear();
        for (const TSpan& span : merged) {
            if (!spans_.empty() && span.from <= spans_.back().to)
                spans_.back().to = std::max(spans_.back().to, span.to);
            else
                spans_.push_back(span);
        }
        cursor_ = 0;
    }

    void Restart() noexcept { cursor_ = 0; }

private:
    std::vector<TSpan> spans_;
    std::size_t cursor_ = 0;
};

namespace {

// What a line's owned bytes showed, as bits.
enum TFinding : std::uint8_t {
    kOwnsBytes = 1,
    kSomeNotNew = 2,
    kSomeNotOld = 4,
    kSomeNeither = 8,
};
// Whether size bytes are alike: most lines hold a few bytes, where a call of memcmp costs
// more than the comparison.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) noexcept
{
    if (size > 8)
        return std::memcmp(a, b, size) == 0;
    std::uint8_t differ = 0;
    for (std::size_t i = 0; i < size; ++i)
        differ |= a[i] ^ b[i];
    return differ == 0;
}

// The bit of a line's byte that says its undo line pairs with it; the state is below.
constexpr std::uint8_t kPaired = 0x80;

} // namespace

void RefuseSameFile(const TFile& target, const std::string& patchPath)
{
    if (FileIdOf(patchPath) == target.Id())
        throw ESameFileError(FullPath(target.Path()), FullPath(patchPath));
}

TPatchStatus::TPatchStatus(const TLineList& patchList, const TFile& target, TPurpose purpose)
    : TPatchStatus(patchList, target, purpose,
                   TSectionPlan(patchList, CodeSection(patchList), target.Size(),
                                purpose == TPurpose::Reapplication ? TPastEnd::OffsetError : TPastEnd::Allowed,
                                ChunkLinesFor(patchList)),
                   nullptr)
{
}

TPatchStatus::TPatchStatus(const TLineList& patchList, const TFile& target, TSectionPlan code,
                           const std::uint8_t* found)
    : TPatchStatus(patchList, target, TPurpose::Status, std::move(code), found)
{
}

TPatchStatus::TPatchStatus(const TLineList& patchList, const TFile& target, TPurpose purpose, TSectionPlan code,
                           const std::uint8_t* readAlready)
    : purpose_(purpose), list_(patchList), code_(std::move(code))
{
    if (const TLineRange undoRange = UndoSection(patchList); !undoRange.Empty())
        undo_.emplace(patchList, undoRange, code_.TargetSize(),
                      purpose == TPurpose::RollBack ? TPastEnd::OffsetError : TPastEnd::Allowed,
                      ChunkLinesFor(patchList));
    lines_.assign(code_.Count(), 0);
    // Kept: the status shows them, and what a run writes over is what a failed run puts back.
    found_.resize(code_.DataSize());

    // From the last chunk to the first, so the bytes later lines write are known when a line
    // is judged.
    TCoverage later;
    for (std::size_t k = code_.ChunkCount(); k-- > 0;) {
        const TPatchPlan& code = code_.Chunk(k);
        std::uint8_t* const found = found_.data() + code_.ChunkDataStart(k);
        if (readAlready != nullptr && code_.ChunkCount() == 1)
            std::memcpy(found, readAlready, code.DataSize());
        else
            ReadPlannedBytes(code, target, found);
        Judge(k, found, later);
        if (k > 0)
            later.Add(code_.Chunk(k));
    }
    if (undo_ && undo_->Count() > code_.Count())
        firstStrayUndo_ = std::min(firstStrayUndo_, code_.Count());
    // The bytes a roll back writes are judged by the code lines that write them last. Where the
    // undo section was cut short, a code line without an undo line may be that line, and then
    // the byte is not judged against what its undo line puts back.
    if (purpose == TPurpose::RollBack && undo_ && undo_->Count() > 0 && undo_->Count() < code_.Count()) {
        const std::size_t first = code_.FirstLine() + undo_->Count();
        const TSectionPlan unpaired(patchList, TLineRange{first, code_.FirstLine() + code_.Count()}, code_.TargetSize(),
                                    TPastEnd::Allowed, ChunkLinesFor(patchList));
        if (const std::vector<TOverlap> shared = FindOverlaps({&*undo_, &unpaired}); !shared.empty())
            undoOverUnpaired_ = shared.front().offset;
    }

    const std::size_t undoCount = undo_ ? undo_->Count() : 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto state = static_cast<TLineState>(lines_[i] & ~kPaired);
        ++counts_[static_cast<std::size_t>(state)];
        if (i >= undoCount && state == TLineState::Applied && firstAppliedAlone_ == kNone)
            firstAppliedAlone_ = i;
    }
    const std::size_t partly = CountOf(TLineState::PartlyApplied), notApplied = CountOf(TLineState::NotApplied);
    state_ = CountOf(TLineState::Differs) > 0              ? TPatchState::Differs
             : partly == 0 && notApplied == 0               ? TPatchState::Applied
             : partly == 0 && CountOf(TLineState::Applied) == 0 ? TPatchState::NotApplied
                                                            : TPatchState::PartlyApplied;
}

void TPatchStatus::Note(std::size_t line, std::uint64_t offset, std::uint8_t found, std::uint8_t newByte,
                        std::uint8_t oldByte)
{
    if (!firstStrange_ || line < firstStrange_->line || (line == firstStrange_->line && offset < firstStrange_->offset))
        firstStrange_ = TStrangeByte{line, offset, found, newByte, oldByte};
}

void TPatchStatus::Judge(std::size_t chunk, const std::uint8_t* found, TCoverage& later)
{
    const TPatchPlan& code = code_.Chunk(chunk);
    const std::size_t first = code_.ChunkFirstLine(chunk);
    const TPatchPlan* undo = undo_ && chunk < undo_->ChunkCount() ? &undo_->Chunk(chunk) : nullptr;
    const std::size_t undoCount = undo != nullptr ? undo->Count() : 0;

    std::vector<std::uint8_t> findings(code.Count(), 0);
    for (std::size_t j = 0; j < code.Count(); ++j) {
        const bool paired = j < undoCount && (*undo)[j].offset == code[j].offset && (*undo)[j].size == code[j].size;
        if (paired)
            lines_[first + j] = kPaired;
        else if (code[j].size > 0)
            firstUnpaired_ = std::min(firstUnpaired_, first + j);
        if (j < undoCount && !paired)
            firstStrayUndo_ = std::min(firstStrayUndo_, first + j);
    }
    // A roll back writes the undo lines, laid out as the code lines where they pair.
    if (purpose_ == TPurpose::RollBack && undo != nullptr)
        undo->ShareOrderOf(code);

    // Compares the bytes [from, to) that line j owns with its new and old bytes.
    const auto judgePart = [&](std::size_t j, std::uint64_t from, std::uint64_t to) {
        const TPlannedLine& line = code[j];
        const std::uint64_t skip = from - line.offset;
        const auto size = static_cast<std::size_t>(to - from);
        const std::uint8_t* seen = found + line.dataStart + skip;
        const std::uint8_t* newBytes = code.Data(j) + skip;
        std::uint8_t& finding = findings[j];
        finding |= kOwnsBytes;
        const bool isNew = SameBytes(seen, newBytes, size);
        if (!isNew)
            finding |= kSomeNotNew;
        if ((lines_[first + j] & kPaired) == 0) {
            finding |= kSomeNotOld;
            return;
        }
        const std::uint8_t* oldBytes = undo->Data(j) + skip;
        if (SameBytes(seen, oldBytes, size))
            return;
        finding |= kSomeNotOld;
        if (isNew)
            return;
        for (std::size_t b = 0; b < size; ++b) {
            if (seen[b] != newBytes[b] && seen[b] != oldBytes[b]) {
                finding |= kSomeNeither;
                Note(first + j, from + b, seen[b], newBytes[b], oldBytes[b]);
                return;
            }
        }
    };

    // A line owns all its bytes inside the target where no line overlaps another, as in
    // nearly every patch; otherwise the last line over each byte owns it.
    if (later.Empty() && !code.LinesOverlap()) {
        for (std::size_t j = 0; j < code.Count(); ++j)
            if (code[j].size > 0 && code[j].offset < code.TargetSize())
                judgePart(j, code[j].offset, std::min(code[j].End(), code.TargetSize()));
    } else {
        later.Restart();
        for (const TPlannedLine& part : code.OwnedParts()) {
            const std::size_t j = code.LineOfData(part.dataStart);
            later.Uncovered(part.offset, part.End(), [&](std::uint64_t a, std::uint64_t b) { judgePart(j, a, b); });
        }
    }

    for (std::size_t j = 0; j < code.Count(); ++j) {
        const std::uint8_t seen = findings[j];
        const bool hasOld = (lines_[first + j] & kPaired) != 0;
        TLineState state;
        if (code[j].size > 0 && code[j].End() > code.TargetSize())
            state = TLineState::Differs;
        else if ((seen & kOwnsBytes) == 0 || (hasOld && (seen & (kSomeNotNew | kSomeNotOld)) == 0))
            state = TLineState::Unchanged;
        else if ((seen & kSomeNotNew) == 0)
            state = TLineState::Applied;
        else if (!hasOld || (seen & kSomeNotOld) == 0)
            state = TLineState::NotApplied;
        else if ((seen & kSomeNeither) == 0)
            state = TLineState::PartlyApplied;
        else
            state = TLineState::Differs;
        lines_[first + j] |= static_cast<std::uint8_t>(state);
    }
}

namespace {

// A line's offset and bytes, read again from its text.
std::uint32_t ReadLine(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    std::string_view offsetPart, bytesPart;
    patch_line::Split(text, offsetPart, bytesPart);
    bytes.resize(patch_line::ByteCount(bytesPart));
    bytes.resize(patch_line::Decode(bytesPart, bytes.data()));
    return static_cast<std::uint32_t>(patch_line::OffsetOf(offsetPart));
}

} // namespace

void TPatchStatus::ForEachLine(const std::function<void(const TLineStatus&)>& visit) const
{
    std::vector<std::uint8_t> newBytes, oldBytes;
    std::uint64_t dataStart = 0;
    std::size_t i = 0;
    list_.ForEachLine(code_.FirstLine(), code_.FirstLine() + code_.Count(), [&](std::string_view text) {
        TLineStatus status{};
        status.offset = ReadLine(text, newBytes);
        status.state = static_cast<TLineState>(lines_[i] & ~kPaired);
        status.newBytes = newBytes;
        status.hasOldBytes = (lines_[i] & kPaired) != 0;
        if (status.hasOldBytes) {
            ReadLine(list_[undo_->FirstLine() + i], oldBytes);
            status.oldBytes = oldBytes;
        }
        const std::uint64_t targetSize = code_.TargetSize();
        const std::uint64_t inFile =
            status.offset >= targetSize ? 0 : std::min<std::uint64_t>(newBytes.size(), targetSize - status.offset);
        status.found = {found_.data() + dataStart, static_cast<std::size_t>(inFile)};
        status.pastEnd = inFile < newBytes.size();
        visit(status);
        dataStart += newBytes.size();
        ++i;
        return true;
    });
}

namespace {

// error, marked as caused by the list line of that index.
EUndoDataError AtListLine(std::size_t index, EUndoDataError error)
{
    error.AtLine(index + 1);
    return error;
}

// A line's offset and byte count, read again from its text.
std::pair<std::uint32_t, std::size_t> ShapeOf(std::string_view text)
{
    std::string_view offsetPart, bytesPart;
    patch_line::Split(text, offsetPart, bytesPart);
    return {static_cast<std::uint32_t>(patch_line::OffsetOf(offsetPart)), patch_line::ByteCount(bytesPart)};
}

} // namespace

void TPatchStatus::RefuseUnsafeWrites(const std::string& targetPath, const std::string& patchPath) const
{
    const std::string patchFile = FullPath(patchPath);
    const std::size_t undoCount = undo_ ? undo_->Count() : 0;
    const auto codeLine = [&](std::size_t i) { return ShapeOf(list_[code_.FirstLine() + i]); };
    const auto undoLine = [&](std::size_t i) { return ShapeOf(list_[undo_->FirstLine() + i]); };
    const auto mismatched = [&](std::size_t i) {
        const auto [undoOffset, undoSize] = undoLine(i);
        const auto [codeOffset, codeSize] = codeLine(i);
        return AtListLine(undo_->FirstLine() + i, EUndoDataError(Fill(Tr("The undo line at offset %s (%s bytes) of the patch file \"%s\" does not match its code "
                                      "line at offset %s (%s bytes): the code section was changed after the patch was "
                                      "applied. Use the copy of the patch that was applied."),
                                   {OffsetHex(undoOffset), std::to_string(undoSize), patchFile, OffsetHex(codeOffset),
                                    std::to_string(codeSize)})));
    };
    if (purpose_ == TPurpose::Reapplication && firstUnpaired_ != kNone) {
        if (firstUnpaired_ < undoCount)
            throw mismatched(firstUnpaired_);
        throw AtListLine(code_.FirstLine() + firstUnpaired_, EUndoDataError(Fill(Tr("The undo section of the patch file \"%s\" holds no line for the code line at offset %s, so "
                                     "the bytes that line would replace would be stored nowhere: the section was cut "
                                     "short (by a run that stopped at a line it could not read, or by a copy made in "
                                     "part). Roll back, then delete the undo section (\"[Patch_Undo]\" and the lines "
                                     "after it) from the patch file and apply it again."),
                                  {patchFile, OffsetHex(codeLine(firstUnpaired_).first)})));
    }
    if (purpose_ == TPurpose::RollBack) {
        if (firstStrayUndo_ != kNone) {
            if (firstStrayUndo_ < code_.Count())
                throw mismatched(firstStrayUndo_);
            throw AtListLine(undo_->FirstLine() + firstStrayUndo_,
                             EUndoDataError(Fill(Tr("The undo line at offset %s of the patch file \"%s\" has no code "
                                                    "line: the code section was changed after the patch was applied. "
                                                    "Use the copy of the patch that was applied."),
                                                 {OffsetHex(undoLine(firstStrayUndo_).first), patchFile})));
        }
        if (undoOverUnpaired_)
            throw EUndoDataError(Fill(Tr("The undo section of the patch file \"%s\" was cut short: it holds no line "
                                         "for a code line that writes the byte at offset %s, which an undo line would "
                                         "put back without knowing whose it is now. Restore the firmware file from a "
                                         "copy made before the patch was applied."),
                                      {patchFile, OffsetHex(*undoOverUnpaired_)}));
        // A roll back that writes lines and runs to its end must not report success while a
        // line it cannot restore is in. (One that writes nothing, or stops early, says it failed.)
        if (undoCount > 0 && undo_->RunComplete() && firstAppliedAlone_ != kNone)
            throw AtListLine(code_.FirstLine() + firstAppliedAlone_, EUndoDataError(Fill(Tr("The code line at offset %s of the patch file \"%s\" is applied, but the undo section holds "
                                     "no line for it, so a roll back would leave it in: the section was cut short. "
                                     "Restore the firmware file from a copy made before the patch was applied."),
                                  {OffsetHex(codeLine(firstAppliedAlone_).first), patchFile})));
    }
    if (firstStrange_) {
        ETargetMismatchError error(FullPath(targetPath), FullPath(patchPath), firstStrange_->offset,
                                   firstStrange_->found, firstStrange_->newByte, firstStrange_->oldByte);
        error.AtLine(code_.FirstLine() + firstStrange_->line + 1);
        throw error;
    }
}

TPatchStatus CheckPatchStatus(const std::string& targetPath, const TLineList& patchList,
                              const std::string& patchPath, IFileSeam* seam)
{
    const TFile target(targetPath, TOpenMode::ReadShared, seam);
    RefuseSameFile(target, patchPath);
    TPatchStatus status(patchList, target, TPatchStatus::TPurpose::Status);
    if (status.Count() == 0)
        throw EPatchError(Tr("The patch has no code lines to compare with the target"));
    return status;
}

std::vector<TPatchStatus> CheckPatchStatuses(const TFile& target, const std::vector<const TLineList*>& patchLists,
                                             const std::vector<std::string>& patchPaths,
                                             const std::vector<std::string>& shownPaths)
{
    // Every patch planned first, in order, so the first bad one is the one named.
    std::vector<TSectionPlan> plans;
    plans.reserve(patchLists.size());
    for (std::size_t i = 0; i < patchLists.size(); ++i)
        WithinFile(shownPaths[i], [&] {
            RefuseSameFile(target, patchPaths[i]);
            const TLineList& list = *patchLists[i];
            plans.emplace_back(list, CodeSection(list), target.Size(), TPastEnd::Allowed, ChunkLinesFor(list));
            if (plans.back().Count() == 0)
                throw EPatchError(Tr("The patch has no code lines to compare with the target"));
        });
    // One pass over the target for every plan that is one chunk, as all but giant ones are.
    std::vector<const TPatchPlan*> whole;
    for (const TSectionPlan& plan : plans)
        if (plan.ChunkCount() == 1)
            whole.push_back(&plan.Chunk(0));
    std::vector<std::uint64_t> starts;
    const TPlannedBytes found = ReadPlannedBytes(whole, target, starts);

    std::vector<TPatchStatus> statuses;
    statuses.reserve(plans.size());
    for (std::size_t i = 0, k = 0; i < plans.size(); ++i) {
        const std::uint8_t* readAlready = plans[i].ChunkCount() == 1 ? found.data() + starts[k++] : nullptr;
        statuses.push_back(WithinFile(shownPaths[i], [&] {
            return TPatchStatus(*patchLists[i], target, std::move(plans[i]), readAlready);
        }));
    }
    return statuses;
}

} // namespace korvel
