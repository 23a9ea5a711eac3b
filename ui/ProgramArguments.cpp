/*
 * Turns the words of the command line into an action and a list of files, makes those file names
 * look like dropped ones, and supplies the help and version texts. Both RunProgram functions parse
 * first and act on the result; the files go through NamesAsDropped only when the action is Run.
 * The texts are written for a terminal, and on Windows BoxText lays them out again, so a change to
 * their line layout also shows there. Nothing is kept between calls.
 */
#include "ProgramArguments.h"

#include "Language.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace korvel::ui {

namespace {

// Names are UTF-8 on Windows, where a path built from a plain std::string would be read in the
// system's narrow encoding; char8_t marks the bytes as UTF-8.
std::filesystem::path PathOf(const std::string& name)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
#else
    return std::filesystem::path(name);
#endif
}

std::string NameOf(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string name = path.u8string();
    return std::string(name.begin(), name.end());
#else
    return path.string();
#endif
}

} // namespace

TProgramArguments ParseProgramArguments(const std::vector<std::string>& args)
{
    using TAction = TProgramArguments::TAction;
    TProgramArguments parsed;
    bool optionsEnded = false;
    // The first option decides: --help and --version end the parse, as a mistake does.
    for (const std::string& arg : args) {
        // The size test comes before arg[0], so an empty argument is taken as a file name, as is a
        // lone "-". After "--" even "--help" is a file.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-')
            parsed.files.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--help")
            return {TAction::Help, {}, {}};
        else if (arg == "--version")
            return {TAction::Version, {}, {}};
        else
            return {TAction::Misuse, {},
                    "korvel-patcher: " +
                        Fill(Tr("unknown option '%s'\nTry 'korvel-patcher --help' for more information.\n"), {arg})};
    }
    return parsed;
}

std::vector<std::string> NamesAsDropped(const std::vector<std::string>& fileNames)
{
    std::vector<std::string> names;
    for (const std::string& fileName : fileNames) {
        std::error_code error;
        const std::filesystem::path path = PathOf(fileName);
        // With an error code, is_directory gives false for a missing name instead of throwing. The
        // empty name matches no filter, so PlanDrop refuses the whole list.
        if (fileName.empty() || std::filesystem::is_directory(path, error)) {
            names.emplace_back();
            continue;
        }
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        names.push_back(error ? fileName : NameOf(absolute));
    }
    return names;
}

std::string ProgramHelpText()
{
    // One text, so a translator wraps it anew; its lines stay within a terminal's 80 columns, and
    // the Windows box joins them into paragraphs (BoxText).
    return Tr("Usage: korvel-patcher [OPTION]... [FIRMWARE] [PATCH]\n"
           "Patches a firmware file in place from a text patch, and undoes the patch, in a\n"
           "small window that leads through four steps: choose the firmware file, choose\n"
           "the patch, apply it, roll it back. kvpatch does the same from a terminal.\n"
           "\n"
           "A FIRMWARE file (.smg) and a PATCH (.kv or .fpa) named here, in either order,\n"
           "are chosen at the start as if they had been dropped on the window: a firmware\n"
           "file alone, or with its patch. \"--\" ends the options, so that a file name\n"
           "after it may start with \"-\".\n"
           "\n"
           "Options:\n"
           "      --help     display this help and exit\n"
           "      --version  output version information and exit\n"
           "\n"
           "Without a display to open the window on, the program says so in one line and\n"
           "exits with status 1; a usage mistake exits with status 64.\n");
}

std::string BoxText(const std::string& terminalText)
{
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < terminalText.size();) {
        const std::size_t end = terminalText.find('\n', from);
        lines.push_back(terminalText.substr(from, end == std::string::npos ? std::string::npos : end - from));
        // A final line break ends the loop here, so it adds no empty last line.
        from = end == std::string::npos ? terminalText.size() : end + 1;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 == lines.size())
            break;
        const std::string& next = lines[i + 1];
        // In the help, "in a" and "small window" join with a space, while "Options:" keeps its
        // break. An empty line fails the test on both sides, so a paragraph gap stays two breaks.
        const bool joined = i > 0 && !lines[i].empty() && lines[i].back() != ':' && !next.empty() && next[0] != ' ';
        text += joined ? ' ' : '\n';
    }
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string ProgramVersionText()
{
    return "korvel-patcher " KORVEL_VERSION "\n";
}

} // namespace korvel::ui
