#pragma once

#include "Errors.h"
#include "FileAccess.h"
#include "LineList.h"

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

// How far a run over a section goes: every operation, the status check and the patch's header
// read a section so. The run takes the section's lines up to the first one without ":" (an
// empty line included), which ends it.
struct TSectionRun {
    // The section's lines, and the line that ended the run early: none when it took them all.
    TLineRange section;
    std::optional<std::size_t> stop;
    bool stopIsEmpty = false;
    // The first line past the stop that reads as a patch line ("offset:bytes" with a hexadecimal
    // offset): the run never reaches it, which its author surely did not mean.
    std::optional<std::size_t> unreached;

    std::size_t End() const noexcept { return stop.value_or(section.end); }
    std::size_t Count() const noexcept { return End() - section.first; }
};
TSectionRun CodeRun(const TLineList& list);
TSectionRun UndoRun(const TLineList& list);

// The warning for a run's unreached line: its line is set, its text says why no run reads it.
// None when the run has no such line.
std::optional<EPatchError> UnreachedLineWarning(const TSectionRun& run);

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
    // Takes other's order and owned parts where both plans lay out the same lines alike (every
    // line at the same offset, with as many bytes): the undo lines of a patch, as the code
    // lines, so a roll back sorts nothing a second time.
    void ShareOrderOf(const TPatchPlan& other) const;
    // The bytes inside the target that each line writes last (the line that comes last in
    // line order among those over a byte owns it), as parts in file order, none overlapping:
    // what a run leaves in the target, and what the status check and the guard judge. The
    // lines themselves where none overlaps.
    const TPlannedLines& OwnedParts() const;
    // True when some byte inside the target is written by more than one line.
    bool LinesOverlap() const;
    // The line that holds the byte at in the plan's data.
    std::size_t LineOfData(std::uint32_t at) const noexcept;

private:
    TPlannedLines lines_;
    mutable std::shared_ptr<const TPlannedLines> inFileOrder_;
    mutable std::shared_ptr<const TPlannedLines> ownedParts_;
    // Sized for the most bytes the lines' text can stand for, and left uninitialised: only
    // what the lines decode into is ever touched.
    TLargeArray<std::uint8_t> data_;
    std::uint64_t dataSize_ = 0;
    std::size_t firstLine_ = 0;
    std::uint64_t targetSize_ = 0;
    bool runComplete_ = true;
};

// The lines of a section (the code or the undo lines) planned in chunks of lines, so that a
// patch of any number of lines is planned in bounded memory. Every line is checked, in line
// order, when the section is made; the run ends at the first line that gives no record. A
// section that fits one chunk, as everyday patches do, keeps its one plan.
class TSectionPlan {
public:
    // chunkLines: lines a chunk holds; the code and undo lines of one patch use the same, so
    // chunk k of one pairs with chunk k of the other.
    TSectionPlan(const TLineList& list, TLineRange range, std::uint64_t targetSize, TPastEnd pastEnd,
                 std::size_t chunkLines);

    std::size_t ChunkCount() const noexcept { return chunks_.size(); }
    // Chunk k's plan: the one kept, or made anew (which lets go of the one before).
    const TPatchPlan& Chunk(std::size_t k) const;
    // Where chunk k's bytes start among the section's bytes, all chunks laid end to end.
    std::uint64_t ChunkDataStart(std::size_t k) const noexcept { return chunks_[k].dataStart; }
    // The lines chunk k holds, counted from the section's first line.
    std::size_t ChunkFirstLine(std::size_t k) const noexcept { return chunks_[k].firstLine; }

    // The lines of the run, their bytes, and whether the run went to the section's end.
    std::size_t Count() const noexcept { return count_; }
    std::uint64_t DataSize() const noexcept { return dataSize_; }
    bool RunComplete() const noexcept { return runComplete_; }
    // The outcome an operation reports: at least one line, and every line of the range used.
    bool Succeeded() const noexcept { return count_ > 0 && runComplete_; }
    std::uint64_t TargetSize() const noexcept { return targetSize_; }
    // The list line of the section's first line.
    std::size_t FirstLine() const noexcept { return range_.first; }

private:
    struct TChunk {
        std::size_t firstLine;
        std::size_t count;
        std::uint64_t dataStart;
    };
    TPatchPlan Plan(std::size_t k) const;

    TLineList list_;
    TLineRange range_;
    std::uint64_t targetSize_;
    TPastEnd pastEnd_;
    std::vector<TChunk> chunks_;
    std::size_t count_ = 0;
    std::uint64_t dataSize_ = 0;
    bool runComplete_ = true;
    // The chunk planned last, and which it is.
    mutable std::optional<TPatchPlan> current_;
    mutable std::size_t currentChunk_ = 0;
};

// Two sections (of one patch, or of two) that write a common byte: their places in the set (first < second)
// and the first byte both write.
struct TOverlap {
    std::size_t first;
    std::size_t second;
    std::uint64_t offset;
};

// The pairs of sections, each one patch's, all planned against one target, that write a common
// byte inside it; ordered by first, then second.
std::vector<TOverlap> FindOverlaps(const std::vector<const TSectionPlan*>& sections);

// The lines a chunk of a patch holds: a million lines fit one, so everyday and stress-sized
// patches are planned whole; larger ones come in at most 32 chunks, each a pass over the target.
std::size_t ChunkLinesFor(const TLineList& list);
// Test seam: chunks of this many lines instead, so a small patch takes the paths of a huge
// one; 0 gives back ChunkLinesFor's own.
void SetChunkLines(std::size_t lines) noexcept;

// The target's bytes under every line of the plan, laid out like the plan's data, written to
// out. Ranges are cut at the end of the file; what lies beyond is left as it was.
void ReadPlannedBytes(const TPatchPlan& plan, const TFile& target, std::uint8_t* out);
// The same for several plans against one target, read in one pass for all: plan i's bytes laid
// out like its data from starts[i] on. The lines of several patches lie spread over the same
// target, so a pass for each would read nearly all of it each time.
TPlannedBytes ReadPlannedBytes(const std::vector<const TPatchPlan*>& plans, const TFile& target,
                               std::vector<std::uint64_t>& starts);
TPlannedBytes ReadPlannedBytes(const TPatchPlan& plan, const TFile& target);

// Reads the bytes every line of the section is about to replace, all before any write, and
// makes undoList one undo line per planned line: the offset text as written and the bytes
// found, which also go to original, laid out like the section's data. Returns whether the run
// would change the target: false when every byte the lines leave in it (OwnedParts) is there
// already.
bool BackupPatchBytes(const TSectionPlan& section, const TLineList& list, const TFile& target,
                      TLineList& undoList, TPlannedBytes& original);

// Where a run's writes went: the stretches of each chunk it wrote, or stored some bytes of
// before a write failed, which are what a failed run puts back; none is written twice.
class TWritten {
public:
    void Begin(std::size_t chunk, std::uint64_t stretch) { stretches_.push_back({chunk, stretch}); }
    bool Holds(std::size_t chunk, std::uint64_t stretch) const noexcept;
    bool Empty() const noexcept { return stretches_.empty(); }

private:
    struct TStretchStart {
        std::size_t chunk;
        std::uint64_t start;
    };
    std::vector<TStretchStart> stretches_;
};

// Writes every planned line into the target, chunk by chunk in line order; where lines
// overlap, the later line wins. Notes in written, where given, each stretch before it is
// written. Raises ETargetShrunkError, before the next write, once the target is shorter than
// planned.
void WritePatchBytes(const TSectionPlan& section, TFile& target, TWritten* written = nullptr);
// Puts back what writing section wrote over, where written says it wrote: bytes are the
// target's bytes under its lines from before, laid out like its data.
void PutBackPatchBytes(const TSectionPlan& section, const std::uint8_t* bytes, const TWritten& written,
                       TFile& target);

} // namespace korvel
