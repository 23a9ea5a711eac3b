#include "PatchText.h"

#include "Cp1251.h"
#include "Errors.h"
#include "FileAccess.h"
#include "PatchLine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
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
    for (; p != end; p += 2) {
        const std::uint8_t high = HexValue(p[0]), low = HexValue(p[1]);
        if ((high | low) & 0xF0)
            RejectPair(p[0], p[1]);
        *out++ = static_cast<std::uint8_t>((high << 4) | low);
    }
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

#if defined(__SSE2__)
// One bit for each LF and each CR among the sixteen bytes at text.
struct TBreakMasks {
    unsigned lf;
    unsigned cr;
};

TBreakMasks BreaksAt(const char* text) noexcept
{
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))))};
}
#endif

// The number of set bits of a 16-bit mask, without the library call std::popcount becomes on
// processors that have no instruction for it.
constexpr int SetBits(unsigned mask) noexcept
{
    mask = mask - ((mask >> 1) & 0x5555u);
    mask = (mask & 0x3333u) + ((mask >> 2) & 0x3333u);
    mask = (mask + (mask >> 4)) & 0x0F0Fu;
    return static_cast<int>((mask + (mask >> 8)) & 0x1Fu);
}

// How many lines SplitLines finds: every CR and every LF ends one, but the LF of a CR LF.
std::size_t CountLines(const char* text, std::size_t size) noexcept
{
    std::size_t breaks = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    for (; at + 16 <= size; at += 16) {
        const auto [lfs, crs] = BreaksAt(text + at);
        breaks += static_cast<std::size_t>(SetBits(lfs | crs) - SetBits(crs & (lfs >> 1)));
        // A CR LF across two chunks: its LF is counted with the next chunk.
        if ((crs & 0x8000u) != 0 && at + 16 < size && text[at + 16] == '\n')
            --breaks;
    }
#endif
    for (; at < size; ++at) {
        if (text[at] == '\r')
            breaks += at + 1 < size && text[at + 1] == '\n' ? 0 : 1;
        else if (text[at] == '\n')
            ++breaks;
    }
    const bool unendedLastLine = size > 0 && text[size - 1] != '\n' && text[size - 1] != '\r';
    return breaks + (unendedLastLine ? 1 : 0);
}

// Calls lineEnd with the position after each line's break, and after a last line that has none.
template <class LineEnd>
void SplitLines(const char* text, std::size_t size, LineEnd&& lineEnd)
{
    std::size_t start = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: one bit for each CR or LF. The LF of a CR LF that the CR
    // already ended a line with lies before start and is passed over.
    for (; at + 16 <= size; at += 16) {
        const TBreakMasks masks = BreaksAt(text + at);
        for (unsigned breaks = masks.lf | masks.cr; breaks != 0; breaks &= breaks - 1) {
            std::size_t end = at + static_cast<std::size_t>(std::countr_zero(breaks));
            if (end < start)
                continue;
            if (text[end] == '\r' && end + 1 < size && text[end + 1] == '\n')
                ++end;
            start = end + 1;
            lineEnd(start);
        }
    }
#endif
    for (at = std::max(at, start); at < size; ++at) {
        if (text[at] != '\n' && text[at] != '\r')
            continue;
        if (text[at] == '\r' && at + 1 < size && text[at + 1] == '\n')
            ++at;
        start = at + 1;
        lineEnd(start);
    }
    if (start < size)
        lineEnd(size);
}

} // namespace

TLineList TLineList::FromText(std::string text)
{
    auto block = std::make_shared<TBlock>();
    block->text = std::move(text);
    return FromBlock(std::move(block));
}

TLineList TLineList::FromTextContinuing(std::string text)
{
    auto block = std::make_shared<TBlock>();
    block->text = std::move(text);
    TLineList list = FromBlock(block);
    if (list.count_ > 0) {
        block->starts.erase(block->starts.begin());
        --list.count_;
    }
    return list;
}

TLineList TLineList::FromBlock(std::shared_ptr<TBlock> block)
{
    TLineList list;
    const char* const base = block->text.data();
    std::size_t size = block->text.size();
    if (const void* nul = std::memchr(base, '\0', size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - base);
        list.cutAtNul_ = true;
    }
    // Counted first, so the index is allocated once at its final size.
    const std::size_t lines = CountLines(base, size);
    std::vector<std::uint32_t>& starts = block->starts;
    starts.reserve(lines + 1);
    SplitLines(base, size, [&](std::size_t end) { starts.push_back(static_cast<std::uint32_t>(end)); });
    list.count_ = lines;
    // A text of no lines still has its bytes.
    list.blocks_.push_back({std::move(block), 0});
    return list;
}

std::size_t TLineList::BlockOf(std::size_t index) const noexcept
{
    // Lists have a block or three at most; the newest is searched first. A block without lines
    // starts where the next one does, so the search passes over it.
    std::size_t b = blocks_.size();
    do
        --b;
    while (blocks_[b].firstLine > index || blocks_[b].block->Count() == 0);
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
        const std::size_t to = std::min(end, ref.firstLine + ref.block->Count());
        if (from < to)
            bytes += ref.block->starts[to - ref.firstLine] - ref.block->starts[from - ref.firstLine];
    }
    return bytes;
}

TLineList::TBlock& TLineList::OwnTailBlock(std::size_t extraText)
{
    // A block shared with another list never changes; nor does one read from a text, nor one
    // that would outgrow its 32-bit positions.
    if (blocks_.empty() || blocks_.back().block.use_count() != 1 || !blocks_.back().block->addable ||
        blocks_.back().block->text.size() + extraText > std::numeric_limits<std::uint32_t>::max())
    {
        blocks_.push_back({std::make_shared<TBlock>(), count_});
        blocks_.back().block->addable = true;
    }
    return *blocks_.back().block;
}

void TLineList::Reserve(std::size_t textBytes, std::size_t lines)
{
    textBytes += 2 * lines;
    TBlock& block = OwnTailBlock(textBytes);
    block.text.reserve(block.text.size() + textBytes);
    block.starts.reserve(block.starts.size() + lines);
}

void TLineList::Add(std::string_view line)
{
    TBlock& block = OwnTailBlock(line.size() + 2);
    block.text.append(line);
    block.text.append("\r\n");
    block.starts.push_back(static_cast<std::uint32_t>(block.text.size()));
    ++count_;
}

void TLineList::Append(const TLineList& other)
{
    for (const TBlockRef& ref : other.blocks_) {
        blocks_.push_back({ref.block, count_});
        count_ += ref.block->Count();
    }
    cutAtNul_ = cutAtNul_ || other.cutAtNul_;
}

std::vector<std::string_view> TLineList::SourceText() const
{
    std::vector<std::string_view> pieces;
    pieces.reserve(blocks_.size());
    for (const TBlockRef& ref : blocks_)
        pieces.emplace_back(ref.block->text);
    return pieces;
}

TLineList LoadPatchList(const std::string& path)
{
    return TLineList::FromText(ReadWholeFile(path));
}

int FindLine(const TLineList& list, std::string_view text)
{
    const std::size_t count = std::min<std::size_t>(list.Count(), std::numeric_limits<int>::max());
    for (std::size_t i = 0; i < count; ++i)
        if (AsciiEqualsIgnoreCase(list[i], text))
            return static_cast<int>(i);
    return -1;
}

std::string LookupValue(const TLineList& list, std::string_view name)
{
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const std::string_view line = list[i];
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && cp1251::EqualsIgnoreCase(line.substr(0, equals), name))
            return std::string(line.substr(equals + 1));
    }
    return {};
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
