/*
 * Checks the reading side of patch files from the outside in: text is cut into lines, markers and
 * header values are found among them, and a line's offset and hexadecimal bytes are turned into
 * numbers. Most checks are tables of named cases fed to one parameterized test body. Small helpers
 * chain the line functions, so a case covers splitting and decoding together. Where a table cannot
 * cover enough, the splitter is compared with a plain reference on random text, and the digit
 * readers are tried with nearly every byte value in each place. Refusals are compared by their
 * full message text, so a change of wording breaks these tests too.
 */
#include "Cp1251.h"
#include "Errors.h"
#include "FileAccess.h"
#include "PatchLine.h"
#include "PatchText.h"
#include "Reference.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {
namespace {

using test::ErrorOf;
using test::Lines;
using test::PrintTo;
using test::TTempDir;
using test::WriteFile;

// ---- Lines of a patch file ----

struct TSplitCase {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
    // True when a NUL byte ended the text early; what follows the NUL must then be missing from
    // lines.
    bool cutAtNul;
};

// The parameterized cases run under the name Text/LineSplitting, so the plain TEST further down
// that also uses LineSplitting belongs to a separate suite.
class LineSplitting : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(LineSplitting, GivesTheLinesOfTheFile)
{
    const TSplitCase& c = GetParam();
    const TLineList list = TLineList::FromText(c.text);
    EXPECT_EQ(Lines(list), c.lines);
    EXPECT_EQ(list.CutAtNul(), c.cutAtNul);
}

using namespace std::string_literals;

// The texts holding a NUL need the s suffix: a plain literal would become a std::string that stops
// at the NUL, and cutAtNul would never be exercised. A break ends a line rather than starting one,
// so "a\r\nb\r\n" has two lines and only a second CR LF adds an empty third. LF CR is no pair:
// "a\n\rb" breaks twice and leaves an empty line between.
INSTANTIATE_TEST_SUITE_P(
    Text, LineSplitting,
    ::testing::Values(
        TSplitCase{"Empty", "", {}, false},
        TSplitCase{"CrLf", "a\r\nb\r\nc", {"a", "b", "c"}, false},
        TSplitCase{"LoneLf", "a\nb\nc", {"a", "b", "c"}, false},
        TSplitCase{"LoneCr", "a\rb\rc", {"a", "b", "c"}, false},
        TSplitCase{"MixedEnds", "a\r\nb\rc\nd", {"a", "b", "c", "d"}, false},
        TSplitCase{"OneTrailingCrLfAddsNothing", "a\r\nb\r\n", {"a", "b"}, false},
        TSplitCase{"TwoTrailingCrLfAddOneEmptyLine", "a\r\nb\r\n\r\n", {"a", "b", ""}, false},
        TSplitCase{"TrailingLoneCr", "a\r", {"a"}, false},
        TSplitCase{"LfCrIsTwoBreaks", "a\n\rb", {"a", "", "b"}, false},
        TSplitCase{"EmptyLinesInside", "a\r\n\r\n\nb", {"a", "", "", "b"}, false},
        TSplitCase{"OnlyABreak", "\r\n", {""}, false},
        TSplitCase{"NulEndsTheText", "a\r\nb\0c\r\nd"s, {"a", "b"}, true},
        TSplitCase{"NulAtTheStart", "\0a"s, {}, true},
        TSplitCase{"NothingIsTrimmed", " a \t\r\n\tb ", {" a \t", "\tb "}, false},
        TSplitCase{"ByteOrderMarkStaysInFirstLine", "\xEF\xBB\xBF[Patch_Code]\r\n1:00",
                   {"\xEF\xBB\xBF[Patch_Code]", "1:00"}, false},
        TSplitCase{"EightBitBytesKept", "Author=\xC8\xE2\xE0\xED\r\n", {"Author=\xC8\xE2\xE0\xED"}, false}),
    test::CaseName);

// The splitter takes 64 bytes at a time; line breaks on every side of those edges (a CR LF
// split across two, a lone CR at the end of one) must split as a byte at a time would.
TEST(LineSplitting, MatchesAPlainSplitterAcrossEveryChunkEdge)
{
    // A fixed seed gives the same texts on each run, so a failure can be repeated. Lengths run
    // from 0 to 199, enough to cross up to three 64-byte edges.
    std::mt19937 random(16);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 200, 'x');
        // CR stands twice among the four choices, so about half the characters are CR. That makes
        // lone CRs and CR LF pairs frequent at whatever position an edge falls.
        for (char& c : text)
            c = "x\r\n\r"[random() % 4];
        EXPECT_EQ(test::Lines(TLineList::FromText(text)), reference::SplitLines(text)) << testing::PrintToString(text);
    }
}

TEST(LineList, AppendedLinesFollowInOrder)
{
    TLineList list = TLineList::FromText("a\r\nb");
    // Ends in two breaks, so it holds "x" and an empty line; that empty line has to survive being
    // appended.
    TLineList other = TLineList::FromText("x\r\n\r\n");
    list.Append(other);
    list.Append(TLineList::FromText("z"));
    // Changes other after it was appended to list. The two expectations below show that the lists
    // stay independent: list does not gain this line, and other does not gain "z".
    other.Append(TLineList::FromText("only in other"));
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "x", "", "z"}));
    EXPECT_EQ(Lines(other), (std::vector<std::string>{"x", "", "only in other"}));
}

// ---- Loading a patch file ----

TEST(LoadPatchList, ReadsTheFileByteForByte)
{
    TTempDir dir;
    // Uses all three kinds of line end in one file; the lone CR at the very end closes the last
    // line without adding an empty one.
    WriteFile(dir.File("p.kv"), "Firmware=X\r\n[Patch_Code]\n1A0:DEAD\r");
    EXPECT_EQ(Lines(LoadPatchList(dir.File("p.kv"))),
              (std::vector<std::string>{"Firmware=X", "[Patch_Code]", "1A0:DEAD"}));
}

TEST(LoadPatchList, FailuresNameTheFullPathAndTheReason)
{
    TTempDir dir;
    const std::string missing = dir.File("missing.kv");
    const std::string noSuchFile = test::SystemReason(test::TSystemFailure::NoSuchFile);
    EXPECT_EQ(ErrorOf([&] { LoadPatchList(missing); }), "Cannot open file \"" + missing + "\". " + noSuchFile);

    // A folder exists under the name but cannot be read as a file, so the reason differs from that
    // of a missing file while the start of the message stays the same.
    std::filesystem::create_directory(dir.File("folder.kv"));
    EXPECT_EQ(ErrorOf([&] { LoadPatchList(dir.File("folder.kv")); }),
              "Cannot open file \"" + dir.File("folder.kv") + "\". " +
                  test::SystemReason(test::TSystemFailure::IsAFolder));

    // A relative name is reported with the folder it was resolved against.
    const auto old = std::filesystem::current_path();
    // The current folder belongs to the whole process. It is put back straight after the call,
    // before the expectation, so that later tests and the removal of dir do not run from inside
    // it. The folder sub is never created: the reported path must have "./sub/.." folded away to
    // equal missing.
    std::filesystem::current_path(dir.Path());
    const std::string relativeError = ErrorOf([] { LoadPatchList("./sub/../missing.kv"); });
    std::filesystem::current_path(old);
    EXPECT_EQ(relativeError, "Cannot open file \"" + missing + "\". " + noSuchFile);
}

TEST(LoadPatchList, AFileBeingWrittenByAnotherProgramIsRefused)
{
    TTempDir dir;
    WriteFile(dir.File("p.kv"), "[Patch_Code]\r\n");
    // Has to be a named object: it holds the file until the end of the test, and as it is declared
    // after dir it lets go before dir is destroyed.
    test::THeldLock writer(dir.File("p.kv"));
    EXPECT_EQ(ErrorOf([&] { LoadPatchList(dir.File("p.kv")); }),
              "Cannot open file \"" + dir.File("p.kv") + "\". " + test::SystemReason(test::TSystemFailure::InUse));
}

TEST(LoadPatchList, OthersMayReadMeanwhile)
{
    TTempDir dir;
    WriteFile(dir.File("p.kv"), "a");
    // Stays open during the load below, which must therefore accept another reader of the same
    // file.
    TFile reader(dir.File("p.kv"), TOpenMode::ReadShared);
    EXPECT_EQ(LoadPatchList(dir.File("p.kv")).Count(), 1u);
}

// ---- Markers and header values ----

TEST(FindLine, ComparesWholeLinesIgnoringAsciiCase)
{
    const TLineList list = TLineList::FromText(
        "\xEF\xBB\xBF[Patch_Code]\r\n [Patch_Code]\r\n[Patch_Code] \r\n[pATCH_cODE]\r\n[Patch_Code]\r\n[PATCH_UNDO]");
    EXPECT_EQ(FindLine(list, kCodeMarker), 3);
    EXPECT_EQ(FindLine(list, kUndoMarker), 5);
    // The beginning of a marker is not enough, as the whole line must be equal; -1 means not
    // found, also for an empty list.
    EXPECT_EQ(FindLine(list, "[Patch_Cod"), -1);
    EXPECT_EQ(FindLine(TLineList(), kCodeMarker), -1);
}

// A marker is looked for by searching the text for its "[": only where one starts a line of
// the list does it count, whichever way the list was built.
TEST(FindLine, FindsAMarkerOnlyAtTheStartOfALineOfTheList)
{
    TLineList appended = TLineList::FromText("1:00\r\n");
    // The joined list reads "1:00", "x[Patch_Undo]", "[patch_undo]". The index counts across both
    // parts, so the match is at 2, not at 1 as it would be within the appended text alone.
    appended.Append(TLineList::FromText("x[Patch_Undo]\r\n[patch_undo]\r\n"));
    // Text before the first break continues an earlier line and is no line of this list. The first
    // marker is therefore skipped, "1:00" has index 0 and the second marker index 1.
    const TLineList continuing = TLineList::FromTextContinuing("[Patch_Undo]\r\n1:00\r\n[Patch_Undo]");
    const struct {
        const char* name;
        TLineList list;
        int index;
    } cases[] = {
        {"InsideALine", TLineList::FromText("1:00 [Patch_Undo]\r\n[Patch_Undo]x\r\n[Patch_Undo]"), 2},
        {"FirstOfTwo", TLineList::FromText("[Patch_Undo]\r\n[Patch_Undo]"), 0},
        {"AfterANul", TLineList::FromText("1:00\r\n\0[Patch_Undo]\r\n"s), -1},
        {"AfterTheLastBreakIsALine", TLineList::FromText("1:00\r\n[Patch_Undo]"), 1},
        {"InAnAppendedList", appended, 2},
        {"TextBeforeTheFirstLineOfAContinuation", continuing, 1},
    };
    // The case name is streamed into the message because all the cases share this one expectation.
    for (const auto& c : cases)
        EXPECT_EQ(FindLine(c.list, kUndoMarker), c.index) << c.name;
}

struct TLookupCase {
    const char* name;
    std::string text;
    std::string key;
    // Empty both when the name is missing and when its value is empty; LookupValue gives the same
    // answer for the two.
    std::string value;
};

class Lookup : public ::testing::TestWithParam<TLookupCase> {};

TEST_P(Lookup, FindsTheFirstMatchingName)
{
    EXPECT_EQ(LookupValue(TLineList::FromText(GetParam().text), GetParam().key), GetParam().value);
}

// The first line with the name decides even if its value is empty, so "Description=later" is not
// reached. Only the first "=" separates, which is why "Version=1=2" gives "1=2". The literal after
// the byte order mark is split in two because F is a hexadecimal digit and would otherwise be
// taken into the \xBF escape.
INSTANTIATE_TEST_SUITE_P(
    Header, Lookup,
    ::testing::Values(
        TLookupCase{"Exact", "Firmware=X", "Firmware", "X"},
        TLookupCase{"NameInAnotherCase", "firmware=X", "Firmware", "X"},
        TLookupCase{"ValueKeepsEquals", "Version=1=2", "Version", "1=2"},
        TLookupCase{"ValueNotTrimmed", "Author= A b ", "Author", " A b "},
        TLookupCase{"SpaceBeforeEqualsIsAnotherName", "Author =A", "Author", ""},
        TLookupCase{"Missing", "Firmware=X", "Description", ""},
        TLookupCase{"EmptyValue", "Description=\r\nDescription=later", "Description", ""},
        TLookupCase{"FirstOfTwo", "Author=A\r\nAuthor=B", "Author", "A"},
        TLookupCase{"FoundInsideTheCodeSection", "[Patch_Code]\r\nVersion=2", "Version", "2"},
        TLookupCase{"ByteOrderMarkHidesTheName", "\xEF\xBB\xBF" "Firmware=X", "Firmware", ""},
        TLookupCase{"LineWithoutEquals", "Firmware", "Firmware", ""},
        // "ПРОШИВКА" against "прошивка" in Windows-1251.
        TLookupCase{"CyrillicNameIgnoresCase", "\xEF\xF0\xEE\xF8\xE8\xE2\xEA\xE0=1", "\xCF\xD0\xCE\xD8\xC8\xC2\xCA\xC0", "1"},
        TLookupCase{"YoIgnoresCase", "\xB8=2", "\xA8", "2"}),
    test::CaseName);

TEST(PatchHeader, GivesEachValueUnderItsNameAndDecodesThem)
{
    // There is no Firmware line, which must give an empty field and not an error. The lower-case
    // "version" still fills Version, and Description keeps its second "=".
    const TPatchHeader header = ReadPatchHeader(TLineList::FromText(
        "version=1.2\r\nAuthor=\xC8\xE2\xE0\xED\r\nDescription=Speed=fast\r\n[Patch_Code]\r\n10:AA\r\n"));
    EXPECT_EQ(header.Firmware, "");
    EXPECT_EQ(header.Author, "\xC8\xE2\xE0\xED");
    EXPECT_EQ(header.Version, "1.2");
    EXPECT_EQ(header.Description, "Speed=fast");

    // The header itself keeps the Windows-1251 bytes of the file; InUtf8 returns a converted copy.
    // The four one-byte letters of Author become eight bytes, while plain ASCII values stay as
    // they are.
    const TPatchHeader shown = header.InUtf8();
    EXPECT_EQ(shown.Firmware, "");
    EXPECT_EQ(shown.Author, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"); // "Иван"
    EXPECT_EQ(shown.Version, "1.2");
    EXPECT_EQ(shown.Description, "Speed=fast");
}

// ---- Patch lines ----

TBuff Decoded(std::string_view bytesPart)
{
    // Decode receives only a pointer, so the buffer must have its full size beforehand. ByteCount
    // has to agree with Decode about skipped spaces and odd digit counts: "ABC" needs two bytes,
    // 0A and BC.
    TBuff data(patch_line::ByteCount(bytesPart));
    patch_line::Decode(bytesPart, data.data());
    return data;
}

// A line as the operations read it: the offset text an undo line copies and the bytes
// decoded; none without a ":".
struct TParsedLine {
    // Kept as text and not converted, so an empty or prefixed offset passes here and is refused
    // only by OffsetOf.
    std::string offset;
    TBuff data;
};

std::optional<TParsedLine> ParsedLine(std::string_view line)
{
    std::string_view offsetPart, bytesPart;
    // A line without a colon is no error, just not a patch line; bad digits after a colon raise an
    // error from Decoded instead.
    if (!patch_line::Split(line, offsetPart, bytesPart))
        return std::nullopt;
    return TParsedLine{patch_line::WithoutSpaces(offsetPart), Decoded(bytesPart)};
}

struct TParseCase {
    const char* name;
    std::string line;
    bool gives;
    std::string offset;
    TBuff data;
    // When set, the line must raise exactly this message, and gives, offset and data are not
    // looked at.
    std::string error;
};

class ParseLine : public ::testing::TestWithParam<TParseCase> {};

TEST_P(ParseLine, GivesRecordNoneOrError)
{
    const TParseCase& c = GetParam();
    if (!c.error.empty()) {
        EXPECT_EQ(ErrorOf([&] { ParsedLine(c.line); }), c.error);
        return;
    }
    const std::optional<TParsedLine> rec = ParsedLine(c.line);
    // Stops the test on a mismatch, so the fields are compared only when a record is both expected
    // and present.
    ASSERT_EQ(rec.has_value(), c.gives);
    if (rec) {
        EXPECT_EQ(rec->offset, c.offset);
        EXPECT_EQ(rec->data, c.data);
    }
}

// Only the first colon separates; later ones are read as digits and refused. An odd count is
// padded in front before pairing, which decides the pair that is named: "FF:00" has five
// characters, becomes "0FF:00" and splits into 0F, F: and 00, so the message names "$F:". In the
// same way "5678:FF" becomes 05, 67, 8:, FF and names "$8:".
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    ::testing::Values(
        TParseCase{"SpacesAnywhere", "1A0 : DE AD be ef", true, "1A0", {0xDE, 0xAD, 0xBE, 0xEF}, ""},
        TParseCase{"OddDigitCountGetsLeadingZero", "1A0:ABC", true, "1A0", {0x0A, 0xBC}, ""},
        TParseCase{"NoBytes", "1A0:", true, "1A0", {}, ""},
        TParseCase{"OnlySpacesAfterColon", "1A0:   ", true, "1A0", {}, ""},
        TParseCase{"EmptyOffsetParses", ":FF", true, "", {0xFF}, ""},
        TParseCase{"PrefixedOffsetParses", "0x1A0:FF", true, "0x1A0", {0xFF}, ""},
        TParseCase{"TabStaysInOffset", "1A0\t:FF", true, "1A0\t", {0xFF}, ""},
        TParseCase{"OffsetCaseKept", " 1a0 :ff", true, "1a0", {0xFF}, ""},
        TParseCase{"NoColon", "1A0 DEAD", false, "", {}, ""},
        TParseCase{"EmptyLine", "", false, "", {}, ""},
        TParseCase{"SecondColonIsABytePair", "1A0:FF:00", false, "", {}, "'$F:' is not a valid integer value"},
        TParseCase{"EightDigitOffset", "0001a2B4:DEAD", true, "0001a2B4", {0xDE, 0xAD}, ""},
        TParseCase{"FirstColonBeforeTheNinthCharacter", "1A0:5678:FF", false, "", {}, "'$8:' is not a valid integer value"},
        TParseCase{"BadPair", "1A0:G1", false, "", {}, "'$G1' is not a valid integer value"},
        TParseCase{"TabInBytes", "1A0:F\tF0", false, "", {}, "'$F\t' is not a valid integer value"},
        TParseCase{"TabInBytesLaterPair", "1A0:FF\t0", false, "", {}, "'$\t0' is not a valid integer value"},
        TParseCase{"CyrillicInErrorIsDecoded", "1A0:\xC6" "0", false, "", {}, "'$\xD0\x96" "0' is not a valid integer value"}),
    test::CaseName);

// ---- Offsets ----

struct TOffsetCase {
    const char* name;
    std::string text;
    std::int32_t value;
    // Empty for a text that converts; otherwise the expected message, and value is ignored.
    std::string error;
};

class Offset : public ::testing::TestWithParam<TOffsetCase> {};

TEST_P(Offset, ConvertsOrRejects)
{
    const TOffsetCase& c = GetParam();
    if (c.error.empty())
        EXPECT_EQ(patch_line::OffsetOf(c.text), c.value);
    else
        EXPECT_EQ(ErrorOf([&] { patch_line::OffsetOf(c.text); }), c.error);
}

// The limit is 32 bits of value, not eight digits: "0FFFFFFFF" has nine digits and still gives -1,
// while "100000000" needs a 33rd bit and is refused. From 80000000 upward the same bits are read
// as a negative number. In a long text the message keeps the "$" and 63 characters, then an
// ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Texts, Offset,
    ::testing::Values(
        TOffsetCase{"LeadingZeros", "00000001A0", 0x1A0, ""},
        TOffsetCase{"LowerCase", "1a0", 0x1A0, ""},
        TOffsetCase{"Zero", "0", 0, ""},
        TOffsetCase{"LargestPositive", "7FFFFFFF", 0x7FFFFFFF, ""},
        TOffsetCase{"TopBitIsNegative", "80000000", INT32_MIN, ""},
        TOffsetCase{"AllOnesIsMinusOne", "FFFFFFFF", -1, ""},
        TOffsetCase{"NineDigitsWithLeadingZero", "0FFFFFFFF", -1, ""},
        TOffsetCase{"MoreThan32Bits", "100000000", 0, "'$100000000' is not a valid integer value"},
        TOffsetCase{"Empty", "", 0, "'$' is not a valid integer value"},
        TOffsetCase{"Prefix", "0x1A0", 0, "'$0x1A0' is not a valid integer value"},
        TOffsetCase{"Tab", "1A0\t", 0, "'$1A0\t' is not a valid integer value"},
        TOffsetCase{"Sign", "-1", 0, "'$-1' is not a valid integer value"},
        TOffsetCase{"Dollar", "$10", 0, "'$$10' is not a valid integer value"},
        // A hostile line must not make a message box of megabytes.
        TOffsetCase{"LongTextIsCutShort", std::string(70, '0') + "x", 0,
                    "'$" + std::string(63, '0') + "\u2026' is not a valid integer value"}),
    test::CaseName);

// ---- Hexadecimal codec ----

TEST(HexCodec, RoundTripsAndRejects)
{
    EXPECT_EQ(Decoded("00ff10Ab"), (TBuff{0x00, 0xFF, 0x10, 0xAB}));
    EXPECT_EQ(Decoded("F"), (TBuff{0x0F}));
    EXPECT_TRUE(Decoded("").empty());
    // Spaces are skipped; any other character is a digit like any other.
    EXPECT_EQ(Decoded("A B"), (TBuff{0xAB}));
    // Sixteen digits in a row, then a space, then one more pair, so a long run must end cleanly
    // before the rest is read.
    EXPECT_EQ(Decoded("0123456789abcdef 0A"), (TBuff{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x0A}));
    EXPECT_EQ(Decoded("01234567 89"), (TBuff{0x01, 0x23, 0x45, 0x67, 0x89}));
    // The tab counts as a digit, which makes three characters; with the leading zero the pairs are
    // "0A" and "\tB", and the second is refused.
    EXPECT_EQ(ErrorOf([] { Decoded("A\tB"); }), "'$\tB' is not a valid integer value");
    EXPECT_EQ(BytesToHex(TBuff{0x00, 0x0A, 0xBC, 0xFF}), "000ABCFF");
    EXPECT_EQ(BytesToHex(TBuff{}), "");
    TBuff all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    // Takes all 256 byte values through both directions, so encoder and decoder must agree on each
    // of them.
    EXPECT_EQ(Decoded(BytesToHex(all)), all);
}

// Every byte value, in every place of a run of digits, must decode or be refused (naming its
// pair) exactly as a plain digit-by-digit reading says.
TEST(HexCodec, EveryByteInEveryPlaceDecodesOrNamesItsPair)
{
    // The reference reading of one digit, kept apart from the code under test. The low four bits
    // of 'A' (0x41) and 'a' (0x61) are both 1, so adding 9 gives 10 for either case; -1 marks
    // anything that is no digit.
    const auto value = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))
            return (c & 0x0F) + 9;
        return -1;
    };
    // One base has 24 digits and the other 23, so each place is tried both with and without the
    // leading zero that shifts the pairs.
    for (const std::string base : {"0123456789abcdefABCDEF98", "F0123456789abcdefABCDEF"}) {
        for (std::size_t place = 0; place < base.size(); ++place) {
            for (int c = 0; c < 256; ++c) {
                // A space is dropped rather than refused, which would change the digit count and
                // pair the rest differently from the expectation built below.
                if (c == ' ')
                    continue;
                std::string digits = base;
                digits[place] = static_cast<char>(c);
                // An odd count is read with a "0" in front.
                const std::string padded = digits.size() % 2 == 1 ? "0" + digits : digits;
                // The place moves by one when a zero was put in front. Clearing the lowest bit
                // then gives the start of its pair: in the 23-digit base, place 0 becomes 1 and
                // its pair starts at 0, while place 1 becomes 2 and its pair starts at 2.
                const std::size_t at = place + padded.size() - digits.size();
                const std::string pair = padded.substr(at & ~std::size_t{1}, 2);
                if (value(static_cast<char>(c)) < 0) {
                    // The expected text comes from the exception class itself, so control
                    // characters and bytes above 0x7F need no separate table of how they are
                    // shown.
                    EXPECT_EQ(ErrorOf([&] { Decoded(digits); }), EConvertError("$" + pair).what())
                        << testing::PrintToString(digits);
                    continue;
                }
                TBuff expected;
                for (std::size_t i = 0; i < padded.size(); i += 2)
                    expected.push_back(static_cast<std::uint8_t>(value(padded[i]) * 16 + value(padded[i + 1])));
                EXPECT_EQ(Decoded(digits), expected) << testing::PrintToString(digits);
            }
        }
    }
}

// The same for every place of an eight-digit offset.
TEST(Offset, EveryByteInEveryPlaceConvertsOrIsRefused)
{
    for (std::size_t place = 0; place < 8; ++place) {
        for (int c = 0; c < 256; ++c) {
            if (c == ' ')
                continue;
            std::string text = "7aB0c9F1";
            text[place] = static_cast<char>(c);
            // The bound at 0x80 keeps the expectation to ASCII digits, whatever the C library
            // answers for higher bytes.
            const bool digit = std::isxdigit(c) != 0 && c < 0x80;
            if (!digit) {
                EXPECT_EQ(ErrorOf([&] { patch_line::OffsetOf(text); }), EConvertError("$" + text).what())
                    << testing::PrintToString(text);
                continue;
            }
            // Eight digits always fit in an unsigned long. A first digit of 8 or more sets the top
            // bit, so "FaB0c9F1" is expected as a negative offset.
            const auto expected = static_cast<std::int32_t>(std::stoul(text, nullptr, 16));
            EXPECT_EQ(patch_line::OffsetOf(text), expected) << text;
        }
    }
}

// ---- Windows-1251 ----

TEST(Cp1251, FoldsCaseOfEveryLetterPair)
{
    // Lower and upper forms of every letter with a case in Windows-1251.
    const std::string lower = "abcxyz\xE0\xFF\xB8\x90\x83\x9A\x9C\x9D\x9E\x9F\xA2\xBC\xB4\xBA\xBF\xB3\xBE";
    // Each character is the upper form of the one at the same index in lower, so the two strings
    // must be edited together. The distances differ: 0xE0 and 0xC0 are 32 apart, 0xB8 and 0xA8 are
    // 16, 0xA2 and 0xA1 just 1, so no single subtraction can fold them all.
    const std::string upper = "ABCXYZ\xC0\xDF\xA8\x80\x81\x8A\x8C\x8D\x8E\x8F\xA1\xA3\xA5\xAA\xAF\xB2\xBD";
    EXPECT_TRUE(cp1251::EqualsIgnoreCase(lower, upper));
    // Checks the same pairs byte by byte, so that a failure tells the index of the pair.
    for (std::size_t i = 0; i < lower.size(); ++i)
        EXPECT_EQ(cp1251::ToUpper(static_cast<unsigned char>(lower[i])), static_cast<unsigned char>(upper[i])) << i;
    // Signs and digits have no case, and the sign 0xB5 is not the letter 0x95.
    EXPECT_FALSE(cp1251::EqualsIgnoreCase("\xB5", "\x95"));
    // These two are 16 apart, as 0xB8 and 0xA8 are, yet must not fold together.
    EXPECT_FALSE(cp1251::EqualsIgnoreCase("1", "!"));
    // Equal up to the shorter length is not equal.
    EXPECT_FALSE(cp1251::EqualsIgnoreCase("ab", "abc"));
}

TEST(Cp1251, DecodesToUtf8)
{
    EXPECT_EQ(cp1251::ToUtf8("\xCF\xE0\xF2\xF7 Info"), "\xD0\x9F\xD0\xB0\xD1\x82\xD1\x87 Info"); // "Патч Info"
    // One byte can grow to two or three: the two letters take two bytes each, the euro and numero
    // signs three each.
    EXPECT_EQ(cp1251::ToUtf8("\xA8\xB8\x88\xB9"), "\xD0\x81\xD1\x91\xE2\x82\xAC\xE2\x84\x96");  // Ёё€№
    // Windows-1251 assigns no character to 0x98, so it comes out as the replacement character
    // U+FFFD instead of being dropped or raising an error.
    EXPECT_EQ(cp1251::ToUtf8("\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(cp1251::ToUtf8("plain"), "plain");
}

} // namespace
} // namespace korvel
