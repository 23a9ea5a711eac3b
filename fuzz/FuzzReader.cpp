// The reader on any bytes: splitting, markers, header values, patch lines, offsets and the
// hex codec, each held against the plain model. An EPatchError is an expected outcome where
// the model fails too; any other exception, a mismatch or a sanitizer report is a finding.

#include "Cp1251.h"
#include "Errors.h"
#include "FuzzCheck.h"
#include "PatchLine.h"
#include "PatchPlan.h"
#include "PatchText.h"
#include "Reference.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace korvel;
namespace ref = korvel::reference;

using fuzz::Expect;
using fuzz::Finding;
using fuzz::Lines;

std::string ConvertErrorText(const std::string& converted)
{
    // Builds the exception just for its text, so the comparisons hold in whatever wording
    // EConvertError gives.
    return EConvertError(converted).what();
}

bool IsUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 0x41 is 1, 0xD0 >> 5 is 6 and means 2, 0xE2 >>
        // 4 is 14 and means 3, 0xF0 >> 3 is 30 and means 4. A stray continuation byte such as 0x80
        // matches none and gets 0.
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Tested before the continuation bytes are read, so a sequence cut off by the end of the
        // text is rejected without reading past it.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 2)
                return false;
        i += length;
    }
    return true;
}

std::string Decoded(std::string_view bytesPart)
{
    // Decode gets a bare pointer and no size, so ByteCount alone decides how much room it has; a
    // count too small would show as a sanitizer report. EConvertError passes through to the
    // callers, which compare its text.
    std::string bytes(patch_line::ByteCount(bytesPart), '\0');
    patch_line::Decode(bytesPart, reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// One line through the routines the operations read it with.
void CheckLine(std::string_view line)
{
    // The model parses first, and its error or record is what each later step is held against.
    ref::TRefError expectedError;
    const std::optional<ref::TRecord> expected = ref::ParsePatchLine(line, expectedError);
    std::string_view offsetPart, bytesPart;
    const bool isPatchLine = patch_line::Split(line, offsetPart, bytesPart);
    std::string data;
    try {
        if (isPatchLine)
            data = Decoded(bytesPart);
    } catch (const EConvertError& e) {
        // Expect ends the process through abort instead of throwing, so a failed check inside a
        // try or a handler cannot be mistaken for an expected exception.
        Expect(expectedError.kind == ref::TErrorKind::Convert, "Decode failed where the model parses");
        Expect(e.what() == ConvertErrorText(expectedError.converted), "Decode names the wrong pair");
        return;
    }
    // Reached when Decode raised nothing or the line is no patch line; in both cases the model
    // must have no error either. This has to come before expected is dereferenced below.
    Expect(expectedError.kind == ref::TErrorKind::None, "the line was read where the model rejects it");
    Expect(isPatchLine == expected.has_value(), "Split disagrees on whether the line is one");
    if (!isPatchLine)
        return;
    Expect(patch_line::WithoutSpaces(offsetPart) == expected->offset, "offset text differs");
    Expect(data == expected->data, "decoded bytes differ");

    // The hex codec both ways on the line's bytes.
    const std::string hex = BytesToHex(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    Expect(hex == ref::BytesToHex(expected->data), "BytesToHex differs");
    // The round trip starts from bytes, not from the line's text, because the line may spell the
    // same bytes differently, with spaces for example.
    Expect(Decoded(hex) == data, "Decode(BytesToHex(x)) is not x");

    // The offset gets an error of its own: the model's line parser has already accepted this line,
    // and its offset text can still fail to convert.
    ref::TRefError offsetError;
    const std::optional<std::int32_t> expectedOffset = ref::OffsetValue(expected->offset, offsetError);
    try {
        const std::int32_t offset = patch_line::OffsetOf(offsetPart);
        Expect(expectedOffset && *expectedOffset == offset, "OffsetOf differs");
    } catch (const EConvertError& e) {
        Expect(!expectedOffset, "OffsetOf rejects a valid offset");
        Expect(e.what() == ConvertErrorText(offsetError.converted), "OffsetOf error text differs");
    }
}

// Any text as the bytes part of a line.
void CheckBytesPart(std::string_view text)
{
    ref::TRefError expectedError;
    // The model is given the text after WithoutSpaces, while Decode gets it as it stands, so
    // Decode has to cope with the spaces by itself.
    const std::optional<std::string> expected = ref::HexToBytes(ref::WithoutSpaces(text), expectedError);
    try {
        const std::string bytes = Decoded(text);
        Expect(expected && bytes == *expected, "Decode differs");
    } catch (const EConvertError& e) {
        Expect(!expected, "Decode rejects valid digits");
        Expect(e.what() == ConvertErrorText(expectedError.converted), "Decode error text differs");
    }
}

// A run of lines as the operations see it, against the model's run of the same lines.
void CheckPlan(const TLineList& list, const std::vector<std::string>& lines, TLineRange range,
               ref::TRange expectedRange, std::uint64_t targetSize, TPastEnd pastEnd, ref::TCheck expectedCheck)
{
    // An end at or before the start counts as empty, so first 7 with end 7 or 5 is the same to the
    // model. The bounds are compared only for a section with lines, as those of an empty one carry
    // no meaning.
    const bool expectedEmpty = expectedRange.end <= expectedRange.first;
    Expect(range.Empty() == expectedEmpty, "section emptiness differs");
    if (!expectedEmpty)
        Expect(range.first == expectedRange.first && range.end == expectedRange.end, "section covers other lines");

    const ref::TRun expected = ref::Plan(lines, expectedRange, targetSize, expectedCheck);
    try {
        // The constructor reads the whole run and raises on a bad line, so the checks below see a
        // finished plan. An empty section is planned too and must agree with the model's run of
        // it.
        const TPatchPlan plan(list, range, targetSize, pastEnd);
        Expect(expected.error.kind == ref::TErrorKind::None, "the plan accepts a line the model refuses");
        Expect(plan.Count() == expected.records.size(), "the plan holds another number of lines");
        Expect(plan.RunComplete() == expected.complete, "the plan ends its run elsewhere");
        Expect(plan.Succeeded() == expected.Succeeded(), "the plan reports another outcome");
        for (std::size_t i = 0; i < plan.Count(); ++i) {
            Expect(plan[i].offset == expected.offsets[i], "planned offset differs");
            Expect(std::string_view(reinterpret_cast<const char*>(plan.Data(i)), plan[i].size) ==
                       expected.records[i].data,
                   "planned bytes differ");
            Expect(plan.LineIndex(i) == expectedRange.first + i, "planned line index differs");
        }
    } catch (const EConvertError& e) {
        Expect(expected.error.kind == ref::TErrorKind::Convert, "the plan raises a conversion error wrongly");
        Expect(e.what() == ConvertErrorText(expected.error.converted), "the plan's conversion error text differs");
    } catch (const EOffsetError&) {
        // Offset and read errors are compared by kind alone; only a conversion error also has its
        // text checked. An exception of another type leaves this function and ends as a finding.
        Expect(expected.error.kind == ref::TErrorKind::Offset, "the plan raises an offset error wrongly");
    } catch (const EReadError&) {
        Expect(expected.error.kind == ref::TErrorKind::Read, "the plan raises a read error wrongly");
    }
}

} // namespace

// libFuzzer calls this by name for each input. Nothing is kept between calls, so a finding depends
// on its input alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const TLineList list = TLineList::FromText(text);
    const std::vector<std::string> lines = ref::SplitLines(text);
    Expect(Lines(list) == lines, "FromText splits differently");
    Expect(list.CutAtNul() == (text.find('\0') != std::string::npos), "CutAtNul is wrong");

    // A copy built by sharing reads the same.
    TLineList copy;
    // Starting from one line makes Append join onto a list that already holds something; with no
    // lines it joins onto an empty one.
    if (!lines.empty())
        copy = TLineList::FromText(lines.front() + "\r\n");
    copy.Append(list);
    // The temporary list is gone after this statement, so copy must keep the line readable on its
    // own.
    copy.Append(TLineList::FromText("tail"));
    // Three lines give 1 + 3 + 1 = 5, and no lines give just the tail, 1. The index shift of 1 or
    // 0 below follows from the same case.
    Expect(copy.Count() == list.Count() + (lines.empty() ? 1 : 2), "Append count is wrong");
    for (std::size_t i = 0; i < list.Count(); ++i)
        Expect(copy[i + (lines.empty() ? 0 : 1)] == list[i], "an appended line reads differently");
    Expect(copy[copy.Count() - 1] == "tail", "a line appended last reads differently");

    Expect(FindLine(list, kCodeMarker) == ref::FindLine(lines, kCodeMarker), "FindLine code marker differs");
    Expect(FindLine(list, kUndoMarker) == ref::FindLine(lines, kUndoMarker), "FindLine undo marker differs");

    for (const char* name : {"Firmware", "Author", "Version", "Description"}) {
        const std::string value = LookupValue(list, name);
        Expect(value == ref::LookupValue(lines, name), "LookupValue differs");
        // The value holds arbitrary input bytes, so the conversion must yield well-formed UTF-8
        // even for 0x98, which CP1251 leaves unassigned.
        Expect(IsUtf8(cp1251::ToUtf8(value)), "ToUtf8 gives invalid UTF-8");
    }

    for (std::size_t i = 0; i < list.Count(); ++i)
        CheckLine(list[i]);
    // Reaches Decode with text that Split might never pass on. A carriage return before the line
    // feed stays in, and without a line feed the whole text is used, since substr takes npos as
    // the rest.
    CheckBytesPart(text.substr(0, text.find('\n')));

    // Small enough that an offset of a few digits can fall on either side of the end, which brings
    // short inputs to the past-end cases.
    const std::uint64_t targetSize = 256;
    // The last two arguments are a pair: each TPastEnd must go with the model's check of the same
    // meaning, or the two sides would disagree on lines past the end.
    CheckPlan(list, lines, CodeSection(list), ref::CodeSection(lines), targetSize, TPastEnd::ReadError,
              ref::TCheck::StreamRead);
    CheckPlan(list, lines, UndoSection(list), ref::UndoSection(lines), targetSize, TPastEnd::OffsetError,
              ref::TCheck::Rewrite);
    // The code section once more, now with lines past the end allowed, so a line that raised a
    // read error in the first call can be planned here.
    CheckPlan(list, lines, CodeSection(list), ref::CodeSection(lines), targetSize, TPastEnd::Allowed,
              ref::TCheck::Unchecked);
    return 0;
}
