#include "ConsoleOutput.h"

#include "Utf16.h"

#include <windows.h>

#include <algorithm>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>

namespace korvel::cli {

namespace {

// A message longer than this is handed over in parts, each ending at a line end where it can.
constexpr std::size_t kMostHeld = std::size_t{64} << 10;
// What one WriteConsoleW call takes; old consoles refuse much more.
constexpr std::size_t kMostPerCall = std::size_t{8} << 10;

bool IsConsole(HANDLE handle)
{
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// The text up to a UTF-8 sequence at its end that is not whole yet.
std::size_t CompletePart(std::string_view text)
{
    std::size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 3 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return text.size();
    const auto byte = static_cast<unsigned char>(text[lead - 1]);
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > text.size() - lead + 1 ? lead - 1 : text.size();
}

// The text up to its last line end, or as much of it as is whole where it has none.
std::size_t LinesPart(std::string_view text)
{
    const std::size_t lineEnd = text.rfind('\n');
    return lineEnd != std::string_view::npos ? lineEnd + 1 : CompletePart(text);
}

class TConsoleBuffer final : public std::streambuf {
public:
    explicit TConsoleBuffer(HANDLE console) : console_(console) {}
    // The last bytes go too, whole or not.
    ~TConsoleBuffer() override { HandOver(held_.size()); }
    TConsoleBuffer(const TConsoleBuffer&) = delete;
    TConsoleBuffer& operator=(const TConsoleBuffer&) = delete;

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        held_ += traits_type::to_char_type(c);
        return HandOverIfFull() ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize size) override
    {
        held_.append(text, static_cast<std::size_t>(size));
        return HandOverIfFull() ? size : 0;
    }

    int sync() override { return HandOver(CompletePart(held_)) ? 0 : -1; }

private:
    bool HandOverIfFull() { return held_.size() < kMostHeld || HandOver(LinesPart(held_)); }

    // Writes the first size bytes held, converted once.
    bool HandOver(std::size_t size)
    {
        const std::wstring wide = WideFromUtf8(std::string_view(held_).substr(0, size));
        held_.erase(0, size);
        for (std::size_t done = 0; done < wide.size();) {
            std::size_t part = std::min(wide.size() - done, kMostPerCall);
            // Not between the two halves of a character outside the basic plane.
            if (done + part < wide.size() && IS_HIGH_SURROGATE(wide[done + part - 1]))
                --part;
            DWORD written = 0;
            if (!::WriteConsoleW(console_, wide.data() + done, static_cast<DWORD>(part), &written, nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        return true;
    }

    HANDLE console_;
    std::string held_;
};

// One standard stream, turned to the console for as long as it lives where it goes to one.
class TConsoleStream {
public:
    TConsoleStream(std::ostream& stream, DWORD which) : stream_(stream)
    {
        const HANDLE handle = ::GetStdHandle(which);
        if (!IsConsole(handle))
            return;
        buffer_.emplace(handle);
        old_ = stream_.rdbuf(&*buffer_);
    }
    ~TConsoleStream()
    {
        if (buffer_) {
            stream_.flush();
            stream_.rdbuf(old_);
        }
    }
    TConsoleStream(const TConsoleStream&) = delete;
    TConsoleStream& operator=(const TConsoleStream&) = delete;

private:
    std::ostream& stream_;
    std::optional<TConsoleBuffer> buffer_;
    std::streambuf* old_ = nullptr;
};

} // namespace

struct TConsoleOutput::TStreams {
    TConsoleStream out{std::cout, STD_OUTPUT_HANDLE};
    TConsoleStream err{std::cerr, STD_ERROR_HANDLE};
};

TConsoleOutput::TConsoleOutput() : streams_(std::make_unique<TStreams>()) {}

TConsoleOutput::~TConsoleOutput() = default;

} // namespace korvel::cli
