#pragma once

#include "FileAccess.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

using TBuff = std::vector<std::uint8_t>;

inline constexpr std::string_view kCodeMarker = "[Patch_Code]";
inline constexpr std::string_view kUndoMarker = "[Patch_Undo]";

// An ordered list of 8-bit text lines, kept byte for byte. Lines live in a few large shared
// blocks rather than one string each, so a million-line patch costs little more than its
// own size, and lists that share lines (the undo lines) share the memory too. The blocks keep
// the text the lines were read from, line breaks included, so a list read from a file can be
// compared with the file byte for byte.
class TLineList {
public:
    TLineList() = default;

    // Splits text into lines: CR LF, lone CR and lone LF end a line; a NUL ends the text (the
    // bytes after it are kept as part of the source text, but are no lines); a line break at
    // the very end adds no empty line.
    static TLineList FromText(std::string_view text);
    // The same for a large text, kept without a copy.
    static TLineList FromLargeText(TLargeString text);
    // The lines of text that is added after the last line of another list's text: the part
    // before its first line break ends that last line, so it is no line here.
    static TLineList FromTextContinuing(std::string_view text);

    std::size_t Count() const noexcept { return count_; }
    bool Empty() const noexcept { return count_ == 0; }
    std::string_view operator[](std::size_t index) const;

    // Calls visit with lines [first, end) in order, until it returns false. Quicker than
    // indexing each line when a long run is read in order.
    template <class Visit>
    void ForEachLine(std::size_t first, std::size_t end, Visit&& visit) const;
    // Calls visit(index, line) with each line that starts with the byte c, in order, until it
    // returns false. Where few lines start with c, much quicker than looking at every line:
    // the text is searched for c, not split.
    template <class Visit>
    void ForEachLineStartingWith(char c, Visit&& visit) const;
    // The bytes that lines [first, end) take in the text, their line breaks included.
    std::uint64_t TextBytes(std::size_t first, std::size_t end) const noexcept;

    // Adds a line, stored with the CR LF that the program writes after it; like every line
    // read from a file, it holds no CR or LF itself.
    void Add(std::string_view line);
    // Makes room for lines adding up to textBytes, so building a long list copies nothing.
    void Reserve(std::size_t textBytes, std::size_t lines);
    // Adds all lines of other after the last one, sharing their memory.
    void Append(const TLineList& other);

    // The text the lines stand for, in pieces: for a list read from a file, the file's bytes;
    // for added lines, each with its CR LF.
    std::vector<std::string_view> SourceText() const;

    // True when the text the list was made from held a NUL byte, so lines after it were lost.
    bool CutAtNul() const noexcept { return cutAtNul_; }

private:
    struct TBlock {
        TLargeString text;
        // Where each line starts, and one entry more where the last one ends: a line is the
        // text between two starts less the line break that closes it. Four bytes a line keep
        // a file of empty lines within a few times its own size.
        TLargeVector<std::uint32_t> starts{0};
        // Lines may be added to a block built by Add alone; a block read from a text keeps
        // that text exactly.
        bool addable = false;
        std::size_t Count() const noexcept { return starts.size() - 1; }
        std::string_view Line(std::size_t line) const noexcept
        {
            const std::size_t begin = starts[line];
            std::size_t end = starts[line + 1];
            if (end > begin && text[end - 1] == '\n')
                --end;
            if (end > begin && text[end - 1] == '\r')
                --end;
            return std::string_view(text.data() + begin, end - begin);
        }
    };
    struct TBlockRef {
        std::shared_ptr<TBlock> block;
        std::size_t firstLine;
    };

    static TLineList FromBlock(std::shared_ptr<TBlock> block);
    // The block that holds line index.
    std::size_t BlockOf(std::size_t index) const noexcept;
    TBlock& OwnTailBlock(std::size_t extraText);

    std::vector<TBlockRef> blocks_;
    std::size_t count_ = 0;
    bool cutAtNul_ = false;
};

template <class Visit>
void TLineList::ForEachLine(std::size_t first, std::size_t end, Visit&& visit) const
{
    if (first >= end)
        return;
    for (std::size_t b = BlockOf(first); b < blocks_.size() && first < end; ++b) {
        const TBlock& block = *blocks_[b].block;
        const std::size_t blockEnd = blocks_[b].firstLine + block.Count();
        for (; first < end && first < blockEnd; ++first)
            if (!visit(block.Line(first - blocks_[b].firstLine)))
                return;
    }
}

template <class Visit>
void TLineList::ForEachLineStartingWith(char c, Visit&& visit) const
{
    for (const TBlockRef& ref : blocks_) {
        const TBlock& block = *ref.block;
        if (block.Count() == 0)
            continue;
        // Lines end where the next starts; text outside [first start, last end) is no line's.
        const char* const text = block.text.data();
        std::size_t at = block.starts.front();
        const std::size_t end = block.starts.back();
        while (at < end) {
            const void* found = std::memchr(text + at, c, end - at);
            if (found == nullptr)
                break;
            at = static_cast<std::size_t>(static_cast<const char*>(found) - text);
            const auto start = std::lower_bound(block.starts.begin(), block.starts.end() - 1, at);
            if (*start == at) {
                const auto line = static_cast<std::size_t>(start - block.starts.begin());
                if (!visit(ref.firstLine + line, block.Line(line)))
                    return;
            }
            ++at;
        }
    }
}

// Reads a patch file into a new list; the file is read in one go under a shared lock, so a
// program of ours cannot be writing it meanwhile. Raises EFOpenError.
TLineList LoadPatchList(const std::string& path);

// Index of the first line equal to text with ASCII letters compared without case; -1 if none.
int FindLine(const TLineList& list, std::string_view text);

// The value of the first Name=Value line whose name equals name without regard to case
// (ASCII and Windows-1251 letters); empty when there is none.
std::string LookupValue(const TLineList& list, std::string_view name);

// The header of a patch: the value of each of its four Name=Value lines as LookupValue gives
// it, empty for a missing line.
struct TPatchHeader {
    std::string Firmware;
    std::string Author;
    std::string Version;
    std::string Description;

    // The values decoded from Windows-1251, as the front ends show them.
    TPatchHeader InUtf8() const;
};

// The header values as the patch holds them, in Windows-1251.
TPatchHeader ReadPatchHeader(const TLineList& list);

// Patch lines themselves are read by the routines in PatchLine.h.

// Each byte as two upper-case hexadecimal digits, no separator.
std::string BytesToHex(const std::uint8_t* bytes, std::size_t size);
// The same digits added to the end of text, so a long run of lines can reuse one buffer.
void AppendHex(std::string& text, const std::uint8_t* bytes, std::size_t size);
// The same digits written at out, which has room for 2 * size; returns the end.
char* WriteHex(char* out, const std::uint8_t* bytes, std::size_t size) noexcept;
inline std::string BytesToHex(const TBuff& bytes) { return BytesToHex(bytes.data(), bytes.size()); }

} // namespace korvel
