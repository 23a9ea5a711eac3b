#pragma once

// A slow, plain model of the patch format and of the two operations, written from the format's
// rules one step at a time. The engine reads and writes in batches for speed; the fuzzers hold
// every result of it against this model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::reference {

enum class TErrorKind { None, Convert, Offset, Read, UndoData, Mismatch };

struct TRefError {
    TErrorKind kind = TErrorKind::None;
    // For a conversion error, the converted text with its "$"; the 8-bit patch text.
    std::string converted;
};

inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

inline bool AsciiEqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i]))
            return false;
    return true;
}

inline std::vector<std::string> SplitLines(std::string_view text)
{
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
            open = true;
        }
    }
    if (open)
        lines.push_back(line);
    return lines;
}

inline int FindLine(const std::vector<std::string>& lines, std::string_view text)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (AsciiEqualsIgnoreCase(lines[i], text))
            return static_cast<int>(i);
    return -1;
}

// Names are ASCII here; no Windows-1251 letter folds onto an ASCII one, so ASCII folding
// gives the same answer as the code page's.
inline std::string LookupValue(const std::vector<std::string>& lines, std::string_view name)
{
    for (const std::string& line : lines) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && AsciiEqualsIgnoreCase(std::string_view(line).substr(0, equals), name))
            return line.substr(equals + 1);
    }
    return {};
}

// Two digits per byte after a "0" put in front of an odd count; the first bad pair fails.
inline std::optional<std::string> HexToBytes(std::string text, TRefError& error)
{
    if (text.size() % 2 == 1)
        text.insert(text.begin(), '0');
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            error = {TErrorKind::Convert, "$" + text.substr(i, 2)};
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

inline std::string BytesToHex(std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

// "$" and the text: one or more hex digits; before each further digit the value so far must
// not exceed 0FFFFFFF; the 32 bits are taken as signed.
inline std::optional<std::int32_t> OffsetValue(const std::string& text, TRefError& error)
{
    std::uint32_t value = 0;
    bool ok = !text.empty();
    for (std::size_t i = 0; ok && i < text.size(); ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || (i > 0 && value > 0x0FFFFFFFu))
            ok = false;
        else
            value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (!ok) {
        error = {TErrorKind::Convert, "$" + text};
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

struct TRecord {
    std::string offset;  // as written, spaces removed
    std::string data;
};

inline std::string WithoutSpaces(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c != ' ')
            out += c;
    return out;
}

// nullopt with error.kind None: the line has no ":".
inline std::optional<TRecord> ParsePatchLine(std::string_view line, TRefError& error)
{
    if (line.find(':') == std::string_view::npos)
        return std::nullopt;
    const std::string text = WithoutSpaces(line);
    const std::size_t colon = text.find(':');
    std::optional<std::string> data = HexToBytes(text.substr(colon + 1), error);
    if (!data)
        return std::nullopt;
    return TRecord{text.substr(0, colon), *data};
}

struct TRange {
    std::size_t first = 0;
    std::size_t end = 0;
};

inline TRange WithoutClosingEmptyLines(const std::vector<std::string>& lines, TRange range)
{
    while (range.end > range.first && lines[range.end - 1].empty())
        --range.end;
    return range;
}

inline TRange CodeSection(const std::vector<std::string>& lines)
{
    const int code = FindLine(lines, "[Patch_Code]");
    const int undo = FindLine(lines, "[Patch_Undo]");
    if (code <= 0)
        return {};
    const std::size_t first = static_cast<std::size_t>(code) + 1;
    const std::size_t end = undo == -1 ? lines.size() : static_cast<std::size_t>(undo < 0 ? 0 : undo);
    if (end <= first)
        return {};
    return WithoutClosingEmptyLines(lines, {first, end});
}

inline TRange UndoSection(const std::vector<std::string>& lines)
{
    const int undo = FindLine(lines, "[Patch_Undo]");
    if (undo <= 0)
        return {};
    return WithoutClosingEmptyLines(lines, {static_cast<std::size_t>(undo) + 1, lines.size()});
}

enum class TCheck { StreamRead, Rewrite, Unchecked };

struct TRun {
    std::vector<TRecord> records;
    std::vector<std::uint32_t> offsets;
    bool complete = true;
    TRefError error;
    bool Succeeded() const { return error.kind == TErrorKind::None && !records.empty() && complete; }
};

// The lines of a range in order, up to the first line without ":" or the first bad line.
inline TRun Plan(const std::vector<std::string>& lines, TRange range, std::uint64_t targetSize, TCheck check)
{
    TRun run;
    for (std::size_t i = range.first; i < range.end; ++i) {
        std::optional<TRecord> record = ParsePatchLine(lines[i], run.error);
        if (run.error.kind != TErrorKind::None)
            return run;
        if (!record) {
            run.complete = false;
            return run;
        }
        const std::optional<std::int32_t> offset = OffsetValue(record->offset, run.error);
        if (!offset)
            return run;
        if (*offset < 0) {
            run.error.kind = TErrorKind::Offset;
            return run;
        }
        if (!record->data.empty() && static_cast<std::uint64_t>(*offset) + record->data.size() > targetSize) {
            if (check == TCheck::StreamRead) {
                run.error.kind = TErrorKind::Read;
                return run;
            }
            if (check == TCheck::Rewrite) {
                run.error.kind = TErrorKind::Offset;
                return run;
            }
        }
        run.records.push_back(*record);
        run.offsets.push_back(static_cast<std::uint32_t>(*offset));
    }
    return run;
}

// Each line in turn, as a plain seek and write would leave the target.
inline std::string Write(std::string target, const TRun& run)
{
    for (std::size_t i = 0; i < run.records.size(); ++i) {
        const std::string& data = run.records[i].data;
        // A line of no bytes writes nothing, wherever it points.
        if (data.empty())
            continue;
        if (run.offsets[i] + data.size() > target.size())
            target.resize(run.offsets[i] + data.size(), '\0');
        target.replace(run.offsets[i], data.size(), data);
    }
    return target;
}

// The undo lines a first application gathers: every backup is read before any write.
inline std::vector<std::string> UndoLines(const std::string& target, const TRun& run)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < run.records.size(); ++i) {
        const std::size_t size = run.records[i].data.size();
        lines.push_back(run.records[i].offset + ":" +
                        (size == 0 ? "" : BytesToHex(std::string_view(target).substr(run.offsets[i], size))));
    }
    return lines;
}

// What the code lines find in the target, byte by byte: each byte is judged by the last line
// that writes it, and undo line i holds the old bytes of code line i when both name the same
// offset and byte count.
enum class TLineState { Applied, NotApplied, PartlyApplied, Unchanged, Differs };

struct TJudgement {
    std::vector<bool> paired;
    std::vector<TLineState> states;
    // Some byte a paired line owns is neither its new nor its old one.
    bool strangeByte = false;
};

inline TJudgement Judge(const std::string& target, const TRun& code, const TRun& undo)
{
    const std::size_t count = code.records.size();
    TJudgement judged;
    judged.paired.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        judged.paired[i] = i < undo.records.size() && undo.offsets[i] == code.offsets[i] &&
                           undo.records[i].data.size() == code.records[i].data.size();
    std::vector<bool> owns(count), allNew(count, true), allOld(count, true), eachEither(count, true);
    for (std::size_t at = 0; at < target.size(); ++at) {
        std::size_t owner = count;
        for (std::size_t i = 0; i < count; ++i)
            if (code.offsets[i] <= at && at < code.offsets[i] + code.records[i].data.size())
                owner = i;
        if (owner == count)
            continue;
        const std::size_t k = at - code.offsets[owner];
        const char found = target[at], newByte = code.records[owner].data[k];
        owns[owner] = true;
        allNew[owner] = allNew[owner] && found == newByte;
        if (!judged.paired[owner]) {
            allOld[owner] = false;
            continue;
        }
        const char oldByte = undo.records[owner].data[k];
        allOld[owner] = allOld[owner] && found == oldByte;
        if (found != newByte && found != oldByte) {
            eachEither[owner] = false;
            judged.strangeByte = true;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = code.records[i].data.size();
        TLineState state;
        if (size > 0 && code.offsets[i] + size > target.size())
            state = TLineState::Differs;
        else if (!owns[i] || (allNew[i] && judged.paired[i] && allOld[i]))
            state = TLineState::Unchanged;
        else if (allNew[i])
            state = TLineState::Applied;
        else if (!judged.paired[i] || allOld[i])
            state = TLineState::NotApplied;
        else if (eachEither[i])
            state = TLineState::PartlyApplied;
        else
            state = TLineState::Differs;
        judged.states.push_back(state);
    }
    return judged;
}

// Why a re-application (rollBack false) or a roll back must not write: a line it writes whose
// old bytes the undo lines do not hold, or a byte that neither the patch nor its undo data
// accounts for. None where it may.
inline TErrorKind Refusal(const std::string& target, const TRun& code, const TRun& undo, bool rollBack)
{
    const TJudgement judged = Judge(target, code, undo);
    const std::size_t count = code.records.size(), undoCount = undo.records.size();
    if (!rollBack) {
        for (std::size_t i = 0; i < count; ++i)
            if (!code.records[i].data.empty() && !judged.paired[i])
                return TErrorKind::UndoData;
    } else {
        for (std::size_t i = 0; i < undoCount; ++i)
            if (i >= count || !judged.paired[i])
                return TErrorKind::UndoData;
        if (undoCount > 0 && undo.complete)
            for (std::size_t i = undoCount; i < count; ++i)
                if (judged.states[i] == TLineState::Applied)
                    return TErrorKind::UndoData;
    }
    return judged.strangeByte ? TErrorKind::Mismatch : TErrorKind::None;
}

} // namespace korvel::reference
