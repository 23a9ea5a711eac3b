#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace korvel::cli {

// A mistake in how kvpatch was called; what() is the whole message for stderr, the right
// form included. Only the command line raises it.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TCommandKind { Help, Version, Info, Apply, RollBack, Status };

struct TCommandLine {
    TCommandKind kind = TCommandKind::Help;
    // info: PATCH; apply, rollback and status: TARGET, PATCH.
    std::vector<std::string> files;
    bool verbose = false;
};

// Reads the arguments after the program name. Options may stand anywhere after the command;
// "--" ends them. Raises EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

} // namespace korvel::cli
