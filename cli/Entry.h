#pragma once

#include "SystemFiles.h"

#include <string>
#include <vector>

namespace korvel::cli {

// The whole of kvpatch for its arguments (without the program's name, UTF-8): runs the
// command, prints its output and errors, and gives the exit code. seam, where given, is asked
// before each file call; a test build of kvpatch hands one in.
int RunKvpatch(const std::vector<std::string>& args, IFileSeam* seam = nullptr);

} // namespace korvel::cli
