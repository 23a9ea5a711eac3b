#pragma once

#include "FileAccess.h"
#include "PatchPlan.h"
#include "PatchText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace korvel {

// What the target holds under one code line.
enum class TLineState {
    Applied,     // the line's bytes
    NotApplied,  // not the line's bytes, and the bytes it replaced where the patch holds them
    Unchanged,   // nothing tells: no bytes of its own, or the target holds both its old and new bytes
    Differs,     // neither its bytes nor the bytes it replaced, or it reaches past the end
};

enum class TPatchState {
    Applied,
    NotApplied,
    PartlyApplied,
    Differs,
};

struct TLineStatus {
    std::uint32_t offset;
    TLineState state;
    std::span<const std::uint8_t> newBytes;
    // The bytes the line replaced, as the patch's undo section holds them; empty without.
    std::span<const std::uint8_t> oldBytes;
    bool hasOldBytes;
    // The target's bytes under the line, cut at the end of the target.
    std::span<const std::uint8_t> found;
    bool pastEnd;
};

// How far a patch is applied to a target, line by line.
class TPatchStatus {
public:
    // Judges the target's bytes under the code lines, laid out like the code plan's data (as
    // ReadPlannedBytes reads them), against the code lines and the undo lines.
    TPatchStatus(TPatchPlan code, std::optional<TPatchPlan> undo, TPlannedBytes found);

    TPatchState State() const noexcept { return state_; }
    std::size_t Count() const noexcept { return states_.size(); }
    TLineStatus Line(std::size_t i) const noexcept;

private:
    TPatchPlan code_;
    std::optional<TPatchPlan> undo_;
    TPlannedBytes found_;
    // For each code line, the undo line that holds its old bytes, or kNoUndoLine.
    std::vector<std::size_t> undoLine_;
    std::vector<TLineState> states_;
    TPatchState state_;
};

// Compares the target with the code lines the apply operation would write and with the bytes
// the undo section would bring back. Undo line i holds the old bytes of code line i when both
// name the same offset and byte count. Where lines overlap, each byte is judged by the last
// line that writes it, as the operations leave it. Reads only. Raises EPatchError when the
// patch has no code line to check, ESameFileError when the target is the patch file, and the
// errors of reading the lines and the target.
TPatchStatus CheckPatchStatus(const std::string& targetPath, const TLineList& patchList,
                              const std::string& patchPath);

} // namespace korvel
