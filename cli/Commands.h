#pragma once

#include "CommandLine.h"
#include "ExitCode.h"

#include <ostream>

namespace korvel::cli {

// Runs one command, printing to out; errors leave as exceptions.
TExitCode RunCommand(const TCommandLine& commandLine, std::ostream& out);

} // namespace korvel::cli
