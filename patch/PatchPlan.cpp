#include "PatchPlan.h"

#include "Errors.h"
#include "FastPaths.h"
#include "PatchLine.h"
#include "PatchText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

// A plan keeps its lines in line order: each holds its offset, its size and where its bytes
// start in the one buffer that all lines share (TPlannedLine). Reading and writing the target
// walk the lines in file order instead, so that the target is passed over once:
//  1. SortedByOffset copies the lines that have bytes inside the file in file order, once
//     for all walks of the plan (TPatchPlan::InFileOrder); where lines overlap,
//     OwnedStretches cuts them into the parts each line writes last (TPatchPlan::OwnedParts),
//     which are what a write puts in the target and what the status check judges;
//  2. ClusterFrom gathers the lines closer to each other than a gap into a cluster;
//  3. CutIntoStretches cuts each cluster into stretches of at most kStretchSize bytes, each
//     read or written with one call; a line longer than a stretch is carried over into the
//     next stretch. A read of lines that overlap (each line's bytes, for backups) carries
//     over every line that reaches into a stretch instead (CutIntoStretchesOverlapping).

namespace korvel {

namespace {

// Each pass moves the target through a buffer this large, so memory stays flat however
// large the target is.
constexpr std::uint64_t kStretchSize = 4u << 20;
// Writes never cover a whole page that no line touches: that page would go to disk for nothing.
constexpr std::uint64_t kWriteGap = 4096;
// Reads may take in a gap this wide; one larger read costs less than two calls.
constexpr std::uint64_t kReadGap = 64u << 10;
// Below this many lines a comparison sort is quick enough and needs no second array.
constexpr std::size_t kRadixSortFrom = 4096;

TLineRange WithoutClosingEmptyLines(const TLineList& list, TLineRange range)
{
    if (!range.Empty())
        range.end -= list.EmptyLinesAtEnd(range.first, range.end);
    return range;
}

std::string OffsetText(const TLineList& list, std::size_t lineIndex)
{
    std::string_view offsetPart, bytesPart;
    patch_line::Split(list[lineIndex], offsetPart, bytesPart);
    return QuotedPatchText(patch_line::WithoutSpaces(offsetPart));
}

// Sorts lines by their offsets; equal offsets keep their order (the sort is stable), so the
// later of two lines at one offset stays later. A radix sort moves whole lines, as a
// comparison sort of a million random lines takes several times as long, and the lines come
// out in one piece, ready to be walked in order.
void SortByOffset(TPlannedLines& lines, std::uint64_t fileSize)
{
    const auto byOffset = [](const TPlannedLine& a, const TPlannedLine& b) { return a.offset < b.offset; };
    if (!fast_path::kRadixSort || lines.size() < kRadixSortFrom) {
        std::stable_sort(lines.begin(), lines.end(), byOffset);
        return;
    }
    // Every sorted offset is below fileSize: its high digits are all zero. Digits of up to
    // 14 bits keep the counts of one pass in the cache; the fewest passes win.
    const std::uint64_t largest = std::min<std::uint64_t>(fileSize - 1, 0xFFFFFFFFu);
    const int bits = std::bit_width(std::max<std::uint64_t>(largest, 1));
    const int passes = (bits + 13) / 14;
    const int digitBits = (bits + passes - 1) / passes;
    const std::uint32_t digitMask = (std::uint32_t{1} << digitBits) - 1;
    std::vector<std::vector<std::size_t>> counts(passes, std::vector<std::size_t>(digitMask + 1));
    for (const TPlannedLine& line : lines)
        for (int pass = 0; pass < passes; ++pass)
            ++counts[pass][(line.offset >> (pass * digitBits)) & digitMask];
    const std::size_t count = lines.size();
    const TLargeArray<TPlannedLine> spare(count);
    TPlannedLine* from = lines.data();
    TPlannedLine* to = spare.get();
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t next = 0;
        for (std::size_t& slot : counts[pass])
            next += std::exchange(slot, next);
        const int shift = pass * digitBits;
        for (std::size_t i = 0; i < count; ++i)
            to[counts[pass][(from[i].offset >> shift) & digitMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != lines.data())
        std::copy(from, from + count, lines.data());
}

// The lines that have bytes inside the file, sorted by offset; equal offsets keep line order.
TPlannedLines SortedByOffset(const TPlannedLines& lines, std::uint64_t fileSize)
{
    TPlannedLines order;
    order.reserve(lines.size());
    bool sorted = true;
    for (const TPlannedLine& line : lines) {
        if (line.size == 0 || line.offset >= fileSize)
            continue;
        sorted = sorted && (order.empty() || order.back().offset <= line.offset);
        order.push_back(line);
    }
    if (!sorted)
        SortByOffset(order, fileSize);
    return order;
}

// True when some byte is written by more than one of the lines, which are in file order.
bool Overlapping(const TPlannedLines& order) noexcept
{
    std::uint64_t reach = 0;
    for (const TPlannedLine& line : order) {
        if (line.offset < reach)
            return true;
        reach = std::max(reach, line.End());
    }
    return false;
}

// Lines [first, end) in file order whose gaps are all narrower than a gap, and the bytes
// [from, to) of the file they cover.
struct TCluster {
    std::size_t first;
    std::size_t end;
    std::uint64_t from;
    std::uint64_t to;
};

TCluster ClusterFrom(const TPlannedLines& order, std::size_t first, std::uint64_t fileSize,
                     std::uint64_t gap)
{
    const std::uint64_t start = order[first].offset;
    TCluster cluster{first, first, start, start};
    for (; cluster.end < order.size(); ++cluster.end) {
        const TPlannedLine& line = order[cluster.end];
        if (cluster.end > first && line.offset >= cluster.to + gap)
            break;
        cluster.to = std::max(cluster.to, std::min(line.End(), fileSize));
    }
    return cluster;
}

// A stretch [start, end) of the target and the lines that reach into it: positions [first,
// last) in file order, or, where lines overlap, the positions listed.
struct TStretch {
    std::uint64_t start;
    std::uint64_t end;
    std::size_t first;
    std::size_t last;
    const std::vector<std::uint32_t>* listed;

    template <class Visit>
    void ForEachLine(Visit&& visit) const
    {
        if (listed != nullptr) {
            for (std::uint32_t k : *listed)
                visit(k);
        } else {
            for (std::size_t k = first; k < last; ++k)
                visit(k);
        }
    }
    std::size_t LineCount() const noexcept { return listed != nullptr ? listed->size() : last - first; }
    std::size_t OnlyLine() const noexcept { return listed != nullptr ? (*listed)[0] : first; }
};

// Cuts a cluster of lines that do not overlap into stretches of at most kStretchSize bytes
// and visits each that a line reaches into. The lines of a stretch are then a run in file
// order, and only the last line before a stretch can reach into it, carried over.
template <class Visit>
void CutIntoStretches(const TPlannedLines& order, const TCluster& cluster, Visit& visit)
{
    std::size_t next = cluster.first;
    for (std::uint64_t start = cluster.from; start < cluster.to; start += kStretchSize) {
        const std::uint64_t end = std::min(cluster.to, start + kStretchSize);
        const std::size_t first = next > cluster.first && order[next - 1].End() > start ? next - 1 : next;
        while (next < cluster.end && order[next].offset < end)
            ++next;
        if (first < next)
            visit(TStretch{start, end, first, next, nullptr});
    }
}

// The lines of one stretch, and of the stretch before, where lines overlap; kept from one
// cluster to the next, so many small clusters allocate nothing.
struct TStretchLines {
    std::vector<std::uint32_t> current;
    std::vector<std::uint32_t> previous;

    // Starts the stretch at start with the lines of the previous one that reach into it.
    void CarryOver(const TPlannedLines& order, std::uint64_t start)
    {
        current.swap(previous);
        current.clear();
        for (std::uint32_t k : previous)
            if (order[k].End() > start)
                current.push_back(k);
    }
};

// The same for lines that overlap: any line before a stretch may reach into it, so each
// stretch lists its lines.
template <class Visit>
void CutIntoStretchesOverlapping(const TPlannedLines& order, const TCluster& cluster,
                                 TStretchLines& lines, Visit& visit)
{
    lines.current.clear();
    std::size_t next = cluster.first;
    for (std::uint64_t start = cluster.from; start < cluster.to; start += kStretchSize) {
        const std::uint64_t end = std::min(cluster.to, start + kStretchSize);
        lines.CarryOver(order, start);
        for (; next < cluster.end && order[next].offset < end; ++next)
            lines.current.push_back(static_cast<std::uint32_t>(next));
        if (!lines.current.empty())
            visit(TStretch{start, end, 0, 0, &lines.current});
    }
}

// Walks the target once, in file order, through stretches that cover every byte of the lines
// of order (in file order) inside a target of targetSize bytes. Lines closer than gap share a
// stretch; no stretch exceeds kStretchSize.
template <class Visit>
void ForEachStretch(const TPlannedLines& order, std::uint64_t targetSize, std::uint64_t gap, Visit&& visit)
{
    const bool overlapping = Overlapping(order);
    TStretchLines lines;
    for (std::size_t first = 0; first < order.size();) {
        const TCluster cluster = ClusterFrom(order, first, targetSize, gap);
        if (overlapping)
            CutIntoStretchesOverlapping(order, cluster, lines, visit);
        else
            CutIntoStretches(order, cluster, visit);
        first = cluster.end;
    }
}

// The stretches of the target each line writes last, in file order: the line that comes last
// in line order among those over a byte owns it. The lines are swept in file order with those
// still open on a heap, the latest on top; a part keeps its line's place in the plan's data.
TPlannedLines OwnedStretches(const TPlannedLines& order, std::uint64_t targetSize)
{
    struct TOpen {
        std::uint32_t dataStart;  // rises with the line's place in line order
        std::uint32_t offset;
        std::uint32_t end;
    };
    const auto earlier = [](const TOpen& a, const TOpen& b) { return a.dataStart < b.dataStart; };
    TPlannedLines parts;
    std::vector<TOpen> open;
    std::size_t next = 0;
    std::uint64_t at = 0;
    // The line of the last part: a part is one line's, so the judgement knows whose it is.
    std::uint32_t lastOwner = 0;
    while (next < order.size() || !open.empty()) {
        if (open.empty())
            at = order[next].offset;
        for (; next < order.size() && order[next].offset <= at; ++next) {
            const TPlannedLine& line = order[next];
            open.push_back({line.dataStart, line.offset, static_cast<std::uint32_t>(std::min(line.End(), targetSize))});
            std::push_heap(open.begin(), open.end(), earlier);
        }
        // Lines that ended are dropped once they come to the top; below it they own nothing.
        while (!open.empty() && open.front().end <= at) {
            std::pop_heap(open.begin(), open.end(), earlier);
            open.pop_back();
        }
        if (open.empty())
            continue;
        const TOpen& owner = open.front();
        std::uint64_t to = owner.end;
        if (next < order.size())
            to = std::min<std::uint64_t>(to, order[next].offset);
        const auto dataStart = static_cast<std::uint32_t>(owner.dataStart + (at - owner.offset));
        if (!parts.empty() && lastOwner == owner.dataStart && parts.back().End() == at)
            parts.back().size += static_cast<std::uint32_t>(to - at);
        else
            parts.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(to - at), dataStart});
        lastOwner = owner.dataStart;
        at = to;
    }
    return parts;
}

// Calls copy(stretchAt, dataAt, length) for the part of each line of the stretch that lies
// inside it: length bytes at stretchAt in the stretch and at dataAt in the plan's data.
template <class Copy>
void ForEachPart(const TPlannedLines& order, const TStretch& stretch, Copy&& copy)
{
    stretch.ForEachLine([&](std::size_t k) {
        const TPlannedLine& line = order[k];
        const std::uint64_t from = std::max<std::uint64_t>(line.offset, stretch.start);
        const std::uint64_t to = std::min(line.End(), stretch.end);
        copy(static_cast<std::size_t>(from - stretch.start), line.dataStart + (from - line.offset),
             static_cast<std::size_t>(to - from));
    });
}

// Copies a line's part: mostly a few bytes, where a call of memcpy costs more than the copy.
inline void CopyPart(std::uint8_t* to, const std::uint8_t* from, std::size_t size) noexcept
{
    if (size <= 8) {
        for (std::size_t i = 0; i < size; ++i)
            to[i] = from[i];
    } else {
        std::memcpy(to, from, size);
    }
}

// The same, telling whether the copy changed a byte of to.
inline bool CopyPartChanging(std::uint8_t* to, const std::uint8_t* from, std::size_t size) noexcept
{
    bool changes;
    if (size <= 8) {
        std::uint8_t differs = 0;
        for (std::size_t i = 0; i < size; ++i)
            differs |= to[i] ^ from[i];
        changes = differs != 0;
    } else {
        changes = std::memcmp(to, from, size) != 0;
    }
    CopyPart(to, from, size);
    return changes;
}

// The line that covers the stretch whole when it is the stretch's only line: its bytes then
// go straight between the file and the plan, through no buffer. Null otherwise.
const TPlannedLine* OneLineCovering(const TPlannedLines& order, const TStretch& stretch) noexcept
{
    if (stretch.LineCount() != 1)
        return nullptr;
    const TPlannedLine& line = order[stretch.OnlyLine()];
    return line.offset <= stretch.start && line.End() >= stretch.end ? &line : nullptr;
}

void ReadLines(const TPlannedLines& order, std::uint64_t targetSize, const TFile& target, std::uint8_t* out);

} // namespace

TLineRange CodeSection(const TLineList& list)
{
    const int code = FindLine(list, kCodeMarker);
    const int undo = FindLine(list, kUndoMarker);
    if (code <= 0)
        return {};
    const auto first = static_cast<std::size_t>(code) + 1;
    const std::size_t end = undo == -1 ? list.Count() : static_cast<std::size_t>(std::max(undo, 0));
    if (end <= first)
        return {};
    return WithoutClosingEmptyLines(list, {first, end});
}

TLineRange UndoSection(const TLineList& list)
{
    const int undo = FindLine(list, kUndoMarker);
    if (undo <= 0)
        return {};
    return WithoutClosingEmptyLines(list, {static_cast<std::size_t>(undo) + 1, list.Count()});
}

namespace {

bool ReadsAsPatchLine(std::string_view line)
{
    std::string_view offsetPart, bytesPart;
    if (!patch_line::Split(line, offsetPart, bytesPart))
        return false;
    const std::string offset = patch_line::WithoutSpaces(offsetPart);
    return !offset.empty() && offset.size() <= 8 &&
           offset.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

TSectionRun RunOver(const TLineList& list, TLineRange section)
{
    TSectionRun run{section, std::nullopt, false, std::nullopt};
    std::size_t index = section.first;
    list.ForEachLine(section.first, section.end, [&](std::string_view line) {
        std::string_view offsetPart, bytesPart;
        if (!patch_line::Split(line, offsetPart, bytesPart)) {
            run.stop = index;
            run.stopIsEmpty = line.empty();
            return false;
        }
        ++index;
        return true;
    });
    if (!run.stop)
        return run;
    index = *run.stop + 1;
    list.ForEachLine(index, section.end, [&](std::string_view line) {
        if (ReadsAsPatchLine(line)) {
            run.unreached = index;
            return false;
        }
        ++index;
        return true;
    });
    return run;
}

} // namespace

TSectionRun CodeRun(const TLineList& list)
{
    return RunOver(list, CodeSection(list));
}

TSectionRun UndoRun(const TLineList& list)
{
    return RunOver(list, UndoSection(list));
}

std::optional<EPatchError> UnreachedLineWarning(const TSectionRun& run)
{
    if (!run.unreached)
        return std::nullopt;
    EPatchError warning(Fill(run.stopIsEmpty ? Tr("This line reads as a patch line, but the run over its section ends "
                                                  "before it, at line %s (an empty line), so no operation reads it")
                                             : Tr("This line reads as a patch line, but the run over its section ends "
                                                  "before it, at line %s (a line without \":\"), so no operation "
                                                  "reads it"),
                             {std::to_string(*run.stop + 1)}));
    warning.AtLine(*run.unreached + 1);
    return warning;
}

TPatchPlan::TPatchPlan(const TLineList& list, TLineRange range, std::uint64_t targetSize, TPastEnd pastEnd)
    : firstLine_(range.first), targetSize_(targetSize)
{
    if (range.Empty())
        return;
    // A line's bytes take at most half its text, rounded up.
    const std::uint64_t mostBytes = list.TextBytes(range.first, range.end) / 2 + (range.end - range.first);
    if (mostBytes > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    data_ = TLargeArray<std::uint8_t>(mostBytes);
    lines_.reserve(range.end - range.first);

    std::size_t index = range.first;
    const auto planLine = [&](std::string_view line) {
        std::string_view offsetPart, bytesPart;
        if (!patch_line::Split(line, offsetPart, bytesPart)) {
            runComplete_ = false;
            return false;
        }
        // The bytes are decoded before the offset is converted: a line with both wrong
        // reports its bytes.
        const std::size_t size = patch_line::Decode(bytesPart, data_.get() + dataSize_);
        const std::int32_t offset = patch_line::OffsetOf(offsetPart);
        if (offset < 0)
            throw EOffsetError(
                Fill(Tr("Offset %s is out of range: the largest offset a patch line can name is 7FFFFFFF"),
                     {OffsetText(list, index)}));
        if (size > 0 && static_cast<std::uint64_t>(offset) + size > targetSize) {
            if (pastEnd == TPastEnd::ReadError)
                throw EReadError(Fill(Tr("the line at offset %s writes %s, up to %s, past the end of the target file, "
                                         "which is %s bytes long (%s)"),
                                      {OffsetText(list, index), Counted(size, "%s byte", "%s bytes"),
                                       OffsetHex(std::uint64_t(offset) + size), std::to_string(targetSize),
                                       OffsetHex(targetSize)}));
            if (pastEnd == TPastEnd::OffsetError)
                throw EOffsetError(Fill(Tr("The bytes of the line at offset %s reach past the end of the target file"),
                                        {OffsetText(list, index)}));
        }
        lines_.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size),
                          static_cast<std::uint32_t>(dataSize_)});
        dataSize_ += size;
        ++index;
        return true;
    };
    list.ForEachLine(range.first, range.end, [&](std::string_view line) {
        try {
            return planLine(line);
        } catch (EPatchError& e) {
            e.AtLine(index + 1);
            throw;
        }
    });
}

TSectionPlan::TSectionPlan(const TLineList& list, TLineRange range, std::uint64_t targetSize, TPastEnd pastEnd,
                           std::size_t chunkLines)
    : list_(list), range_(range), targetSize_(targetSize), pastEnd_(pastEnd)
{
    // One pass in line order checks every line and finds where each chunk's bytes start; the
    // last chunk planned is kept, which is the only one where one is all there is.
    for (std::size_t first = range.first; first < range.end; first += chunkLines) {
        current_.reset();
        const std::size_t end = range.end - first > chunkLines ? first + chunkLines : range.end;
        TPatchPlan& plan = current_.emplace(list, TLineRange{first, end}, targetSize, pastEnd);
        if (plan.Count() > 0) {
            chunks_.push_back({first - range.first, plan.Count(), dataSize_});
            currentChunk_ = chunks_.size() - 1;
            count_ += plan.Count();
            dataSize_ += plan.DataSize();
        }
        if (!plan.RunComplete()) {
            runComplete_ = false;
            break;
        }
    }
    if (chunks_.empty())
        current_.reset();
}

TPatchPlan TSectionPlan::Plan(std::size_t k) const
{
    const std::size_t first = range_.first + chunks_[k].firstLine;
    return TPatchPlan(list_, TLineRange{first, first + chunks_[k].count}, targetSize_, pastEnd_);
}

const TPatchPlan& TSectionPlan::Chunk(std::size_t k) const
{
    if (!current_ || currentChunk_ != k) {
        current_.reset();
        current_.emplace(Plan(k));
        currentChunk_ = k;
    }
    return *current_;
}

bool TPatchPlan::LinesOverlap() const
{
    return &OwnedParts() != &InFileOrder();
}

std::size_t TPatchPlan::LineOfData(std::uint32_t at) const noexcept
{
    // The last line whose bytes start at or before at. A line without bytes shares the start
    // of the next line's, so it is never the last such line unless at lies past them all.
    const auto after = std::upper_bound(lines_.begin(), lines_.end(), at,
                                        [](std::uint32_t a, const TPlannedLine& line) { return a < line.dataStart; });
    return static_cast<std::size_t>(after - lines_.begin()) - 1;
}

namespace {

std::size_t& ChunkLinesSet() noexcept
{
    static std::size_t lines = 0;
    return lines;
}

} // namespace

void SetChunkLines(std::size_t lines) noexcept
{
    ChunkLinesSet() = lines;
}

std::size_t ChunkLinesFor(const TLineList& list)
{
    if (const std::size_t set = ChunkLinesSet())
        return set;
    constexpr std::size_t kMostChunks = 32;
    return std::max<std::size_t>(std::size_t{1} << 20, (list.Count() + kMostChunks - 1) / kMostChunks);
}

const TPlannedLines& TPatchPlan::InFileOrder() const
{
    if (!inFileOrder_)
        inFileOrder_ = std::make_shared<const TPlannedLines>(SortedByOffset(lines_, targetSize_));
    return *inFileOrder_;
}

const TPlannedLines& TPatchPlan::OwnedParts() const
{
    if (!ownedParts_) {
        const TPlannedLines& order = InFileOrder();
        ownedParts_ = Overlapping(order) ? std::make_shared<const TPlannedLines>(OwnedStretches(order, targetSize_))
                                         : inFileOrder_;
    }
    return *ownedParts_;
}

void TPatchPlan::ShareOrderOf(const TPatchPlan& other) const
{
    if (other.lines_.size() != lines_.size() || other.targetSize_ != targetSize_)
        return;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].offset != other.lines_[i].offset || lines_[i].size != other.lines_[i].size)
            return;
    other.OwnedParts();
    inFileOrder_ = other.inFileOrder_;
    ownedParts_ = other.ownedParts_;
}

void ReadPlannedBytes(const TPatchPlan& plan, const TFile& target, std::uint8_t* out)
{
    // Every line's bytes, also those a later line writes over.
    ReadLines(plan.InFileOrder(), plan.TargetSize(), target, out);
}

namespace {

// The target's bytes under lines in file order, each to out at its dataStart.
void ReadLines(const TPlannedLines& order, std::uint64_t targetSize, const TFile& target, std::uint8_t* out)
{
    TLargeArray<std::uint8_t> buffer;
    ForEachStretch(order, targetSize, kReadGap, [&](const TStretch& stretch) {
        const std::size_t length = stretch.end - stretch.start;
        if (const TPlannedLine* line = OneLineCovering(order, stretch)) {
            target.ReadAt(stretch.start, out + line->dataStart + (stretch.start - line->offset), length);
            return;
        }
        if (buffer.get() == nullptr)
            buffer = TLargeArray<std::uint8_t>(kStretchSize);
        target.ReadAt(stretch.start, buffer.get(), length);
        ForEachPart(order, stretch, [&](std::size_t stretchAt, std::uint64_t dataAt, std::size_t size) {
            CopyPart(out + dataAt, buffer.get() + stretchAt, size);
        });
    });
}

} // namespace

TPlannedBytes ReadPlannedBytes(const std::vector<const TPatchPlan*>& plans, const TFile& target,
                               std::vector<std::uint64_t>& starts)
{
    // All lines in file order, each pointing at its plan's place in the bytes of all.
    TPlannedLines order;
    starts.clear();
    std::uint64_t total = 0, targetSize = 0;
    for (const TPatchPlan* plan : plans) {
        starts.push_back(total);
        for (const TPlannedLine& line : plan->InFileOrder())
            order.push_back({line.offset, line.size, static_cast<std::uint32_t>(line.dataStart + total)});
        total += plan->DataSize();
        targetSize = plan->TargetSize();
    }
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::bad_alloc();
    SortByOffset(order, targetSize);
    TPlannedBytes found(total);
    ReadLines(order, targetSize, target, found.data());
    return found;
}

TPlannedBytes ReadPlannedBytes(const TPatchPlan& plan, const TFile& target)
{
    TPlannedBytes found(plan.DataSize());
    ReadPlannedBytes(plan, target, found.data());
    return found;
}

bool BackupPatchBytes(const TSectionPlan& section, const TLineList& list, const TFile& target, TLineList& undoList,
                      TPlannedBytes& original)
{
    // The undo lines are written straight into one text, CR LF after each, as they are stored.
    // An undo line is at most 3 bytes longer than its patch line without the line break: its
    // offset loses any spaces, its 2 * size digits are at most one more than the patch line's
    // (an odd count), and CR LF follows. Room only touched where written costs no more than
    // the text itself.
    const std::size_t first = section.FirstLine();
    const std::size_t mostText = list.TextBytes(first, first + section.Count()) + 3 * section.Count();
    TLargeText text = TLargeText::WithRoom(mostText);
    char* out = text.data();
    bool changes = false;
    original.resize(section.DataSize());
    for (std::size_t k = 0; k < section.ChunkCount(); ++k) {
        const TPatchPlan& plan = section.Chunk(k);
        std::uint8_t* const chunkBytes = original.data() + section.ChunkDataStart(k);
        ReadPlannedBytes(plan, target, chunkBytes);
        // The bytes read are laid out like the plan's, so a part a line owns sits at the same place in both.
        if (!changes)
            for (const TPlannedLine& part : plan.OwnedParts())
                if (std::memcmp(chunkBytes + part.dataStart, plan.DataAt(part.dataStart), part.size) != 0) {
                    changes = true;
                    break;
                }
        std::size_t i = 0;
        list.ForEachLine(plan.LineIndex(0), plan.LineIndex(0) + plan.Count(), [&](std::string_view line) {
            std::string_view offsetPart, bytesPart;
            patch_line::Split(line, offsetPart, bytesPart);
            for (char c : offsetPart)
                if (c != ' ')
                    *out++ = c;
            *out++ = ':';
            out = WriteHex(out, chunkBytes + plan[i].dataStart, plan[i].size);
            *out++ = '\r';
            *out++ = '\n';
            ++i;
            return true;
        });
    }
    text.SetSize(static_cast<std::size_t>(out - text.data()));
    undoList = TLineList::FromLargeText(std::move(text));
    return changes;
}

std::vector<TOverlap> FindOverlaps(const std::vector<const TSectionPlan*>& sections)
{
    if (sections.size() < 2)
        return {};
    // Every line's bytes inside the target, swept in file order: a stretch that starts where
    // another patch's reach is still ahead shares its first byte with that patch.
    struct TSpan {
        std::uint64_t from;
        std::uint64_t to;
        std::size_t patch;
    };
    std::vector<TSpan> spans;
    for (std::size_t p = 0; p < sections.size(); ++p) {
        const TSectionPlan& section = *sections[p];
        for (std::size_t k = 0; k < section.ChunkCount(); ++k) {
            const TPatchPlan& chunk = section.Chunk(k);
            for (const TPlannedLine& line : chunk.InFileOrder())
                spans.push_back({line.offset, std::min(line.End(), chunk.TargetSize()), p});
        }
    }
    std::sort(spans.begin(), spans.end(), [](const TSpan& a, const TSpan& b) { return a.from < b.from; });
    const std::size_t count = sections.size();
    std::vector<std::uint64_t> reach(count, 0);
    std::vector<bool> found(count * count, false);
    std::vector<TOverlap> overlaps;
    for (const TSpan& span : spans) {
        for (std::size_t q = 0; q < count; ++q) {
            const std::size_t first = std::min(q, span.patch), second = std::max(q, span.patch);
            if (q != span.patch && reach[q] > span.from && !found[first * count + second]) {
                found[first * count + second] = true;
                overlaps.push_back({first, second, span.from});
            }
        }
        reach[span.patch] = std::max(reach[span.patch], span.to);
    }
    std::sort(overlaps.begin(), overlaps.end(), [](const TOverlap& a, const TOverlap& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    return overlaps;
}

bool TWritten::Holds(std::size_t chunk, std::uint64_t stretch) const noexcept
{
    return std::any_of(stretches_.begin(), stretches_.end(),
                       [&](const TStretchStart& s) { return s.chunk == chunk && s.start == stretch; });
}

namespace {

// Writes the plan's lines (their bytes from data, laid out like the plan's), stretch by
// stretch: every stretch, noting each in record where given, or only those put.
void WriteStretches(const TPatchPlan& plan, const std::uint8_t* data, TFile& target, std::size_t chunk,
                    TWritten* record, const TWritten* only)
{
    // Where lines overlap, only the bytes each writes last.
    const TPlannedLines& order = plan.OwnedParts();
    TLargeArray<std::uint8_t> buffer;
    ForEachStretch(order, plan.TargetSize(), kWriteGap, [&](const TStretch& stretch) {
        if (only != nullptr && !only->Holds(chunk, stretch.start))
            return;
        // Another program that ignores the lock may cut the target short; a write past its new
        // end would grow it again with a hole of zeros before the line.
        if (target.Size() < plan.TargetSize())
            throw ETargetShrunkError(FullPath(target.Path()));
        const std::size_t length = stretch.end - stretch.start;
        const std::uint8_t* from;
        if (const TPlannedLine* line = OneLineCovering(order, stretch)) {
            from = data + line->dataStart + (stretch.start - line->offset);
        } else {
            if (buffer.get() == nullptr)
                buffer = TLargeArray<std::uint8_t>(kStretchSize);
            target.ReadAt(stretch.start, buffer.get(), length);
            bool changes = false;
            ForEachPart(order, stretch, [&](std::size_t stretchAt, std::uint64_t dataAt, std::size_t size) {
                changes |= CopyPartChanging(buffer.get() + stretchAt, data + dataAt, size);
            });
            // A stretch that holds its bytes already is left alone: a patch applied again, or
            // the part of one that is in, then costs the disk no write, and a flash medium no wear.
            if (!changes)
                return;
            from = buffer.get();
        }
        // Noted once a byte of it may have reached the file: a write that failed before storing
        // any leaves nothing to put back.
        try {
            target.WriteAt(stretch.start, from, length);
        } catch (const EInOutError& e) {
            if (record != nullptr && e.Written() > 0)
                record->Begin(chunk, stretch.start);
            throw;
        }
        if (record != nullptr)
            record->Begin(chunk, stretch.start);
    });
}

} // namespace

void WritePatchBytes(const TSectionPlan& section, TFile& target, TWritten* written)
{
    for (std::size_t k = 0; k < section.ChunkCount(); ++k) {
        const TPatchPlan& plan = section.Chunk(k);
        WriteStretches(plan, plan.DataAt(0), target, k, written, nullptr);
    }
}

void PutBackPatchBytes(const TSectionPlan& section, const std::uint8_t* bytes, const TWritten& written,
                       TFile& target)
{
    // The last chunk first: where chunks overlap, its bytes were written last.
    for (std::size_t k = section.ChunkCount(); k-- > 0;)
        WriteStretches(section.Chunk(k), bytes + section.ChunkDataStart(k), target, k, nullptr, &written);
}

} // namespace korvel
