#pragma once

// The list of lines a patch is read into, apart from what reads and writes the patch text
// (PatchText.h): most of the engine and its users hold lists, and need no more than this.

#include "LargeMemory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace korvel {

// An ordered list of 8-bit text lines, kept byte for byte. Lines live in a few large shared
// blocks of text rather than one string each, and only every sixteenth line's start is noted:
// a patch of a million lines costs little more than its own size, however short its lines
// (a file of empty lines included), and lists that share lines (the undo lines) share the
// memory too. The blocks keep the text the lines were read from, line breaks included, so a
// list read from a file can be compared with the file byte for byte.
class TLineList {
public:
    TLineList() = default;

    // Splits text into lines: CR LF, lone CR and lone LF end a line; a NUL ends the text (the
    // bytes after it are kept as part of the source text, but are no lines); a line break at
    // the very end adds no empty line.
    static TLineList FromText(std::string_view text);
    // The same for a large text, kept without a copy.
    static TLineList FromLargeText(TLargeText text);
    // The lines of text that is added after the last line of another list's text: the part
    // before its first line break ends that last line, so it is no line here.
    static TLineList FromTextContinuing(std::string_view text);

    std::size_t Count() const noexcept { return count_; }
    bool Empty() const noexcept { return count_ == 0; }
    // A line by its index: quick for a few, but a long run is read with ForEachLine.
    std::string_view operator[](std::size_t index) const;

    // Calls visit with lines [first, end) in order, until it returns false.
    template <class Visit>
    void ForEachLine(std::size_t first, std::size_t end, Visit&& visit) const;
    // Calls visit(index, line) with each line that starts with the byte c, in order, until it
    // returns false. Where few lines start with c, much quicker than looking at every line:
    // the text is searched for c, not split.
    template <class Visit>
    void ForEachLineStartingWith(char c, Visit&& visit) const;
    // The bytes that lines [first, end) take in the text, their line breaks included.
    std::uint64_t TextBytes(std::size_t first, std::size_t end) const noexcept;
    // How many of lines [first, end) are empty at its end.
    std::size_t EmptyLinesAtEnd(std::size_t first, std::size_t end) const noexcept;

    // Adds all lines of other after the last one, sharing their memory.
    void Append(const TLineList& other);

    // The text the lines stand for, in pieces: for a list read from a file, the file's bytes.
    std::vector<std::string_view> SourceText() const;

    // True when the text the list was made from held a NUL byte, so lines after it were lost.
    bool CutAtNul() const noexcept { return cutAtNul_; }

    // The first line that is the code marker, or the undo marker (ASCII letters in either
    // case), found once, when the text was split; none when there is none.
    std::optional<std::size_t> CodeMarkerLine() const noexcept { return MarkerLine(&TBlock::codeMarker); }
    std::optional<std::size_t> UndoMarkerLine() const noexcept { return MarkerLine(&TBlock::undoMarker); }

    // Reads the lines of one block in order, from a line's start.
    class TReader {
    public:
        TReader(const char* text, std::size_t at, std::size_t end) noexcept : text_(text), at_(at), end_(end) {}
        // The next line without its break; false after the last.
        bool Next(std::string_view& line) noexcept;
        // Where the next line starts.
        std::size_t At() const noexcept { return at_; }

    private:
        const char* text_;
        std::size_t at_;
        std::size_t end_;
    };

private:
    // A line's start is noted for every this many lines.
    static constexpr std::size_t kStartEvery = 16;

    struct TBlock {
        TLargeText text;
        // The lines take the text from the start of the first to the end of the last one's
        // break: past it lie the bytes after a NUL, or nothing.
        std::size_t linesEnd = 0;
        std::size_t count = 0;
        // Where lines 0, kStartEvery, 2 * kStartEvery, ... start.
        TLargeVector<std::uint32_t> starts;
        // The block's first line that is each marker.
        std::optional<std::size_t> codeMarker;
        std::optional<std::size_t> undoMarker;
        std::size_t Start(std::size_t line) const noexcept;
        std::string_view Line(std::size_t line) const noexcept;
        TReader ReaderFrom(std::size_t line) const noexcept { return TReader(text.data(), Start(line), linesEnd); }
    };
    struct TBlockRef {
        std::shared_ptr<TBlock> block;
        std::size_t firstLine;
    };

    static TLineList FromBlock(std::shared_ptr<TBlock> block, bool continuing);
    std::optional<std::size_t> MarkerLine(std::optional<std::size_t> TBlock::*marker) const noexcept;
    // The block that holds line index.
    std::size_t BlockOf(std::size_t index) const noexcept;
    // The index in its block of the line that starts at, a position of the block's text.
    static std::size_t LineAt(const TBlock& block, std::size_t at) noexcept;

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
        const std::size_t blockEnd = blocks_[b].firstLine + block.count;
        if (first >= blockEnd)
            continue;
        TReader reader = block.ReaderFrom(first - blocks_[b].firstLine);
        std::string_view line;
        for (; first < end && first < blockEnd && reader.Next(line); ++first)
            if (!visit(line))
                return;
    }
}

template <class Visit>
void TLineList::ForEachLineStartingWith(char c, Visit&& visit) const
{
    for (const TBlockRef& ref : blocks_) {
        const TBlock& block = *ref.block;
        if (block.count == 0)
            continue;
        const char* const text = block.text.data();
        const std::size_t first = block.starts.front();
        for (std::size_t at = first; at < block.linesEnd; ++at) {
            const void* found = std::memchr(text + at, c, block.linesEnd - at);
            if (found == nullptr)
                break;
            at = static_cast<std::size_t>(static_cast<const char*>(found) - text);
            // A line starts after a break, or where the block's lines start.
            if (at != first && text[at - 1] != '\n' && text[at - 1] != '\r')
                continue;
            const std::size_t line = LineAt(block, at);
            if (!visit(ref.firstLine + line, block.Line(line)))
                return;
        }
    }
}

} // namespace korvel
