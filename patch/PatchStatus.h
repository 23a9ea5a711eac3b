#pragma once

#include "FileAccess.h"
#include "PatchPlan.h"
#include "PatchText.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvel {

// What the target holds under one code line, judged by the bytes the line owns: those that no
// later line writes over.
enum class TLineState {
    Applied,        // the line's bytes
    NotApplied,     // not the line's bytes, and the bytes it replaced where the patch holds them
    PartlyApplied,  // each byte either the line's or the one it replaced, some of each: a write cut short
    Unchanged,      // nothing tells: no bytes of its own, or the target holds both its old and new bytes
    Differs,        // neither its bytes nor the bytes it replaced, or it reaches past the end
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

// Raises ESameFileError, naming both, when the open target is the patch file itself.
void RefuseSameFile(const TFile& target, const std::string& patchPath);

// What the code lines of a patch find in a target, line by line.
class TPatchStatus {
public:
    // The target's bytes under the code lines are read; it is not written.
    enum class TPurpose {
        Status,         // any line may reach past the end of the target
        Reapplication,  // the code lines will be written
        RollBack,       // the undo lines will be written
    };
    TPatchStatus(const TLineList& patchList, const TFile& target, TPurpose purpose);

    TPatchState State() const noexcept { return state_; }
    std::size_t Count() const noexcept { return states_.size(); }
    std::size_t CountOf(TLineState state) const noexcept;
    // Calls visit with each code line's status, in line order.
    void ForEachLine(const std::function<void(const TLineStatus&)>& visit) const;

    // Raises, before a re-application or a roll back writes a byte: EUndoDataError where the
    // undo data does not cover a line the run writes, ETargetMismatchError where the target
    // holds, under a line the run writes, bytes that are neither the line's nor those its undo
    // data restores (another file, or bytes another patch changed since). targetPath and
    // patchPath name the files in the message.
    void RefuseUnsafeWrites(const std::string& targetPath, const std::string& patchPath) const;

    const TPatchPlan& Code() const noexcept { return code_; }
    // The undo lines; none without an undo section.
    const std::optional<TPatchPlan>& Undo() const noexcept { return undo_; }

    // A byte under a line with undo data that is neither the line's nor its old one.
    struct TStrangeByte {
        std::size_t line;
        std::uint64_t offset;
        std::uint8_t found;
        std::uint8_t newByte;
        std::uint8_t oldByte;
    };

private:
    TLineStatus Line(std::size_t i) const noexcept;

    TPurpose purpose_;
    TPatchPlan code_;
    std::optional<TPatchPlan> undo_;
    TPlannedBytes found_;
    // For each code line, whether undo line i holds its old bytes (the same offset and size).
    std::vector<bool> paired_;
    std::vector<TLineState> states_;
    std::optional<TStrangeByte> firstStrange_;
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
