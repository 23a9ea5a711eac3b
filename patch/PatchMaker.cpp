#include "PatchMaker.h"

#include "Errors.h"
#include "FileAccess.h"
#include "PatchText.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

namespace korvel {

namespace {

// Big enough for the system to read ahead well; two of them are all the memory a file takes.
constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
// The text goes to the sink in pieces of about this size.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;

// Where a and b first differ, or size. Eight bytes a step: most of two files is equal.
std::size_t EqualPrefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) noexcept
{
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) {
            const std::uint64_t bits = x ^ y;
            if constexpr (std::endian::native == std::endian::little)
                return i + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
            else
                return i + static_cast<std::size_t>(std::countl_zero(bits)) / 8;
        }
    }
    while (i < size && a[i] == b[i])
        ++i;
    return i;
}

// The two files read side by side, a block of each at a time.
class TFilePair {
public:
    TFilePair(const TFile& original, const TFile& modified)
        : original_(original),
          modified_(modified),
          originalBlock_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes)),
          modifiedBlock_(std::make_unique_for_overwrite<std::uint8_t[]>(kBlockBytes))
    {
    }

    // Calls onRun(offset, originalBytes, modifiedBytes, count) for each stretch of differing
    // bytes in [from, to), in order; a stretch across two blocks comes in two calls. Stops early
    // when onRun returns false.
    template <class F>
    void ForEachDifference(std::uint64_t from, std::uint64_t to, F&& onRun)
    {
        for (std::uint64_t block = from; block < to; block += kBlockBytes) {
            const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockBytes, to - block));
            const std::uint8_t* a = originalBlock_.get();
            const std::uint8_t* b = modifiedBlock_.get();
            original_.ReadAt(block, originalBlock_.get(), size);
            modified_.ReadAt(block, modifiedBlock_.get(), size);
            for (std::size_t i = EqualPrefix(a, b, size); i < size;) {
                std::size_t end = i + 1;
                while (end < size && a[end] != b[end])
                    ++end;
                if (!onRun(block + i, a + i, b + i, end - i))
                    return;
                i = end + EqualPrefix(a + end, b + end, size - end);
            }
        }
    }

    std::optional<std::uint64_t> FirstDifference(std::uint64_t from, std::uint64_t to)
    {
        std::optional<std::uint64_t> found;
        ForEachDifference(from, to, [&](std::uint64_t offset, const std::uint8_t*, const std::uint8_t*, std::size_t) {
            found = offset;
            return false;
        });
        return found;
    }

private:
    const TFile& original_;
    const TFile& modified_;
    std::unique_ptr<std::uint8_t[]> originalBlock_;
    std::unique_ptr<std::uint8_t[]> modifiedBlock_;
};

// Gathers the text and hands it on in large pieces.
class TTextOut {
public:
    explicit TTextOut(const TPatchSink& sink) : sink_(sink) { text_.reserve(kPieceBytes + 4096); }

    std::string& Text() noexcept { return text_; }
    void LineEnded()
    {
        text_ += "\r\n";
        if (text_.size() >= kPieceBytes)
            Flush();
    }
    void Flush()
    {
        if (!text_.empty())
            sink_(text_);
        text_.clear();
    }

private:
    const TPatchSink& sink_;
    std::string text_;
};

// How a line shows its bytes: a code line as an author reads them, "0001A0B2: DE AD", an undo
// line as the program stores them, "0001A0B2:DEAD".
enum class TLineStyle { Code, Undo };

// Turns stretches of bytes into lines of at most lineBytes bytes each. Code lines and undo lines
// made from the same stretches are cut alike, so undo line i pairs with code line i.
class TCodeLines {
public:
    TCodeLines(TTextOut& out, std::size_t lineBytes, TLineStyle style)
        : out_(out), lineBytes_(std::max<std::size_t>(lineBytes, 1)), style_(style)
    {
    }

    void Add(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count)
    {
        std::string& text = out_.Text();
        for (std::size_t i = 0; i < count; ++i, ++offset) {
            if (inLine_ == lineBytes_ || offset != lineEnd_ || !open_)
                StartLine(offset);
            char byte[3] = {' '};
            WriteHex(byte + 1, bytes + i, 1);
            if (style_ == TLineStyle::Code)
                text.append(byte, 3);
            else
                text.append(byte + 1, 2);
            ++inLine_;
            ++lineEnd_;
        }
    }

    void Finish()
    {
        if (open_)
            out_.LineEnded();
        open_ = false;
    }

private:
    void StartLine(std::uint64_t offset)
    {
        Finish();
        // Offsets here are at most kMaxPatchOffset: eight digits, the bytes of 32 bits.
        const std::uint8_t bigEndian[4] = {static_cast<std::uint8_t>(offset >> 24), static_cast<std::uint8_t>(offset >> 16),
                                           static_cast<std::uint8_t>(offset >> 8), static_cast<std::uint8_t>(offset)};
        char head[9];
        WriteHex(head, bigEndian, 4);
        head[8] = ':';
        out_.Text().append(head, sizeof head);
        open_ = true;
        inLine_ = 0;
        lineEnd_ = offset;
    }

    TTextOut& out_;
    std::size_t lineBytes_;
    TLineStyle style_;
    bool open_ = false;
    std::size_t inLine_ = 0;
    std::uint64_t lineEnd_ = 0;
};

} // namespace

void CreatePatch(const std::string& originalPath, const std::string& modifiedPath, const TPatchHeader& header,
                 std::size_t lineBytes, TUndoSection undoSection, const TPatchSink& sink,
                 const std::string& outputPath, IFileSeam* seam)
{
    const TFile original(originalPath, TOpenMode::ReadShared, seam);
    const TFile modified(modifiedPath, TOpenMode::ReadShared, seam);
    if (original.Id() == modified.Id())
        throw ECreatePatchError(
            Fill(Tr("Cannot make a patch: \"%s\" and \"%s\" are the same file"),
                 {FullPath(originalPath), FullPath(modifiedPath)}));
    const std::optional<TFileId> output = outputPath.empty() ? std::nullopt : FileIdOf(outputPath);
    for (const TFile* input : {&original, &modified})
        if (output == input->Id())
            throw ECreatePatchError(
                Fill(Tr("Cannot make a patch: the patch would be written over \"%s\""), {FullPath(input->Path())}));

    const std::uint64_t size = original.Size();
    if (modified.Size() != size)
        throw ECreatePatchError(Fill(Tr("Cannot make a patch: \"%s\" is %s bytes long and \"%s\" is %s bytes long; a "
                                        "patch changes bytes in place and cannot change a file's size"),
                                     {FullPath(originalPath), std::to_string(size), FullPath(modifiedPath),
                                      std::to_string(modified.Size())}));

    TFilePair files(original, modified);
    // Checked first, so that an error leaves nothing half written.
    const std::uint64_t namable = std::min(size, kMaxPatchOffset + 1);
    if (const auto beyond = files.FirstDifference(namable, size))
        throw ECreatePatchError(Fill(Tr("Cannot make a patch: the files differ at offset %s, past 7FFFFFFF, the "
                                        "largest offset a patch line can name"),
                                     {OffsetHex(*beyond)}));
    const auto first = files.FirstDifference(0, namable);
    if (!first)
        throw ECreatePatchError(
            Fill(Tr("Cannot make a patch: \"%s\" and \"%s\" are identical; there is nothing to patch"),
                 {FullPath(originalPath), FullPath(modifiedPath)}));

    TTextOut out(sink);
    for (const auto& [name, value] : {std::pair{"Firmware=", &header.Firmware}, {"Author=", &header.Author},
                                      {"Version=", &header.Version}, {"Description=", &header.Description}}) {
        out.Text() += name;
        out.Text() += *value;
        out.LineEnded();
    }
    out.Text() += kCodeMarker;
    out.LineEnded();
    // The stretches of the pass that made the code lines, summed up, so the pass that makes the
    // undo lines can tell that it met the same ones.
    const auto walk = [&](TLineStyle style) {
        TCodeLines lines(out, lineBytes, style);
        std::uint64_t shape = 0xcbf29ce484222325u;
        files.ForEachDifference(*first, namable, [&](std::uint64_t offset, const std::uint8_t* originalBytes,
                                                     const std::uint8_t* modifiedBytes, std::size_t count) {
            lines.Add(offset, style == TLineStyle::Code ? modifiedBytes : originalBytes, count);
            shape = (shape ^ offset) * 0x100000001b3u;
            shape = (shape ^ count) * 0x100000001b3u;
            return true;
        });
        lines.Finish();
        return shape;
    };
    const std::uint64_t codeShape = walk(TLineStyle::Code);
    if (undoSection == TUndoSection::Include) {
        // The layout a first application appends to a patch that ends with a line break.
        out.Text() += "\r\n";
        out.Text() += kUndoMarker;
        out.LineEnded();
        if (walk(TLineStyle::Undo) != codeShape)
            throw ECreatePatchError(Fill(Tr("Cannot make a patch: \"%s\" or \"%s\" changed while the patch was made"),
                                         {FullPath(originalPath), FullPath(modifiedPath)}));
    }
    out.Flush();
}

} // namespace korvel
