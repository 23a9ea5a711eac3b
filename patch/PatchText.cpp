#include "PatchText.h"

#include "Cp1251.h"
#include "Errors.h"
#include "FastPaths.h"
#include "FileAccess.h"
#include "PatchLine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#ifdef KORVEL_VECTOR_SPLIT
#include <emmintrin.h>
#endif

namespace korvel {

namespace {

constexpr std::uint8_t kNotHex = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeHexTable()
{
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table)
        value = kNotHex;
    for (int c = 0; c < 10; ++c)
        table['0' + c] = static_cast<std::uint8_t>(c);
    for (int c = 0; c < 6; ++c) {
        table['A' + c] = static_cast<std::uint8_t>(10 + c);
        table['a' + c] = static_cast<std::uint8_t>(10 + c);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kHexValue = MakeHexTable();

std::uint8_t HexValue(char c) noexcept
{
    return kHexValue[static_cast<unsigned char>(c)];
}

bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 0x20);
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 0x20);
        if (x != y)
            return false;
    }
    return true;
}

[[noreturn]] void RejectPair(char first, char second)
{
    const char text[3] = {'$', first, second};
    throw EConvertError(std::string_view(text, 3));
}

// Pairs of hexadecimal digits from p up to end, an even count of them, into bytes at out.
// Returns where it stopped: end, or the first bad pair.
const char* DecodePairs(const char* p, const char* end, std::uint8_t* out) noexcept
{
    for (; p != end; p += 2) {
        const std::uint8_t high = HexValue(p[0]), low = HexValue(p[1]);
        if ((high | low) & 0xF0)
            break;
        *out++ = static_cast<std::uint8_t>((high << 4) | low);
    }
    return p;
}

// Hexadecimal digits with no spaces between them, two per byte, an odd first one alone.
void DecodeDigits(std::string_view digits, std::uint8_t* out)
{
    const char* p = digits.data();
    const char* const end = p + digits.size();
    if (digits.size() % 2 == 1) {
        const std::uint8_t low = HexValue(*p);
        if (low == kNotHex)
            RejectPair('0', *p);
        *out++ = low;
        ++p;
    }
    p = DecodePairs(p, end, out);
    if (p != end)
        RejectPair(p[0], p[1]);
}

} // namespace

namespace patch_line {

bool Split(std::string_view line, std::string_view& offsetPart, std::string_view& bytesPart) noexcept
{
    const auto* colon = static_cast<const char*>(std::memchr(line.data(), ':', line.size()));
    if (colon == nullptr)
        return false;
    const auto before = static_cast<std::size_t>(colon - line.data());
    offsetPart = line.substr(0, before);
    bytesPart = line.substr(before + 1);
    return true;
}

std::string WithoutSpaces(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

std::int32_t OffsetOf(std::string_view offsetPart)
{
    // Up to eight plain digits cannot overflow; anything else takes the careful loop below.
    if (!offsetPart.empty() && offsetPart.size() <= 8) {
        std::uint32_t value = 0;
        std::uint8_t seen = 0;
        for (char c : offsetPart) {
            const std::uint8_t digit = HexValue(c);
            seen |= digit;
            value = (value << 4) | (digit & 0x0F);
        }
        if ((seen & 0xF0) == 0)
            return static_cast<std::int32_t>(value);
    }
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (char c : offsetPart) {
        if (c == ' ')
            continue;
        const std::uint8_t digit = HexValue(c);
        // A ninth significant digit would not fit in 32 bits.
        if (digit == kNotHex || (digits > 0 && value > 0x0FFFFFFFu))
            throw EConvertError("$" + WithoutSpaces(offsetPart));
        value = (value << 4) | digit;
        ++digits;
    }
    if (digits == 0)
        throw EConvertError("$");
    return static_cast<std::int32_t>(value);
}

std::size_t ByteCount(std::string_view bytesPart) noexcept
{
    const auto digits = static_cast<std::size_t>(
        bytesPart.size() - static_cast<std::size_t>(std::count(bytesPart.begin(), bytesPart.end(), ' ')));
    return (digits + 1) / 2;
}

std::size_t Decode(std::string_view bytesPart, std::uint8_t* out)
{
    // Most parts are an even count of digits without a space, decoded without looking for one.
    // Anything else (a space, an odd count, a bad digit) starts again on the careful path,
    // which writes the same bytes or names the bad pair.
    const char* const end = bytesPart.data() + bytesPart.size();
    if (bytesPart.size() % 2 == 0 && DecodePairs(bytesPart.data(), end, out) == end)
        return bytesPart.size() / 2;
    if (std::memchr(bytesPart.data(), ' ', bytesPart.size()) == nullptr) {
        DecodeDigits(bytesPart, out);
        return (bytesPart.size() + 1) / 2;
    }
    const char* p = bytesPart.data();
    auto next = [&]() -> char {
        while (*p == ' ')
            ++p;
        return *p++;
    };
    const std::size_t digits =
        bytesPart.size() - static_cast<std::size_t>(std::count(bytesPart.begin(), bytesPart.end(), ' '));
    bool pendingZero = digits % 2 == 1;
    for (std::size_t remaining = (digits + 1) / 2; remaining > 0; --remaining) {
        const char high = pendingZero ? '0' : next();
        pendingZero = false;
        const char low = next();
        const std::uint8_t h = HexValue(high), l = HexValue(low);
        if (h == kNotHex || l == kNotHex)
            RejectPair(high, low);
        *out++ = static_cast<std::uint8_t>((h << 4) | l);
    }
    return (digits + 1) / 2;
}

} // namespace patch_line

namespace {

// The first CR or LF in [p, end), or end.
const char* FindBreak(const char* p, const char* end) noexcept
{
#ifdef KORVEL_VECTOR_SPLIT
    // Sixteen bytes at a time: most lines are longer than a few bytes.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int breaks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, cr)));
        if (breaks != 0)
            return p + std::countr_zero(static_cast<unsigned>(breaks));
    }
#endif
    while (p != end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Where the line that starts at at ends, its break included; end for a last line without one.
std::size_t NextLineStart(const char* text, std::size_t at, std::size_t end) noexcept
{
    const char* p = FindBreak(text + at, text + end);
    if (p == text + end)
        return end;
    return static_cast<std::size_t>(p - text) + (*p == '\r' && p + 1 != text + end && p[1] == '\n' ? 2 : 1);
}

// True when a line ends with the byte at: an LF, or a CR that no LF follows.
bool EndsLine(const char* text, std::size_t size, std::size_t at) noexcept
{
    return text[at] == '\n' || (text[at] == '\r' && (at + 1 == size || text[at + 1] != '\n'));
}

// Calls lineEnd with the position after each line's break, and after a last line that has
// none. With SSE2, 64 bytes at a time: a mask of the bytes that end a line (every LF, and
// every CR that no LF follows) gives every line end in the block at once.
template <class LineEnd>
void SplitLines(const char* text, std::size_t size, LineEnd&& lineEnd)
{
    std::size_t at = 0;
#ifdef KORVEL_VECTOR_SPLIT
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; at + 64 <= size; at += 64) {
        std::uint64_t lfs = 0, crs = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at + 16 * part));
            lfs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)))} << (16 * part);
            crs |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)))} << (16 * part);
        }
        // A CR LF across two blocks ends its line at the LF.
        const std::uint64_t lfAfter = (lfs >> 1) | (std::uint64_t{at + 64 < size && text[at + 64] == '\n'} << 63);
        for (std::uint64_t ends = lfs | (crs & ~lfAfter); ends != 0; ends &= ends - 1)
            lineEnd(at + static_cast<std::size_t>(std::countr_zero(ends)) + 1);
    }
#endif
    for (; at < size; ++at)
        if (EndsLine(text, size, at))
            lineEnd(at + 1);
    if (size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r')
        lineEnd(size);
}

} // namespace

bool TLineList::TReader::Next(std::string_view& line) noexcept
{
    if (at_ >= end_)
        return false;
    const char* p = FindBreak(text_ + at_, text_ + end_);
    line = std::string_view(text_ + at_, static_cast<std::size_t>(p - (text_ + at_)));
    at_ = p == text_ + end_ ? end_ : static_cast<std::size_t>(p - text_) + (*p == '\r' && p + 1 != text_ + end_ && p[1] == '\n' ? 2 : 1);
    return true;
}

std::size_t TLineList::TBlock::Start(std::size_t line) const noexcept
{
    if (line >= count)
        return linesEnd;
    std::size_t at = starts[line / kStartEvery];
    for (std::size_t k = line % kStartEvery; k > 0; --k)
        at = NextLineStart(text.data(), at, linesEnd);
    return at;
}

std::string_view TLineList::TBlock::Line(std::size_t line) const noexcept
{
    std::string_view shown;
    TReader(text.data(), Start(line), linesEnd).Next(shown);
    return shown;
}

std::size_t TLineList::LineAt(const TBlock& block, std::size_t at) noexcept
{
    const auto mark = std::upper_bound(block.starts.begin(), block.starts.end(), static_cast<std::uint32_t>(at)) - 1;
    std::size_t line = static_cast<std::size_t>(mark - block.starts.begin()) * kStartEvery;
    for (std::size_t from = *mark; from < at; ++line)
        from = NextLineStart(block.text.data(), from, block.linesEnd);
    return line;
}

TLineList TLineList::FromText(std::string_view text)
{
    return FromLargeText(TLargeText(text));
}

TLineList TLineList::FromLargeText(TLargeText text)
{
    auto block = std::make_shared<TBlock>();
    block->text = std::move(text);
    return FromBlock(std::move(block), false);
}

TLineList TLineList::FromTextContinuing(std::string_view text)
{
    auto block = std::make_shared<TBlock>();
    block->text = TLargeText(text);
    return FromBlock(std::move(block), true);
}

TLineList TLineList::FromBlock(std::shared_ptr<TBlock> block, bool continuing)
{
    TLineList list;
    const char* const base = block->text.data();
    std::size_t size = block->text.size();
    if (const void* nul = std::memchr(base, '\0', size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
        list.cutAtNul_ = true;
    }
    // Room for lines of 16 bytes on average, about what a patch line takes, so the starts are
    // mostly noted without a move; shorter lines make them grow as they go.
    block->starts.reserve(size / (16 * kStartEvery) + 2);
    block->starts.push_back(0);
    std::size_t count = 0;
    // Text continuing another's last line starts with that line's end, which is no line here.
    bool continuation = continuing;
    std::size_t lineStart = 0;
    SplitLines(base, size, [&](std::size_t end) {
        if (continuation) {
            continuation = false;
            block->starts.front() = static_cast<std::uint32_t>(end);
        } else {
            // The section markers are noted on the way: only a line that starts with "[" can be one.
            if (base[lineStart] == '[') {
                std::string_view line(base + lineStart, end - lineStart);
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                    line.remove_suffix(1);
                if (!block->codeMarker && AsciiEqualsIgnoreCase(line, kCodeMarker))
                    block->codeMarker = count;
                if (!block->undoMarker && AsciiEqualsIgnoreCase(line, kUndoMarker))
                    block->undoMarker = count;
            }
            if (++count % kStartEvery == 0)
                block->starts.push_back(static_cast<std::uint32_t>(end));
        }
        lineStart = end;
    });
    block->count = count;
    block->linesEnd = size;
    list.count_ = count;
    // A text of no lines still has its bytes.
    list.blocks_.push_back({std::move(block), 0});
    return list;
}

std::optional<std::size_t> TLineList::MarkerLine(std::optional<std::size_t> TBlock::*marker) const noexcept
{
    for (const TBlockRef& ref : blocks_)
        if (const std::optional<std::size_t>& line = (*ref.block).*marker)
            return ref.firstLine + *line;
    return std::nullopt;
}

std::size_t TLineList::BlockOf(std::size_t index) const noexcept
{
    // Lists have a block or three at most; the newest is searched first. A block without lines
    // starts where the next one does, so the search passes over it.
    std::size_t b = blocks_.size();
    do
        --b;
    while (blocks_[b].firstLine > index || blocks_[b].block->count == 0);
    return b;
}

std::string_view TLineList::operator[](std::size_t index) const
{
    const TBlockRef& ref = blocks_[BlockOf(index)];
    return ref.block->Line(index - ref.firstLine);
}

std::uint64_t TLineList::TextBytes(std::size_t first, std::size_t end) const noexcept
{
    std::uint64_t bytes = 0;
    for (const TBlockRef& ref : blocks_) {
        const std::size_t from = std::max(first, ref.firstLine);
        const std::size_t to = std::min(end, ref.firstLine + ref.block->count);
        if (from < to)
            bytes += ref.block->Start(to - ref.firstLine) - ref.block->Start(from - ref.firstLine);
    }
    return bytes;
}

std::size_t TLineList::EmptyLinesAtEnd(std::size_t first, std::size_t end) const noexcept
{
    // Group by group of noted starts from the end: each group's lines are read once.
    std::size_t empty = 0;
    while (end > first) {
        const TBlockRef& ref = blocks_[BlockOf(end - 1)];
        const TBlock& block = *ref.block;
        const std::size_t last = end - 1 - ref.firstLine;
        const std::size_t groupStart = std::max(last / kStartEvery * kStartEvery, first > ref.firstLine ? first - ref.firstLine : 0);
        std::array<bool, kStartEvery> isEmpty{};
        TReader reader = block.ReaderFrom(groupStart);
        std::string_view line;
        for (std::size_t k = groupStart; k <= last && reader.Next(line); ++k)
            isEmpty[k - groupStart] = line.empty();
        for (std::size_t k = last + 1; k-- > groupStart;) {
            if (!isEmpty[k - groupStart])
                return empty;
            ++empty;
        }
        end = ref.firstLine + groupStart;
    }
    return empty;
}

void TLineList::Append(const TLineList& other)
{
    for (const TBlockRef& ref : other.blocks_) {
        blocks_.push_back({ref.block, count_});
        count_ += ref.block->count;
    }
    cutAtNul_ = cutAtNul_ || other.cutAtNul_;
}

std::vector<std::string_view> TLineList::SourceText() const
{
    std::vector<std::string_view> pieces;
    pieces.reserve(blocks_.size());
    for (const TBlockRef& ref : blocks_)
        pieces.emplace_back(std::string_view(ref.block->text));
    return pieces;
}

TLineList LoadPatchList(const std::string& path, IFileSeam* seam)
{
    return TLineList::FromLargeText(ReadWholeFile(path, seam));
}

int FindLine(const TLineList& list, std::string_view text)
{
    const std::size_t count = std::min<std::size_t>(list.Count(), std::numeric_limits<int>::max());
    // The markers were found when the text was split.
    if (text == kCodeMarker || text == kUndoMarker) {
        const std::optional<std::size_t> line = text == kCodeMarker ? list.CodeMarkerLine() : list.UndoMarkerLine();
        return line && *line < count ? static_cast<int>(*line) : -1;
    }
    int found = -1;
    // The section markers start with "[", which no patch line holds: only the few lines that
    // start with it need a look. A first byte with a case needs every line looked at.
    const bool firstHasCase = text.empty() || ((text[0] | 0x20) >= 'a' && (text[0] | 0x20) <= 'z');
    if (!firstHasCase) {
        list.ForEachLineStartingWith(text[0], [&](std::size_t index, std::string_view line) {
            if (index >= count)
                return false;
            if (AsciiEqualsIgnoreCase(line, text))
                found = static_cast<int>(index);
            return found == -1;
        });
        return found;
    }
    std::size_t index = 0;
    list.ForEachLine(0, count, [&](std::string_view line) {
        if (AsciiEqualsIgnoreCase(line, text))
            found = static_cast<int>(index);
        ++index;
        return found == -1;
    });
    return found;
}

std::string LookupValue(const TLineList& list, std::string_view name)
{
    std::string value;
    list.ForEachLine(0, list.Count(), [&](std::string_view line) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !cp1251::EqualsIgnoreCase(line.substr(0, equals), name))
            return true;
        value = line.substr(equals + 1);
        return false;
    });
    return value;
}

TPatchHeader ReadPatchHeader(const TLineList& list)
{
    return {LookupValue(list, "Firmware"), LookupValue(list, "Author"), LookupValue(list, "Version"),
            LookupValue(list, "Description")};
}

TPatchHeader TPatchHeader::InUtf8() const
{
    return {cp1251::ToUtf8(Firmware), cp1251::ToUtf8(Author), cp1251::ToUtf8(Version), cp1251::ToUtf8(Description)};
}

namespace {

constexpr std::array<char, 512> MakeHexPairs()
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 512> pairs{};
    for (int byte = 0; byte < 256; ++byte) {
        pairs[2 * byte] = kDigits[byte >> 4];
        pairs[2 * byte + 1] = kDigits[byte & 0x0F];
    }
    return pairs;
}

// Both digits of each byte: one copy a byte instead of two look-ups.
constexpr std::array<char, 512> kHexPairs = MakeHexPairs();

} // namespace

char* WriteHex(char* out, const std::uint8_t* bytes, std::size_t size) noexcept
{
    for (std::size_t i = 0; i < size; ++i, out += 2)
        std::memcpy(out, &kHexPairs[2 * std::size_t{bytes[i]}], 2);
    return out;
}

void AppendHex(std::string& text, const std::uint8_t* bytes, std::size_t size)
{
    const std::size_t start = text.size();
    text.resize(start + 2 * size);
    WriteHex(text.data() + start, bytes, size);
}

std::string BytesToHex(const std::uint8_t* bytes, std::size_t size)
{
    std::string text;
    AppendHex(text, bytes, size);
    return text;
}

} // namespace korvel
