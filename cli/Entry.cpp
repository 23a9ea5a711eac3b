/*
 * Carries one command from its arguments to an exit code, turning the exceptions caught here into
 * text on standard error. Interruption handling and the language come first, then parsing, then
 * the command with the standard streams. Its exit code counts only once standard output has been
 * flushed.
 */
#include "Entry.h"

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

namespace korvel::cli {

namespace {

int Exit(TExitCode code)
{
    return static_cast<int>(code);
}

} // namespace

int RunKvpatch(const std::vector<std::string>& args, IFileSeam* seam)
{
    RemoveTemporaryFilesWhenInterrupted();
    ChooseLanguage("kvpatch");
    try {
        const auto commandLine = ParseCommandLine(args);
        const TExitCode code = RunCommand(commandLine, std::cout, std::cerr, seam);
        // A script must not take output that never arrived (a full disk, a closed pipe) for a result.
        if (!std::cout.flush())
            throw std::runtime_error(Tr("Cannot write to standard output"));
        return Exit(code);
    } catch (const EUsageError& e) {
        std::cerr << e.what() << '\n';
        return Exit(TExitCode::Usage);
    } catch (const ERunStoppedError& e) {
        // Output printed so far goes out before the message, which keeps their order where both
        // streams share a terminal.
        std::cout.flush();
        std::cerr << StoppedText(e) << '\n';
        return StoppedExitCode(sys::TStopOnInterruption::Asked());
    } catch (const EOperationErrors& e) {
        std::cout.flush();
        std::cerr << ErrorText(e.Why()) << '\n';
        return Exit(TExitCode::OperationErrors);
    } catch (const std::bad_alloc&) {
        std::cerr << "kvpatch: " << Tr("Out of memory") << '\n';
        return Exit(TExitCode::Error);
    } catch (const std::exception& e) {
        // Also takes the failed flush raised above. It must stay after bad_alloc, which derives
        // from std::exception.
        std::cerr << ErrorText(e) << '\n';
        return Exit(TExitCode::Error);
    }
}

} // namespace korvel::cli
