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

// apply and rollback stopped by an interruption end as shells tell a process the signal ended:
// 128 and its number (129 a closed terminal, 130 Ctrl-C, 143 a request to end).
constexpr int StoppedExitCode(int signal) noexcept
{
    return 128 + (signal != 0 ? signal : 2);
}

} // namespace korvel::cli
