#include "PatchPlan.h"

#include "Errors.h"
#include "PatchLine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <utility>

namespace korvel {

namespace {

// Each pass moves the target through a buffer this large, so memory stays flat however
// large the target is.
constexpr std::uint64_t kWindowSize = 4u << 20;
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
    constexpr int kDigitBits = 11;
    constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
    // Every sorted offset is a 32-bit number below fileSize: its high digits are all zero.
    const std::uint64_t largest = std::min<std::uint64_t>(fileSize - 1, 0xFFFFFFFFu);
    const int passes = (std::bit_width(std::max<std::uint64_t>(largest, 1)) + kDigitBits - 1) / kDigitBits;
    std::vector<std::array<std::size_t, kDigits>> counts(passes);
    for (std::uint64_t key : keys)
        for (int pass = 0; pass < passes; ++pass)
            ++counts[pass][(key >> (32 + pass * kDigitBits)) & (kDigits - 1)];
    std::vector<std::uint64_t> other(keys.size());
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t next = 0;
        for (std::size_t& count : counts[pass])
            next += std::exchange(count, next);
        const int shift = 32 + pass * kDigitBits;
        for (std::uint64_t key : keys)
            other[counts[pass][(key >> shift) & (kDigits - 1)]++] = key;
        keys.swap(other);
    }
}

// A stretch of the target and the planned lines that reach into it, in line order.
struct TWindow {
    std::uint64_t start;
    std::uint64_t end;
    const std::vector<std::uint32_t>& lines;
};

// Walks the target once, in file order, through windows that cover every planned byte below
// fileSize. Lines closer than gap share a window; no window exceeds kWindowSize.
template <class Visit>
void ForEachWindow(const TPatchPlan& plan, std::uint64_t fileSize, std::uint64_t gap, Visit&& visit)
{
    // Sort keys: offset above, line index below, so equal offsets keep line order.
    std::vector<std::uint64_t> keys;
    keys.reserve(plan.Count());
    bool sorted = true;
    for (std::size_t i = 0; i < plan.Count(); ++i) {
        const TPlannedLine& line = plan[i];
        if (line.size == 0 || line.offset >= fileSize)
            continue;
        const std::uint64_t key = (std::uint64_t{line.offset} << 32) | i;
        sorted = sorted && (keys.empty() || keys.back() < key);
        keys.push_back(key);
    }
    if (!sorted)
        SortByOffset(keys, fileSize);

    bool overlapping = false;
    std::uint64_t reach = 0;
    for (std::uint64_t key : keys) {
        const TPlannedLine& line = plan[key & 0xFFFFFFFFu];
        overlapping = overlapping || line.offset < reach;
        reach = std::max(reach, line.End());
    }

    std::vector<std::uint32_t> members;
    std::vector<std::uint32_t> carried;
    std::size_t next = 0;
    while (next < keys.size()) {
        // One cluster: lines whose gaps are all narrower than gap.
        const std::size_t first = next;
        const std::uint64_t clusterStart = plan[keys[first] & 0xFFFFFFFFu].offset;
        std::uint64_t clusterEnd = clusterStart;
        while (next < keys.size()) {
            const TPlannedLine& line = plan[keys[next] & 0xFFFFFFFFu];
            if (next > first && line.offset >= clusterEnd + gap)
                break;
            clusterEnd = std::max(clusterEnd, std::min(line.End(), fileSize));
            ++next;
        }
        carried.clear();
        std::size_t cursor = first;
        for (std::uint64_t start = clusterStart; start < clusterEnd; start += kWindowSize) {
            const std::uint64_t end = std::min(clusterEnd, start + kWindowSize);
            members.clear();
            for (std::uint32_t index : carried)
                if (plan[index].End() > start)
                    members.push_back(index);
            while (cursor < next && plan[keys[cursor] & 0xFFFFFFFFu].offset < end)
                members.push_back(static_cast<std::uint32_t>(keys[cursor++] & 0xFFFFFFFFu));
            carried = members;
            if (members.empty())
                continue;
            if (overlapping)
                std::sort(members.begin(), members.end());
            visit(TWindow{start, end, members});
        }
    }
}

// The part of a line inside a window: [from, to) in file positions.
struct TClip {
    std::uint64_t from;
    std::uint64_t to;
};

TClip Clip(const TPlannedLine& line, const TWindow& window) noexcept
{
    return {std::max<std::uint64_t>(line.offset, window.start), std::min(line.End(), window.end)};
}

bool CoversWindow(const TPlannedLine& line, const TWindow& window) noexcept
{
    return line.offset <= window.start && line.End() >= window.end;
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

TPatchPlan::TPatchPlan(const TLineList& list, TLineRange range, std::uint64_t targetSize, TRangeCheck check)
    : firstLine_(range.first), targetSize_(targetSize)
{
    std::uint64_t dataBytes = 0;
    std::size_t lineCount = 0;
    for (std::size_t i = range.first; i < range.end; ++i) {
        std::string_view offsetPart, bytesPart;
        if (!patch_line::Split(list[i], offsetPart, bytesPart))
            break;
        dataBytes += patch_line::ByteCount(bytesPart);
        ++lineCount;
    }
    lines_.reserve(lineCount);
    data_.resize(dataBytes);

    std::uint64_t dataStart = 0;
    for (std::size_t i = range.first; i < range.end; ++i) {
        std::string_view offsetPart, bytesPart;
        if (!patch_line::Split(list[i], offsetPart, bytesPart)) {
            runComplete_ = false;
            break;
        }
        // The bytes are decoded before the offset is converted: a line with both wrong
        // reports its bytes.
        const std::size_t size = patch_line::ByteCount(bytesPart);
        patch_line::Decode(bytesPart, data_.data() + dataStart);
        const std::int32_t offset = patch_line::OffsetOf(offsetPart);
        if (offset < 0)
            throw EOffsetError("Offset " + OffsetText(list, i) +
                               " is out of range: the largest offset a patch line can name is 7FFFFFFF");
        if (size > 0 && static_cast<std::uint64_t>(offset) + size > targetSize) {
            if (check == TRangeCheck::StreamRead)
                throw EReadError();
            if (check == TRangeCheck::Rewrite)
                throw EOffsetError("The bytes of the line at offset " + OffsetText(list, i) +
                                   " reach past the end of the target file");
        }
        lines_.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size), dataStart});
        dataStart += size;
    }
}

std::vector<std::uint8_t> ReadPlannedBytes(const TPatchPlan& plan, const TFile& target)
{
    std::vector<std::uint8_t> found(plan.DataSize());
    std::unique_ptr<std::uint8_t[]> buffer;
    ForEachWindow(plan, plan.TargetSize(), kReadGap, [&](const TWindow& window) {
        const std::size_t length = window.end - window.start;
        if (window.lines.size() == 1 && CoversWindow(plan[window.lines[0]], window)) {
            const TPlannedLine& line = plan[window.lines[0]];
            target.ReadAt(window.start, found.data() + line.dataStart + (window.start - line.offset), length);
            return;
        }
        if (!buffer)
            buffer = std::make_unique<std::uint8_t[]>(kWindowSize);
        target.ReadAt(window.start, buffer.get(), length);
        for (std::uint32_t index : window.lines) {
            const TPlannedLine& line = plan[index];
            const TClip clip = Clip(line, window);
            std::memcpy(found.data() + line.dataStart + (clip.from - line.offset),
                        buffer.get() + (clip.from - window.start), clip.to - clip.from);
        }
    });
    return found;
}

void BackupPatchBytes(const TPatchPlan& plan, const TLineList& list, const TFile& target, TLineList& undoList)
{
    const std::vector<std::uint8_t> original = ReadPlannedBytes(plan, target);

    std::size_t textBytes = 0;
    for (std::size_t i = 0; i < plan.Count(); ++i)
        textBytes += list[plan.LineIndex(i)].size() + 1 + 2 * std::size_t{plan[i].size};
    undoList.Reserve(textBytes, plan.Count());

    // One line buffer for all lines: a million undo lines make no million strings.
    std::string line;
    for (std::size_t i = 0; i < plan.Count(); ++i) {
        std::string_view offsetPart, bytesPart;
        patch_line::Split(list[plan.LineIndex(i)], offsetPart, bytesPart);
        line.clear();
        for (char c : offsetPart)
            if (c != ' ')
                line += c;
        line += ':';
        AppendHex(line, original.data() + plan[i].dataStart, plan[i].size);
        undoList.Add(line);
    }
}

void WritePatchBytes(const TPatchPlan& plan, TFile& target)
{
    std::unique_ptr<std::uint8_t[]> buffer;
    ForEachWindow(plan, plan.TargetSize(), kWriteGap, [&](const TWindow& window) {
        // Another program that ignores the lock may cut the target short; a write past its new
        // end would grow it again with a hole of zeros before the line.
        if (target.Size() < plan.TargetSize())
            throw ETargetShrunkError(FullPath(target.Path()));
        const std::size_t length = window.end - window.start;
        if (window.lines.size() == 1 && CoversWindow(plan[window.lines[0]], window)) {
            const TPlannedLine& line = plan[window.lines[0]];
            target.WriteAt(window.start, plan.Data(window.lines[0]) + (window.start - line.offset), length);
            return;
        }
        if (!buffer)
            buffer = std::make_unique<std::uint8_t[]>(kWindowSize);
        target.ReadAt(window.start, buffer.get(), length);
        for (std::uint32_t index : window.lines) {
            const TPlannedLine& line = plan[index];
            const TClip clip = Clip(line, window);
            std::memcpy(buffer.get() + (clip.from - window.start), plan.Data(index) + (clip.from - line.offset),
                        clip.to - clip.from);
        }
        target.WriteAt(window.start, buffer.get(), length);
    });
}

} // namespace korvel
