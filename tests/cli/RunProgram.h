#pragma once

#include <string>
#include <vector>

namespace korvel::test {

struct TProgramRun {
    std::string out;
    std::string err;
    // The exit status, or 128 plus the signal that ended the program.
    int exitCode = -1;
};

// Runs a program in workDir with stdin from /dev/null (or the file stdinFile names) and waits
// for it; captures stdout (unless stdoutFile names a file to write it to instead) and stderr.
TProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& workDir, const std::string& stdoutFile = {},
                       const std::string& stdinFile = {});

} // namespace korvel::test
