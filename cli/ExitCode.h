#pragma once

namespace korvel::cli {

// What kvpatch tells a script; --help and the README list the same values.
enum class TExitCode : int {
    Success = 0,          // also: status found the patch applied
    OperationErrors = 1,  // the operation ended with "Возникли ошибки!"
    Error = 2,            // an error was raised; its text is on stderr
    NotApplied = 3,
    PartlyApplied = 4,
    Differs = 5,
    Usage = 64,           // as sysexits.h EX_USAGE
};

} // namespace korvel::cli
