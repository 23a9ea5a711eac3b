#pragma once

// The window program's command line, the same on every system: --help, --version, and the
// files to take at the start as if they had been dropped on the main window.

#include <string>
#include <vector>

namespace korvel::ui {

struct TProgramArguments {
    enum class TAction { Run, Help, Version, Misuse };
    TAction action = TAction::Run;
    // For Run: the files named, in their order.
    std::vector<std::string> files;
    // For Misuse: what is wrong, then how to ask for the help.
    std::string misuse;
};

// args without the program's own name. Options may stand anywhere; "--" ends them.
TProgramArguments ParseProgramArguments(const std::vector<std::string>& args);

// File names as a drop gives them: absolute, and a folder as the empty name of something that
// is not a file. A name that is not there stays a name, as a file dialog takes one. Names are
// UTF-8 on Windows and as the system spells them elsewhere.
std::vector<std::string> NamesAsDropped(const std::vector<std::string>& fileNames);

// What --help and --version print.
std::string ProgramHelpText();
std::string ProgramVersionText();

// A text laid out for a terminal, laid out for a message box, which wraps lines itself: the
// lines of a paragraph joined, so the box does not break them a second time; the first line,
// headings (ending in ":"), indented lines (a list) and the breaks between paragraphs kept; no
// line break at the end.
std::string BoxText(const std::string& terminalText);

// The error box's text when the files named at the start are not what a drop takes.
inline constexpr char kStartFilesRefused[] =
    "Файлы не открыты: укажите один файл прошивки (.smg), один патч (.kv или .fpa) или один "
    "файл прошивки и один патч к нему.";

// The status the program ends with on a usage mistake, as kvpatch.
inline constexpr int kMisuseExitCode = 64;

} // namespace korvel::ui
