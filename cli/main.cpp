// kvpatch's start: its arguments as UTF-8, handed to the program's entry.
#include "Entry.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include "ConsoleOutput.h"
#include "Utf16.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The output is UTF-8 with plain "\n" line ends, the same bytes as on Linux: a console is told
// to show UTF-8 for as long as the program runs, and nothing turns "\n" into "\r\n".
class TUtf8Output {
public:
    TUtf8Output() : oldCodePage_(::GetConsoleOutputCP())
    {
        ::SetConsoleOutputCP(CP_UTF8);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
    ~TUtf8Output()
    {
        if (oldCodePage_ != 0)
            ::SetConsoleOutputCP(oldCodePage_);
    }
    TUtf8Output(const TUtf8Output&) = delete;
    TUtf8Output& operator=(const TUtf8Output&) = delete;

private:
    UINT oldCodePage_;
};

} // namespace

// The arguments as UTF-16, so file names in any language arrive whole.
int wmain(int argc, wchar_t* argv[])
{
    const TUtf8Output output;
    const korvel::cli::TConsoleOutput console;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(korvel::Utf8FromWide(argv[i]));
    return korvel::cli::RunKvpatch(args);
}

#else

int main(int argc, char* argv[])
{
    return korvel::cli::RunKvpatch(std::vector<std::string>(argv + 1, argv + argc));
}

#endif
