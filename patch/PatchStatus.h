#pragma once

#include "FileAccess.h"
#include "PatchPlan.h"
#include "LineList.h"

#include <array>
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
enum class TLineState : std::uint8_t {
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

// The bytes that the chunks judged so far write (PatchStatus.cpp).
class TCoverage;

// Raises ESameFileError, naming both, when the open target is the patch file itself.
void RefuseSameFile(const TFile& target, const std::string& patchPath);

// What the code lines of a patch find in a target, line by line. One computation for the
// status check and for the guard before a re-application or a roll back writes: undo line i
// holds the old bytes of code line i when both name the same offset and byte count, and where
// lines overlap, each byte is judged by the last line that writes it, as the operations leave
// it. Reads the target, never writes it.
class TPatchStatus {
public:
    enum class TPurpose {
        Status,         // any line may reach past the end of the target
        Reapplication,  // the code lines will be written
        RollBack,       // the undo lines will be written
    };
    // Raises the errors of reading the lines and the target.
    TPatchStatus(const TLineList& patchList, const TFile& target, TPurpose purpose);
    // The status check with the code lines planned already (code), and, where found is given,
    // the target's bytes under them read already, laid out like their bytes (one chunk only).
    TPatchStatus(const TLineList& patchList, const TFile& target, TSectionPlan code, const std::uint8_t* found);

    TPatchState State() const noexcept { return state_; }
    std::size_t Count() const noexcept { return lines_.size(); }
    std::size_t CountOf(TLineState state) const noexcept { return counts_[static_cast<std::size_t>(state)]; }
    // Calls visit with each code line's status, in line order. For TPurpose::Status only.
    void ForEachLine(const std::function<void(const TLineStatus&)>& visit) const;

    // Raises, before a re-application or a roll back writes a byte: EUndoDataError where the
    // undo data does not cover a line the run writes, ETargetMismatchError where the target
    // holds, under a line the run writes, a byte that is neither the line's nor the one its
    // undo data restores. targetPath and patchPath name the files in the message.
    void RefuseUnsafeWrites(const std::string& targetPath, const std::string& patchPath) const;

    // The lines a re-application and a roll back write.
    const TSectionPlan& Code() const noexcept { return code_; }
    const std::optional<TSectionPlan>& Undo() const noexcept { return undo_; }
    // The target's bytes under the code lines, laid out like their bytes (cut at the end of
    // the target): what a re-application or a roll back writes over.
    const TPlannedBytes& Found() const noexcept { return found_; }

private:
    TPatchStatus(const TLineList& patchList, const TFile& target, TPurpose purpose, TSectionPlan code,
                 const std::uint8_t* found);
    void Judge(std::size_t chunk, const std::uint8_t* found, TCoverage& later);
    void Note(std::size_t line, std::uint64_t offset, std::uint8_t found, std::uint8_t newByte, std::uint8_t oldByte);

    // A byte under a line with undo data that is neither the line's nor its old one.
    struct TStrangeByte {
        std::size_t line;
        std::uint64_t offset;
        std::uint8_t found;
        std::uint8_t newByte;
        std::uint8_t oldByte;
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    TPurpose purpose_;
    TLineList list_;
    TSectionPlan code_;
    std::optional<TSectionPlan> undo_;
    // One byte a code line: its state, and whether its undo line pairs with it.
    TLargeVector<std::uint8_t> lines_;
    std::array<std::size_t, 5> counts_{};
    TPlannedBytes found_;
    std::optional<TStrangeByte> firstStrange_;
    // The first code line with bytes that no undo line pairs with; the first undo line that
    // pairs with no code line; the first code line past the undo lines that is applied.
    std::size_t firstUnpaired_ = kNone;
    std::size_t firstStrayUndo_ = kNone;
    std::size_t firstAppliedAlone_ = kNone;
    // A roll back of an undo section cut short: the first byte an undo line would write that a
    // later code line without an undo line writes too, so that whose the byte is cannot be told.
    std::optional<std::uint64_t> undoOverUnpaired_;
    TPatchState state_ = TPatchState::Applied;
};

// The status check: reads the target under a shared lock. Raises EPatchError when the patch has
// no code line to check, ESameFileError when the target is the patch file, and the errors of
// reading the lines and the target.
TPatchStatus CheckPatchStatus(const std::string& targetPath, const TLineList& patchList,
                              const std::string& patchPath, IFileSeam* seam = nullptr);
// The status check of several patches against one open target, read once for all of them.
// Patch i's errors name shownPaths[i] (EPatchError::File); patchPaths[i] is what tells it from
// the target.
std::vector<TPatchStatus> CheckPatchStatuses(const TFile& target, const std::vector<const TLineList*>& patchLists,
                                             const std::vector<std::string>& patchPaths,
                                             const std::vector<std::string>& shownPaths);

} // namespace korvel
