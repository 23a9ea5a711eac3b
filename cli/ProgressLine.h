#pragma once

#include "Messages.h"
#include "RunControl.h"

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace korvel::cli {

// When the figure of a run is shown.
enum class TProgressShow {
    WhenSlow,  // on a terminal, once the run has lasted a second
    Always,    // --progress: from the first figure, wherever standard error goes
    Never,     // --quiet
};

// A run's figure as one line on standard error, redrawn in place and cleared at the end, so
// the outcome messages stand as without it: the part done, the bytes read and written, the
// rate, and in a set the patch being worked on. Ctrl-C and a request to end ask the run to
// stop.
class TProgressLine final : public IRunControl {
public:
    TProgressLine(std::ostream& err, TProgressShow show, std::vector<std::string> patchNames);
    ~TProgressLine() override;
    TProgressLine(const TProgressLine&) = delete;
    TProgressLine& operator=(const TProgressLine&) = delete;

    void Progress(const TRunProgress& progress) override;
    bool StopAsked() override;
    // Takes the line away, before a message is printed in its place.
    void Clear();

private:
    std::ostream& err_;
    bool shown_;
    bool whenSlow_;
    std::vector<std::string> patchNames_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::size_t drawn_ = 0;
};

// Whether standard error is a terminal a person reads.
bool StandardErrorIsTerminal();

} // namespace korvel::cli
