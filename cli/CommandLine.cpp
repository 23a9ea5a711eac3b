#include "CommandLine.h"

#include "Cp1251.h"
#include "PatchText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <variant>

namespace korvel::cli {

namespace {

struct TCommandForm {
    std::string_view name;
    TCommandKind kind;
    std::size_t fileCount;
    // True when any number of patches may follow the first fileCount files.
    bool morePatches;
    std::string_view usage;
};

constexpr std::array<TCommandForm, 5> kCommands = {{
    {"info", TCommandKind::Info, 1, false, "kvpatch info PATCH"},
    {"apply", TCommandKind::Apply, 2, true, "kvpatch apply [--dry-run] TARGET PATCH..."},
    {"rollback", TCommandKind::RollBack, 2, true, "kvpatch rollback [--dry-run] TARGET PATCH..."},
    {"status", TCommandKind::Status, 2, true, "kvpatch status [--verbose] TARGET PATCH..."},
    {"create", TCommandKind::Create, 2, false,
     "kvpatch create ORIGINAL MODIFIED [-o PATCH [--force]] [--line-bytes N]\n"
     "                      [--firmware TEXT] [--author TEXT] [--version TEXT]\n"
     "                      [--description TEXT]"},
}};

// The options of create that take a value, as "--name VALUE" or "--name=VALUE".
constexpr std::array<std::string_view, 6> kCreateValueOptions = {"-o", "--line-bytes", "--firmware", "--author",
                                                                 "--version", "--description"};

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

std::string HexBytes(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes) {
        if (!text.empty())
            text += ' ';
        const auto value = static_cast<std::uint8_t>(byte);
        AppendHex(text, &value, 1);
    }
    return text;
}

// A header value in Windows-1251, or a usage error that names what cannot go into one.
std::string HeaderValue(const std::string& option, const std::string& value, const std::string& form)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        Misuse(option + " holds a line break; a header value is one line", form);
    if (value.find('\0') != std::string::npos)
        Misuse(option + " holds a NUL character", form);
    auto encoded = cp1251::FromUtf8(value);
    if (auto* text = std::get_if<std::string>(&encoded))
        return std::move(*text);
    const auto& bad = std::get<cp1251::TUnencodable>(encoded);
    const std::string_view part = std::string_view(value).substr(bad.at, bad.length);
    if (!bad.codePoint)
        Misuse(option + " holds bytes that are not UTF-8: " + HexBytes(part), form);
    char codePoint[16];
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(*bad.codePoint));
    Misuse(option + " holds \"" + std::string(part) + "\" (" + codePoint + "), which Windows-1251 cannot store", form);
}

std::size_t LineBytes(const std::string& value, const std::string& form)
{
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count < 1 || count > kMaxLineBytes)
        Misuse("--line-bytes takes a number from 1 to " + std::to_string(kMaxLineBytes) + ", not '" + value + "'",
               form);
    return count;
}

void SetCreateOption(TCreateOptions& options, std::string_view name, const std::string& value,
                     const std::string& form)
{
    const std::string option(name);
    TPatchHeader& header = options.header;
    if (name == "-o") {
        if (value.empty())
            Misuse("-o needs a file name", form);
        options.output = value;
    } else if (name == "--line-bytes")
        options.lineBytes = LineBytes(value, form);
    else if (name == "--firmware")
        header.Firmware = HeaderValue(option, value, form);
    else if (name == "--author")
        header.Author = HeaderValue(option, value, form);
    else if (name == "--version")
        header.Version = HeaderValue(option, value, form);
    else
        header.Description = HeaderValue(option, value, form);
}

// Reads the create option at args[i], and its value from the next argument when it has no
// "=VALUE"; false when args[i] is no such option.
bool ReadCreateOption(const std::vector<std::string>& args, std::size_t& i, TCommandLine& commandLine,
                      std::vector<std::string_view>& given, const std::string& form)
{
    const std::string& arg = args[i];
    const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
    const std::string_view name = std::string_view(arg).substr(0, equals);
    const auto known = std::find(kCreateValueOptions.begin(), kCreateValueOptions.end(), name);
    if (known == kCreateValueOptions.end())
        return false;
    if (std::find(given.begin(), given.end(), *known) != given.end())
        Misuse(std::string(name) + " is given twice", form);
    given.push_back(*known);
    if (equals == std::string::npos && i + 1 == args.size())
        Misuse(std::string(name) + " needs a value", form);
    SetCreateOption(commandLine.create, name, equals == std::string::npos ? args[++i] : arg.substr(equals + 1), form);
    return true;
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
    const std::string form = FormOf(*command);
    const bool create = command->kind == TCommandKind::Create;
    std::vector<std::string_view> given;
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
        else if (arg == "--dry-run" && (command->kind == TCommandKind::Apply || command->kind == TCommandKind::RollBack))
            commandLine.dryRun = true;
        else if (arg == "--force" && create)
            commandLine.create.force = true;
        else if (!create || !ReadCreateOption(args, i, commandLine, given, form))
            Misuse("unknown option '" + arg + "' for " + std::string(command->name), form);
    }
    if (commandLine.files.size() < command->fileCount ||
        (commandLine.files.size() > command->fileCount && !command->morePatches))
        Misuse("wrong number of arguments for " + std::string(command->name), form);
    if (commandLine.create.force && commandLine.create.output.empty())
        Misuse("--force goes with -o only", form);
    return commandLine;
}

std::string HelpText()
{
    return "kvpatch " KORVEL_VERSION " - patches a firmware file in place from a text patch, and undoes it.\n"
           "\n"
           "usage: kvpatch info PATCH\n"
           "         Shows the patch's header values, its code lines and its undo section.\n"
           "       kvpatch apply [--dry-run] TARGET PATCH...\n"
           "         Writes the patch into TARGET. The first time, the bytes it replaces are\n"
           "         added to PATCH as its undo section, so that it can be rolled back.\n"
           "         Several patches are all checked first, and refused whole where one is\n"
           "         bad or two write a common byte; then applied in the order given. If\n"
           "         one fails, the bytes the run wrote are put back.\n"
           "       kvpatch rollback [--dry-run] TARGET PATCH...\n"
           "         Writes the bytes of the undo section back into TARGET; several\n"
           "         patches are checked as for apply and rolled back in reverse order.\n"
           "         --dry-run makes every check, writes nothing, and prints for each patch\n"
           "         the outcome, the lines and bytes it would write and whether it would\n"
           "         add an undo section.\n"
           "       kvpatch status [--verbose] TARGET PATCH...\n"
           "         Tells, reading only, whether PATCH is applied to TARGET: prints\n"
           "         applied, not applied, partly applied or differs (TARGET holds neither\n"
           "         the new nor the old bytes somewhere: likely another file or firmware).\n"
           "         --verbose adds one row per code line: offset, state and, where the\n"
           "         line differs, the bytes expected and the bytes found. With several\n"
           "         patches, one row each: the state, then the patch; then an overlap row\n"
           "         for each two patches that write a common byte, with the first one.\n"
           "       kvpatch create ORIGINAL MODIFIED [-o PATCH [--force]] [--line-bytes N]\n"
           "                      [--firmware TEXT] [--author TEXT] [--version TEXT]\n"
           "                      [--description TEXT]\n"
           "         Makes a patch that turns ORIGINAL into MODIFIED, a file of the same\n"
           "         size: the four header lines (UTF-8 here, Windows-1251 in the patch;\n"
           "         empty when not given) and one code line per run of differing bytes,\n"
           "         at most N bytes a line (default 16). Prints it, or writes it to\n"
           "         PATCH with -o: whole or not at all, and over an existing file only\n"
           "         with --force.\n"
           "       kvpatch --help | --version\n"
           "\n"
           "Options may stand anywhere after the command; \"--\" ends them, so that\n"
           "a file name after it may start with \"-\". --help after a command shows\n"
           "this help.\n"
           "\n"
           "Exit codes:\n"
           "  0   success; for status: applied (every patch)\n"
           "  1   the operation ended with \"Возникли ошибки!\"; why is on stderr\n"
           "  2   an error was raised; its text is on stderr\n"
           "  3   status: not applied (no patch)\n"
           "  4   status: partly applied (or some patches applied, some not)\n"
           "  5   status: differs (any patch)\n"
           "  64  usage mistake\n";
}

std::string VersionText()
{
    return "kvpatch " KORVEL_VERSION "\n";
}

} // namespace korvel::cli
