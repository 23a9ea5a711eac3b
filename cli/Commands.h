#pragma once

#include "CommandLine.h"
#include "ExitCode.h"
#include "Errors.h"
#include "SystemFiles.h"

#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace korvel::cli {

// The operation ended with "Возникли ошибки!", which is printed already; why() tells why, for
// standard error.
class EOperationErrors {
public:
    explicit EOperationErrors(EPatchError why) : why_(std::move(why)) {}
    const EPatchError& Why() const noexcept { return why_; }

private:
    EPatchError why_;
};

// Runs one command, printing to out, and to err warnings that do not stop it; errors leave as
// exceptions. seam, where given, is asked before each of its file calls.
TExitCode RunCommand(const TCommandLine& commandLine, std::ostream& out, std::ostream& err,
                     IFileSeam* seam = nullptr);

// An error or a warning as standard error shows it: the program's name, the file and the line
// that caused it where they are known, the text itself, and a line for each note.
std::string ErrorText(const std::exception& e, std::string_view kind = {});

// A run stopped by an interruption, as standard error tells it: what became of the target.
std::string StoppedText(const ERunStoppedError& e);

} // namespace korvel::cli
