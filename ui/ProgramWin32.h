#pragma once

namespace korvel::ui {

// The whole program on Windows: start, the message loop that first shows the main window,
// and the end.
int RunProgram();

} // namespace korvel::ui
