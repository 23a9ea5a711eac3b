#include "CommandLine.h"
#include "Commands.h"
#include "Errors.h"
#include "ExitCode.h"
#include "FileAccess.h"
#include "Language.h"

#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include "ConsoleOutput.h"
#include "Utf16.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

using korvel::cli::TExitCode;

namespace {

int Exit(TExitCode code)
{
    return static_cast<int>(code);
}

int Run(const std::vector<std::string>& args)
{
    korvel::RemoveTemporaryFilesWhenInterrupted();
    korvel::ChooseLanguage("kvpatch");
    try {
        const auto commandLine = korvel::cli::ParseCommandLine(args);
        const TExitCode code = korvel::cli::RunCommand(commandLine, std::cout, std::cerr);
        // A script must not take output that never arrived (a full disk, a closed pipe) for a result.
        if (!std::cout.flush())
            throw std::runtime_error(korvel::Tr("Cannot write to standard output"));
        return Exit(code);
    } catch (const korvel::cli::EUsageError& e) {
        std::cerr << e.what() << '\n';
        return Exit(TExitCode::Usage);
    } catch (const korvel::ERunStoppedError& e) {
        std::cout.flush();
        std::cerr << korvel::cli::StoppedText(e) << '\n';
        return korvel::cli::StoppedExitCode(korvel::sys::TStopOnInterruption::Asked());
    } catch (const korvel::cli::EOperationErrors& e) {
        std::cout.flush();
        std::cerr << korvel::cli::ErrorText(e.Why()) << '\n';
        return Exit(TExitCode::OperationErrors);
    } catch (const std::bad_alloc&) {
        std::cerr << "kvpatch: " << korvel::Tr("Out of memory") << '\n';
        return Exit(TExitCode::Error);
    } catch (const std::exception& e) {
        std::cerr << korvel::cli::ErrorText(e) << '\n';
        return Exit(TExitCode::Error);
    }
}

} // namespace

#ifdef _WIN32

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
    return Run(args);
}

#else

int main(int argc, char* argv[])
{
    return Run(std::vector<std::string>(argv + 1, argv + argc));
}

#endif
