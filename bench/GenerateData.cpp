// Writes one benchmark case into a folder: a target file of random bytes, a patch of N lines
// of K bytes at random non-overlapping offsets, the same writes as an `xxd -r` listing, and
// the files the operations must produce. The same seed always gives the same bytes.
//
//   korvel-bench-gen FOLDER TARGET_BYTES LINES BYTES_PER_LINE SEED [--varied]
//
// --varied mixes the line shapes a small correctness run should meet: lower-case offsets,
// spaces inside the offset and between the bytes, a leading zero digit left out, and lines
// at the first and the last possible offset. Without it every line looks like
// "00A1B2C3:DEADBEEF".

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: tiny, fast, and the same on every platform and compiler.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() noexcept
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, bound) for bounds far below 2^64.
    std::uint64_t Below(std::uint64_t bound) noexcept { return bound == 0 ? 0 : Next() % bound; }

private:
    std::uint64_t state_;
};

std::uint64_t ParseNumber(std::string_view text, const char* what)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        throw std::runtime_error(std::string("Not a number for ") + what + ": " + std::string(text));
    return value;
}

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("Cannot create " + path.string() + ": " + std::strerror(errno));
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written)
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
}

void WriteFile(const std::filesystem::path& path, const std::string& text)
{
    WriteFile(path, text.data(), text.size());
}

constexpr char kUpper[] = "0123456789ABCDEF";
constexpr char kLower[] = "0123456789abcdef";

void AppendHex(std::string& out, std::uint64_t value, int digits, const char* alphabet)
{
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += alphabet[(value >> shift) & 0xF];
}

void AppendBytes(std::string& out, const std::uint8_t* bytes, std::size_t size, const char* alphabet,
                 std::string_view separator = {})
{
    for (std::size_t i = 0; i < size; ++i) {
        if (i > 0)
            out += separator;
        out += alphabet[bytes[i] >> 4];
        out += alphabet[bytes[i] & 0xF];
    }
}

struct TCase {
    std::filesystem::path folder;
    std::uint64_t targetSize;
    std::uint64_t lines;
    std::uint64_t bytesPerLine;
    std::uint64_t seed;
    bool varied;
};

struct TLine {
    std::uint64_t offset;
    std::uint64_t dataStart;
};

void Generate(const TCase& c)
{
    if (c.lines == 0 || c.bytesPerLine == 0)
        throw std::runtime_error("A case needs at least one line of at least one byte");
    if (c.lines * c.bytesPerLine > c.targetSize)
        throw std::runtime_error("The lines do not fit into the target without overlapping");
    if (c.targetSize > 0x80000000ull)
        throw std::runtime_error("Offsets in a patch reach 7FFFFFFF at most");
    TRandom random(c.seed);

    std::vector<std::uint8_t> target(c.targetSize);
    for (std::size_t i = 0; i < target.size(); i += 8) {
        const std::uint64_t word = random.Next();
        std::memcpy(target.data() + i, &word, std::min<std::size_t>(8, target.size() - i));
    }

    // Non-overlapping ranges, uniformly placed: N sorted points in the room the lines leave
    // free, each shifted by the lines before it.
    const std::uint64_t room = c.targetSize - c.lines * c.bytesPerLine;
    std::vector<TLine> lines(c.lines);
    for (auto& line : lines)
        line.offset = random.Below(room + 1);
    if (c.varied) {
        lines.front().offset = 0;
        lines.back().offset = room;
    }
    std::sort(lines.begin(), lines.end(), [](const TLine& a, const TLine& b) { return a.offset < b.offset; });
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i].offset += i * c.bytesPerLine;
        lines[i].dataStart = i * c.bytesPerLine;
    }
    // Patch lines come in random order, so nothing may rely on them being sorted.
    for (std::size_t i = lines.size() - 1; i > 0; --i)
        std::swap(lines[i], lines[random.Below(i + 1)]);

    // Every new byte differs from the old one, so a byte left unwritten always shows.
    std::vector<std::uint8_t> newBytes(c.lines * c.bytesPerLine);
    for (const TLine& line : lines)
        for (std::uint64_t k = 0; k < c.bytesPerLine; ++k)
            newBytes[line.dataStart + k] =
                static_cast<std::uint8_t>(target[line.offset + k] ^ (1 + random.Below(255)));

    std::string patch;
    patch.reserve(256 + c.lines * (16 + 3 * c.bytesPerLine));
    patch += "Firmware=Benchmark target\r\n";
    patch += "Author=korvel-bench-gen\r\n";
    patch += "Version=1.0\r\n";
    patch += "Description=" + std::to_string(c.lines) + " lines of " + std::to_string(c.bytesPerLine) +
             " bytes, seed " + std::to_string(c.seed) + "\r\n";
    patch += "[Patch_Code]\r\n";
    std::string undo = "\r\n[Patch_Undo]\r\n";
    undo.reserve(undo.size() + c.lines * (11 + 2 * c.bytesPerLine));
    std::string listing;
    listing.reserve(c.lines * (12 + 3 * c.bytesPerLine));

    std::string offsetText;
    for (const TLine& line : lines) {
        const std::uint8_t* data = newBytes.data() + line.dataStart;
        offsetText.clear();
        const std::uint64_t style = c.varied ? random.Below(4) : 0;
        AppendHex(offsetText, line.offset, 8, style == 1 ? kLower : kUpper);
        if (style == 2) {
            // "0001 A0C0 : de ad": spaces anywhere are ignored, and undo lines drop them.
            patch += offsetText.substr(0, 4) + " " + offsetText.substr(4) + " : ";
            AppendBytes(patch, data, c.bytesPerLine, kLower, " ");
        } else if (style == 3 && (data[0] >> 4) == 0) {
            // An odd number of digits: the first byte's leading zero left out.
            patch += offsetText + ":";
            std::string digits;
            AppendBytes(digits, data, c.bytesPerLine, kUpper);
            patch += digits.substr(1);
        } else {
            patch += offsetText + ":";
            AppendBytes(patch, data, c.bytesPerLine, kUpper);
        }
        patch += "\r\n";

        undo += offsetText + ":";
        AppendBytes(undo, target.data() + line.offset, c.bytesPerLine, kUpper);
        undo += "\r\n";

        // xxd -r takes at most 16 bytes from one line; longer writes are split.
        for (std::uint64_t k = 0; k < c.bytesPerLine; k += 16) {
            AppendHex(listing, line.offset + k, 8, kLower);
            listing += ": ";
            AppendBytes(listing, data + k, std::min<std::uint64_t>(16, c.bytesPerLine - k), kLower);
            listing += '\n';
        }
    }

    std::filesystem::create_directories(c.folder);
    WriteFile(c.folder / "patch.kv", patch);
    WriteFile(c.folder / "patch-applied.kv", patch + undo);
    WriteFile(c.folder / "patch.xxd", listing);
    WriteFile(c.folder / "target.bin", target.data(), target.size());
    for (const TLine& line : lines)
        std::memcpy(target.data() + line.offset, newBytes.data() + line.dataStart, c.bytesPerLine);
    WriteFile(c.folder / "expected.bin", target.data(), target.size());
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        const std::vector<std::string_view> args(argv + 1, argv + argc);
        if (args.size() != 5 && !(args.size() == 6 && args[5] == "--varied")) {
            std::fprintf(stderr, "usage: korvel-bench-gen FOLDER TARGET_BYTES LINES BYTES_PER_LINE SEED [--varied]\n");
            return 64;
        }
        Generate({std::filesystem::path(args[0]), ParseNumber(args[1], "TARGET_BYTES"),
                  ParseNumber(args[2], "LINES"), ParseNumber(args[3], "BYTES_PER_LINE"),
                  ParseNumber(args[4], "SEED"), args.size() == 6});
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korvel-bench-gen: %s\n", e.what());
        return 1;
    }
}
