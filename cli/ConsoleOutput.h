#pragma once

#include <memory>

namespace korvel::cli {

// Standard output and standard error as a Windows console shows them. Where a stream goes to a
// console, its text is handed over in UTF-16 a whole message at a time (at each flush, and at
// line ends when a long text fills the buffer): the console reads single bytes in its own code
// page, so UTF-8 written byte by byte shows one replacement glyph per byte. Where a stream is
// redirected, it writes the same bytes as on Linux. Set up for as long as the object lives.
class TConsoleOutput {
public:
    TConsoleOutput();
    ~TConsoleOutput();
    TConsoleOutput(const TConsoleOutput&) = delete;
    TConsoleOutput& operator=(const TConsoleOutput&) = delete;

private:
    struct TStreams;
    std::unique_ptr<TStreams> streams_;
};

} // namespace korvel::cli
