#include "CommandLine.h"

#include <array>
#include <string_view>

namespace korvel::cli {

namespace {

struct TCommandForm {
    std::string_view name;
    TCommandKind kind;
    std::size_t fileCount;
    std::string_view usage;
};

constexpr std::array<TCommandForm, 4> kCommands = {{
    {"info", TCommandKind::Info, 1, "kvpatch info PATCH"},
    {"apply", TCommandKind::Apply, 2, "kvpatch apply TARGET PATCH"},
    {"rollback", TCommandKind::RollBack, 2, "kvpatch rollback TARGET PATCH"},
    {"status", TCommandKind::Status, 2, "kvpatch status [--verbose] TARGET PATCH"},
}};

std::string AllForms()
{
    std::string text;
    for (const TCommandForm& command : kCommands) {
        text += text.empty() ? "usage: " : "\n       ";
        text += command.usage;
    }
    text += "\n       kvpatch --help | --version";
    return text;
}

[[noreturn]] void Misuse(const std::string& problem, const std::string& forms)
{
    throw EUsageError("kvpatch: " + problem + "\n" + forms);
}

std::string FormOf(const TCommandForm& command)
{
    return "usage: " + std::string(command.usage);
}

bool IsOption(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '-';
}

TCommandLine Standalone(const std::vector<std::string>& args, TCommandKind kind)
{
    if (args.size() > 1)
        Misuse(args[0] + " takes no arguments", "usage: kvpatch " + args[0]);
    return {kind, {}, false};
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    if (args.empty())
        Misuse("no command given", AllForms());
    if (args[0] == "--help")
        return Standalone(args, TCommandKind::Help);
    if (args[0] == "--version")
        return Standalone(args, TCommandKind::Version);
    if (IsOption(args[0]))
        Misuse("unknown option '" + args[0] + "'", AllForms());

    const TCommandForm* command = nullptr;
    for (const TCommandForm& candidate : kCommands)
        if (candidate.name == args[0])
            command = &candidate;
    if (command == nullptr)
        Misuse("unknown command '" + args[0] + "'", AllForms());

    TCommandLine commandLine{command->kind, {}, false};
    bool optionsEnded = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded || !IsOption(arg))
            commandLine.files.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--help")
            return {TCommandKind::Help, {}, false};
        else if (arg == "--verbose" && command->kind == TCommandKind::Status)
            commandLine.verbose = true;
        else
            Misuse("unknown option '" + arg + "' for " + std::string(command->name), FormOf(*command));
    }
    if (commandLine.files.size() != command->fileCount)
        Misuse("wrong number of arguments for " + std::string(command->name), FormOf(*command));
    return commandLine;
}

std::string HelpText()
{
    return "kvpatch " KORVEL_VERSION " - patches a firmware file in place from a text patch, and undoes it.\n"
           "\n"
           "usage: kvpatch info PATCH\n"
           "         Shows the patch's header values, its code lines and its undo section.\n"
           "       kvpatch apply TARGET PATCH\n"
           "         Writes the patch into TARGET. The first time, the bytes it replaces are\n"
           "         added to PATCH as its undo section, so that it can be rolled back.\n"
           "       kvpatch rollback TARGET PATCH\n"
           "         Writes the bytes of the undo section back into TARGET.\n"
           "       kvpatch status [--verbose] TARGET PATCH\n"
           "         Tells, reading only, whether PATCH is applied to TARGET: prints\n"
           "         applied, not applied, partly applied or differs (TARGET holds neither\n"
           "         the new nor the old bytes somewhere: likely another file or firmware).\n"
           "         --verbose adds one row per code line: offset, state and, where the\n"
           "         line differs, the bytes expected and the bytes found.\n"
           "       kvpatch --help | --version\n"
           "\n"
           "Options may stand anywhere after the command; \"--\" ends them, so that\n"
           "a file name after it may start with \"-\". --help after a command shows\n"
           "this help.\n"
           "\n"
           "Exit codes:\n"
           "  0   success; for status: applied\n"
           "  1   the operation ended with \"Возникли ошибки!\"\n"
           "  2   an error was raised; its text is on stderr\n"
           "  3   status: not applied\n"
           "  4   status: partly applied\n"
           "  5   status: differs\n"
           "  64  usage mistake\n";
}

std::string VersionText()
{
    return "kvpatch " KORVEL_VERSION "\n";
}

} // namespace korvel::cli
