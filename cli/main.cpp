#include "CommandLine.h"
#include "Commands.h"
#include "ExitCode.h"

#include <exception>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

using korvel::cli::TExitCode;

namespace {

int Exit(TExitCode code)
{
    return static_cast<int>(code);
}

} // namespace

int main(int argc, char* argv[])
{
    try {
        const auto commandLine = korvel::cli::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
        const TExitCode code = korvel::cli::RunCommand(commandLine, std::cout);
        // A script must not take output that never arrived (a full disk, a closed pipe) for a result.
        if (!std::cout.flush())
            throw std::runtime_error("Cannot write to standard output");
        return Exit(code);
    } catch (const korvel::cli::EUsageError& e) {
        std::cerr << e.what() << '\n';
        return Exit(TExitCode::Usage);
    } catch (const std::bad_alloc&) {
        std::cerr << "Out of memory\n";
        return Exit(TExitCode::Error);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return Exit(TExitCode::Error);
    }
}
