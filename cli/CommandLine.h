#pragma once

#include "PatchMaker.h"
#include "PatchText.h"
#include "ProgressLine.h"

#include <cstddef>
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

enum class TCommandKind { Help, Version, Info, Apply, RollBack, Status, Create, Bind };

// The largest --line-bytes: a line of it is some 200 KB of text.
inline constexpr std::size_t kMaxLineBytes = 65536;

struct TCreateOptions {
    std::string output;  // empty: stdout
    bool outputNamed = false;  // -o named a file
    bool force = false;
    TPatchHeader header;  // already in Windows-1251
    std::size_t lineBytes = kDefaultLineBytes;
    TUndoSection undoSection = TUndoSection::Include;
};

// apply -o: the patched copy; the target and the patches are only read.
struct TCopyOptions {
    std::string path;  // empty: no copy, the target is patched in place
    bool force = false;
};

struct TCommandLine {
    TCommandKind kind = TCommandKind::Help;
    // info: PATCH; apply, rollback and status: TARGET, PATCH...; create: ORIGINAL, MODIFIED;
    // bind: FIRMWARE, PATCH.
    std::vector<std::string> files;
    bool verbose = false;
    // apply and rollback: check everything, write nothing, tell what would be written.
    bool dryRun = false;
    // apply and rollback: the run's figure; Never (--quiet) also leaves the outcome messages out.
    TProgressShow progress = TProgressShow::WhenSlow;
    TCreateOptions create = {};
    TCopyOptions copy = {};
};

// Reads the arguments after the program name. Options may stand anywhere after the command;
// "--" ends them. Raises EUsageError.
TCommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();
std::string VersionText();

} // namespace korvel::cli
