#include "PatchPlan.h"

#include "Errors.h"
#include "PatchLine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

// A plan keeps its lines in line order: each holds its offset, its size and where its bytes
// start in the one buffer that all lines share (TPlannedLine). Reading and writing the target
// walk the lines in file order instead, so that the target is passed over once:
//  1. TFileOrder sorts the lines that have bytes inside the file by offset;
//  2. ClusterFrom gathers the lines closer to each other than a gap into a cluster;
//  3. CutIntoStretches cuts each cluster into stretches of at most kStretchSize bytes, each
//     read or written with one call; a line longer than a stretch is carried over into the
//     next stretch.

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
    while (!range.Empty() && list[range.end - 1].empty())
        --range.end;
    return range;
}

std::string OffsetText(const TLineList& list, std::size_t lineIndex)
{
    std::string_view offsetPart, bytesPart;
    patch_line::Split(list[lineIndex], offsetPart, bytesPart);
    return QuotedPatchText(patch_line::WithoutSpaces(offsetPart));
}

// Sorts keys made in line order (offset above, line index below) by their offsets, equal
// offsets kept in line order: the order of sorting the whole keys. A radix sort, as a
// comparison sort of a million random keys takes several times as long.
void SortByOffset(std::vector<std::uint64_t>& keys, std::uint64_t fileSize)
{
    if (keys.size() < kRadixSortFrom) {
        std::sort(keys.begin(), keys.end());
        return;
    }
    // Every sorted offset is a 32-bit number below fileSize: its high digits are all zero.
    // Digits of up to 14 bits keep the counts of one pass in the cache; the fewest passes win.
    const std::uint64_t largest = std::min<std::uint64_t>(fileSize - 1, 0xFFFFFFFFu);
    const int bits = std::bit_width(std::max<std::uint64_t>(largest, 1));
    const int passes = (bits + 13) / 14;
    const int digitBits = (bits + passes - 1) / passes;
    const std::size_t digits = std::size_t{1} << digitBits;
    std::vector<std::vector<std::size_t>> counts(passes, std::vector<std::size_t>(digits));
    for (std::uint64_t key : keys)
        for (int pass = 0; pass < passes; ++pass)
            ++counts[pass][(key >> (32 + pass * digitBits)) & (digits - 1)];
    std::vector<std::uint64_t> other(keys.size());
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t next = 0;
        for (std::size_t& count : counts[pass])
            next += std::exchange(count, next);
        const int shift = 32 + pass * digitBits;
        for (std::uint64_t key : keys)
            other[counts[pass][(key >> shift) & (digits - 1)]++] = key;
        keys.swap(other);
    }
}

// The planned lines that have bytes inside the file, in file order.
class TFileOrder {
public:
    TFileOrder(const TPatchPlan& plan, std::uint64_t fileSize) : plan_(plan)
    {
        keys_.reserve(plan.Count());
        bool sorted = true;
        for (std::size_t i = 0; i < plan.Count(); ++i) {
            const TPlannedLine& line = plan[i];
            if (line.size == 0 || line.offset >= fileSize)
                continue;
            const std::uint64_t key = (std::uint64_t{line.offset} << 32) | i;
            sorted = sorted && (keys_.empty() || keys_.back() < key);
            keys_.push_back(key);
        }
        if (!sorted)
            SortByOffset(keys_, fileSize);
    }

    std::size_t Count() const noexcept { return keys_.size(); }
    // The plan's index of the k-th line in file order.
    std::uint32_t Index(std::size_t k) const noexcept { return static_cast<std::uint32_t>(keys_[k] & 0xFFFFFFFFu); }
    const TPlannedLine& Line(std::size_t k) const noexcept { return plan_[Index(k)]; }

    // True when some byte is written by more than one line.
    bool Overlapping() const noexcept
    {
        std::uint64_t reach = 0;
        for (std::size_t k = 0; k < Count(); ++k) {
            if (Line(k).offset < reach)
                return true;
            reach = std::max(reach, Line(k).End());
        }
        return false;
    }

private:
    const TPatchPlan& plan_;
    // Offset above, plan index below: sorting the keys sorts by offset and keeps line order
    // among equal offsets.
    std::vector<std::uint64_t> keys_;
};

// Lines [first, end) in file order whose gaps are all narrower than a gap, and the bytes
// [from, to) of the file they cover.
struct TCluster {
    std::size_t first;
    std::size_t end;
    std::uint64_t from;
    std::uint64_t to;
};

TCluster ClusterFrom(const TFileOrder& order, std::size_t first, std::uint64_t fileSize, std::uint64_t gap)
{
    const std::uint64_t start = order.Line(first).offset;
    TCluster cluster{first, first, start, start};
    for (; cluster.end < order.Count(); ++cluster.end) {
        const TPlannedLine& line = order.Line(cluster.end);
        if (cluster.end > first && line.offset >= cluster.to + gap)
            break;
        cluster.to = std::max(cluster.to, std::min(line.End(), fileSize));
    }
    return cluster;
}

// A stretch [start, end) of the target and the planned lines that reach into it.
struct TStretch {
    std::uint64_t start;
    std::uint64_t end;
    const std::vector<std::uint32_t>& lines;
};

// The plan indexes of the lines of one stretch, and of the stretch before; kept from one
// cluster to the next, so many small clusters allocate nothing.
struct TStretchLines {
    std::vector<std::uint32_t> current;
    std::vector<std::uint32_t> previous;

    // Starts the stretch at start with the lines of the previous one that reach into it.
    void CarryOver(const TPatchPlan& plan, std::uint64_t start)
    {
        current.swap(previous);
        current.clear();
        for (std::uint32_t index : previous)
            if (plan[index].End() > start)
                current.push_back(index);
    }
};

// Cuts a cluster into stretches of at most kStretchSize bytes and visits each that a line
// reaches into. A line longer than a stretch is carried over into the stretches after it.
// With lineOrder, each stretch lists its lines in line order, so the later of two lines
// that overlap can win.
template <class Visit>
void CutIntoStretches(const TPatchPlan& plan, const TFileOrder& order, const TCluster& cluster, bool lineOrder,
                      TStretchLines& lines, Visit& visit)
{
    lines.current.clear();
    std::size_t next = cluster.first;
    for (std::uint64_t start = cluster.from; start < cluster.to; start += kStretchSize) {
        const std::uint64_t end = std::min(cluster.to, start + kStretchSize);
        lines.CarryOver(plan, start);
        for (; next < cluster.end && order.Line(next).offset < end; ++next)
            lines.current.push_back(order.Index(next));
        if (lines.current.empty())
            continue;
        if (lineOrder)
            std::sort(lines.current.begin(), lines.current.end());
        visit(TStretch{start, end, lines.current});
    }
}

// Walks the target once, in file order, through stretches that cover every planned byte
// below fileSize. Lines closer than gap share a stretch; no stretch exceeds kStretchSize.
template <class Visit>
void ForEachStretch(const TPatchPlan& plan, std::uint64_t fileSize, std::uint64_t gap, Visit&& visit)
{
    const TFileOrder order(plan, fileSize);
    const bool overlapping = order.Overlapping();
    TStretchLines lines;
    for (std::size_t first = 0; first < order.Count();) {
        const TCluster cluster = ClusterFrom(order, first, fileSize, gap);
        CutIntoStretches(plan, order, cluster, overlapping, lines, visit);
        first = cluster.end;
    }
}

// Calls copy(stretchAt, lineIndex, lineAt, length) for the part of each line of the stretch
// that lies inside it: length bytes at stretchAt in the stretch and at lineAt in the line.
template <class Copy>
void ForEachPart(const TPatchPlan& plan, const TStretch& stretch, Copy&& copy)
{
    for (std::uint32_t index : stretch.lines) {
        const TPlannedLine& line = plan[index];
        const std::uint64_t from = std::max<std::uint64_t>(line.offset, stretch.start);
        const std::uint64_t to = std::min(line.End(), stretch.end);
        copy(static_cast<std::size_t>(from - stretch.start), index, static_cast<std::size_t>(from - line.offset),
             static_cast<std::size_t>(to - from));
    }
}

// True when the stretch holds one line and it covers the stretch whole: its bytes then go
// straight between the file and the plan, through no buffer.
bool OneLineCovers(const TPatchPlan& plan, const TStretch& stretch) noexcept
{
    if (stretch.lines.size() != 1)
        return false;
    const TPlannedLine& line = plan[stretch.lines[0]];
    return line.offset <= stretch.start && line.End() >= stretch.end;
}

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

TPatchPlan::TPatchPlan(const TLineList& list, TLineRange range, std::uint64_t targetSize, TPastEnd pastEnd)
    : firstLine_(range.first), targetSize_(targetSize)
{
    if (range.Empty())
        return;
    // A line's bytes take at most half its text, rounded up.
    const std::uint64_t mostBytes = list.TextBytes(range.first, range.end) / 2 + (range.end - range.first);
    data_.reset(new std::uint8_t[mostBytes]);
    lines_.reserve(range.end - range.first);

    std::size_t index = range.first;
    list.ForEachLine(range.first, range.end, [&](std::string_view line) {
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
            throw EOffsetError("Offset " + OffsetText(list, index) +
                               " is out of range: the largest offset a patch line can name is 7FFFFFFF");
        if (size > 0 && static_cast<std::uint64_t>(offset) + size > targetSize) {
            if (pastEnd == TPastEnd::ReadError)
                throw EReadError();
            if (pastEnd == TPastEnd::OffsetError)
                throw EOffsetError("The bytes of the line at offset " + OffsetText(list, index) +
                                   " reach past the end of the target file");
        }
        lines_.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), dataSize_});
        dataSize_ += size;
        ++index;
        return true;
    });
}

std::vector<std::uint8_t> ReadPlannedBytes(const TPatchPlan& plan, const TFile& target)
{
    std::vector<std::uint8_t> found(plan.DataSize());
    std::unique_ptr<std::uint8_t[]> buffer;
    ForEachStretch(plan, plan.TargetSize(), kReadGap, [&](const TStretch& stretch) {
        const std::size_t length = stretch.end - stretch.start;
        if (OneLineCovers(plan, stretch)) {
            const TPlannedLine& line = plan[stretch.lines[0]];
            target.ReadAt(stretch.start, found.data() + line.dataStart + (stretch.start - line.offset), length);
            return;
        }
        if (!buffer)
            buffer = std::make_unique<std::uint8_t[]>(kStretchSize);
        target.ReadAt(stretch.start, buffer.get(), length);
        ForEachPart(plan, stretch, [&](std::size_t stretchAt, std::uint32_t index, std::size_t lineAt, std::size_t size) {
            std::memcpy(found.data() + plan[index].dataStart + lineAt, buffer.get() + stretchAt, size);
        });
    });
    return found;
}

void BackupPatchBytes(const TPatchPlan& plan, const TLineList& list, const TFile& target, TLineList& undoList)
{
    const std::vector<std::uint8_t> original = ReadPlannedBytes(plan, target);

    // The undo lines are written straight into one text, CR LF after each, as they are stored.
    std::string text(list.TextBytes(plan.LineIndex(0), plan.LineIndex(0) + plan.Count()) +
                         2 * plan.DataSize() + 3 * plan.Count(),
                     '\0');
    char* out = text.data();
    std::size_t i = 0;
    list.ForEachLine(plan.LineIndex(0), plan.LineIndex(0) + plan.Count(), [&](std::string_view line) {
        std::string_view offsetPart, bytesPart;
        patch_line::Split(line, offsetPart, bytesPart);
        for (char c : offsetPart)
            if (c != ' ')
                *out++ = c;
        *out++ = ':';
        out = WriteHex(out, original.data() + plan[i].dataStart, plan[i].size);
        *out++ = '\r';
        *out++ = '\n';
        ++i;
        return true;
    });
    text.resize(static_cast<std::size_t>(out - text.data()));
    undoList = TLineList::FromText(std::move(text));
}

void WritePatchBytes(const TPatchPlan& plan, TFile& target)
{
    std::unique_ptr<std::uint8_t[]> buffer;
    ForEachStretch(plan, plan.TargetSize(), kWriteGap, [&](const TStretch& stretch) {
        // Another program that ignores the lock may cut the target short; a write past its new
        // end would grow it again with a hole of zeros before the line.
        if (target.Size() < plan.TargetSize())
            throw ETargetShrunkError(FullPath(target.Path()));
        const std::size_t length = stretch.end - stretch.start;
        if (OneLineCovers(plan, stretch)) {
            const TPlannedLine& line = plan[stretch.lines[0]];
            target.WriteAt(stretch.start, plan.Data(stretch.lines[0]) + (stretch.start - line.offset), length);
            return;
        }
        if (!buffer)
            buffer = std::make_unique<std::uint8_t[]>(kStretchSize);
        target.ReadAt(stretch.start, buffer.get(), length);
        ForEachPart(plan, stretch, [&](std::size_t stretchAt, std::uint32_t index, std::size_t lineAt, std::size_t size) {
            std::memcpy(buffer.get() + stretchAt, plan.Data(index) + lineAt, size);
        });
        target.WriteAt(stretch.start, buffer.get(), length);
    });
}

} // namespace korvel
