#pragma once

#include "CommandLine.h"
#include "ExitCode.h"
#include "Errors.h"

#include <ostream>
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

// Runs one command, printing to out; errors leave as exceptions.
TExitCode RunCommand(const TCommandLine& commandLine, std::ostream& out);

} // namespace korvel::cli
