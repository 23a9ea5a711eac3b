#pragma once

#include "FileAccess.h"
#include "PatchText.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {

// Lines [first, end) of a list.
struct TLineRange {
    std::size_t first = 0;
    std::size_t end = 0;
    bool Empty() const noexcept { return first >= end; }
};

// The patch lines of the code section and of the undo section, each without the empty lines
// that close it (the program itself writes one before the undo marker). Empty when the
// section does not exist or holds no line.
TLineRange CodeSection(const TLineList& list);
TLineRange UndoSection(const TLineList& list);

// What a line whose bytes reach past the target's end raises.
enum class TPastEnd {
    ReadError,    // EReadError: a first application reads the bytes it replaces, and fails there
    OffsetError,  // EOffsetError naming the line's offset: a write alone would grow the target
    Allowed,      // nothing: the caller looks at each line itself
};

// One parsed line of a run; its bytes lie in the plan's data at dataStart. Twelve bytes: a
// plan of a million lines is held twice (in line order and in file order), and every byte of
// fresh memory costs time. A plan's data stays below 4 GB, as a patch text does.
struct TPlannedLine {
    std::uint32_t offset;
    std::uint32_t size;
    std::uint32_t dataStart;

    std::uint64_t End() const noexcept { return std::uint64_t{offset} + size; }
};

using TPlannedLines = TLargeVector<TPlannedLine>;
// Bytes laid out like a plan's data.
using TPlannedBytes = TLargeVector<std::uint8_t>;

// A run of patch lines parsed, converted and checked against one target before any byte of
// it is written. The run ends at the first line that gives no record.
class TPatchPlan {
public:
    // Raises EConvertError, EOffsetError or EReadError for the first bad line, in line order.
    TPatchPlan(const TLineList& list, TLineRange range, std::uint64_t targetSize, TPastEnd pastEnd);

    std::size_t Count() const noexcept { return lines_.size(); }
    const TPlannedLine& operator[](std::size_t i) const noexcept { return lines_[i]; }
    const std::uint8_t* Data(std::size_t i) const noexcept { return data_.get() + lines_[i].dataStart; }
    const std::uint8_t* DataAt(std::uint64_t dataStart) const noexcept { return data_.get() + dataStart; }
    std::uint64_t DataSize() const noexcept { return dataSize_; }
    // The target's size the lines were checked against.
    std::uint64_t TargetSize() const noexcept { return targetSize_; }
    // The list line that planned line i came from.
    std::size_t LineIndex(std::size_t i) const noexcept { return firstLine_ + i; }
    // False when the run stopped at a line without ":".
    bool RunComplete() const noexcept { return runComplete_; }
    // The outcome an operation reports: at least one line, and every line of the range used.
    bool Succeeded() const noexcept { return !lines_.empty() && runComplete_; }

    // The lines that have bytes inside the target, by offset, equal offsets in line order. Made
    // by the first walk over the target and kept, as a first application walks it twice.
    const TPlannedLines& InFileOrder() const;

private:
    TPlannedLines lines_;
    mutable std::optional<TPlannedLines> inFileOrder_;
    // Sized for the most bytes the lines' text can stand for, and left uninitialised: only
    // what the lines decode into is ever touched.
    TLargeArray<std::uint8_t> data_;
    std::uint64_t dataSize_ = 0;
    std::size_t firstLine_ = 0;
    std::uint64_t targetSize_ = 0;
    bool runComplete_ = true;
};

// The target's bytes under every line of the plan, laid out like the plan's data. Ranges are
// cut at the end of the file; what lies beyond stays zero.
TPlannedBytes ReadPlannedBytes(const TPatchPlan& plan, const TFile& target);

// Reads the bytes every line of the plan is about to replace, all before any write, and makes
// undoList one undo line per planned line: the offset text as written and the bytes found.
void BackupPatchBytes(const TPatchPlan& plan, const TLineList& list, const TFile& target,
                      TLineList& undoList);

// Writes every planned line into the target; where lines overlap, the later line wins.
// Raises ETargetShrunkError, before the next write, once the target is shorter than planned.
void WritePatchBytes(const TPatchPlan& plan, TFile& target);

} // namespace korvel
