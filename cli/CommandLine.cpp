/*
 * Turns the words after the program's name into a TCommandLine, or throws EUsageError with a
 * message and the usage form that fits it. ParseCommandLine finds the command in kCommands, gives
 * getopt_long the options from kOptions that Takes allows for it, and then checks the files and
 * the options against each other. The same command table feeds the usage errors and the top of the
 * help, so a command's wording is kept in one place. Parsing works through getopt's global
 * variables, so two calls must not run at the same time. HelpText and VersionText only build text
 * and leave the printing to their caller.
 */
#include "CommandLine.h"

#include "Cp1251.h"
#include "Language.h"
#include "Messages.h"
#include "PatchText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <getopt.h>
#include <string_view>
#include <variant>

namespace korvel::cli {

namespace {

// One row of the command table: what the user types, what it parses to, how many files it needs
// and how it is shown.
struct TCommandForm {
    std::string_view name;
    TCommandKind kind;
    // The exact number of files, or the least number when morePatches is set. "info" with two
    // files is refused because 2 > 1, while "apply" takes two or more and is refused with one.
    std::size_t fileCount;
    // True when any number of patches may follow the first fileCount files.
    bool morePatches;
    // The form a usage error shows, whole.
    std::string_view usage;
    // The form --help shows, its options left to the list below it; the usage form when empty.
    std::string_view synopsis = {};
};

// Usage errors and the help list the commands in this order. The array size is written out: a row
// too many does not compile, but a row too few leaves an empty one that would be printed as a
// blank form and would match an empty command word.
constexpr std::array<TCommandForm, 6> kCommands = {{
    {"info", TCommandKind::Info, 1, false, "kvpatch info PATCH"},
    {"apply", TCommandKind::Apply, 2, true,
     "kvpatch apply [--dry-run] [--progress | -q] [-o NEW [--force]]\n"
     "                     TARGET PATCH...",
     "kvpatch apply [OPTION]... TARGET PATCH..."},
    {"rollback", TCommandKind::RollBack, 2, true, "kvpatch rollback [--dry-run] [--progress | -q] TARGET PATCH..."},
    {"status", TCommandKind::Status, 2, true, "kvpatch status [--verbose] TARGET PATCH..."},
    {"create", TCommandKind::Create, 2, false,
     "kvpatch create ORIGINAL MODIFIED [-o PATCH [--force]] [--line-bytes N]\n"
     "                      [--no-undo] [--firmware TEXT] [--author TEXT]\n"
     "                      [--version TEXT] [--description TEXT]",
     "kvpatch create [OPTION]... ORIGINAL MODIFIED"},
    {"bind", TCommandKind::Bind, 2, false, "kvpatch bind FIRMWARE PATCH"},
}};

// Used where no command is known yet, so that the error shows every form; once the command is
// known, FormOf gives its form alone. The text ends without a line break.
std::string AllForms()
{
    std::string text;
    for (const TCommandForm& command : kCommands) {
        // The forms after the first stand under it: "usage: " is as wide in every language.
        text += text.empty() ? Tr("usage: ") : "\n       ";
        text += command.usage;
    }
    text += "\n       kvpatch --help | --version";
    return text;
}

// Ends the parse by throwing. Callers rely on its not returning: the code after a call takes the
// checked condition as settled, and HeaderValue ends in one without a return statement.
[[noreturn]] void Misuse(const std::string& problem, const std::string& forms)
{
    throw EUsageError("kvpatch: " + problem + "\n" + forms);
}

std::string FormOf(const TCommandForm& command)
{
    return Tr("usage: ") + std::string(command.usage);
}

// A lone "-" is not an option, since it names standard input among the files. As the first word it
// therefore ends up reported as an unknown command.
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
        // char may be signed, so the byte is made unsigned before its address goes to AppendHex.
        const auto value = static_cast<std::uint8_t>(byte);
        AppendHex(text, &value, 1);
    }
    return text;
}

// A header value in Windows-1251, or a usage error that names what cannot go into one.
std::string HeaderValue(const std::string& option, const std::string& value, const std::string& form)
{
    // A line break is looked for before the conversion, because in the patch it would end the
    // header line and turn the rest of the value into a line of its own.
    if (value.find_first_of("\r\n") != std::string::npos)
        Misuse(Fill(Tr("%s holds a line break; a header value is one line"), {option}), form);
    if (value.find('\0') != std::string::npos)
        Misuse(Fill(Tr("%s holds a NUL character"), {option}), form);
    // The result holds either the converted text or a description of the first part that stopped
    // the conversion; the two branches below take these in turn.
    auto encoded = cp1251::FromUtf8(value);
    if (auto* text = std::get_if<std::string>(&encoded))
        return std::move(*text);
    const auto& bad = std::get<cp1251::TUnencodable>(encoded);
    // The position and length count bytes of the UTF-8 value, not characters, so they can cut the
    // offending part straight out of it.
    const std::string_view part = std::string_view(value).substr(bad.at, bad.length);
    // Without a code point the bytes did not decode at all. They are shown in hex, as copying them
    // into the message would make the message itself invalid UTF-8.
    if (!bad.codePoint)
        Misuse(Fill(Tr("%s holds bytes that are not UTF-8: %s"), {option, HexBytes(part)}), form);
    // Room enough for "U+", the at most eight hex digits of a 32-bit value and the closing NUL.
    // Short values are padded to four digits, so 0x3B1 gives "U+03B1".
    char codePoint[16];
    std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(*bad.codePoint));
    Misuse(Fill(Tr("%s holds \"%s\" (%s), which Windows-1251 cannot store"), {option, part, codePoint}), form);
}

// Reads the whole of value as a plain decimal number from 1 to kMaxLineBytes, or ends in a usage
// error.
std::size_t LineBytes(const std::string& value, const std::string& form)
{
    std::size_t count = 0;
    // from_chars skips no spaces and takes no sign here, so " 8", "+8" and "-8" fail, as does an
    // empty value. "16k" reads 16 but stops before the "k", which the comparison of end catches; a
    // number too large for size_t comes back as an error instead of wrapping round.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), count);
    if (error != std::errc() || end != value.data() + value.size() || count < 1 || count > kMaxLineBytes)
        Misuse(Fill(Tr("--line-bytes takes a number from 1 to %s, not '%s'"), {std::to_string(kMaxLineBytes), value}),
               form);
    return count;
}

// The options after a command: short ones as getopt_long takes them, and an id each. Ids from
// kLongOnly up have no short form.
enum TOptionId : int {
    // A short option's id is its own letter, so getopt_long returns the same id for "-o" and
    // "--output", and one branch serves both.
    kHelp = 'h',
    kOutput = 'o',
    kQuiet = 'q',
    // Lies above every value a single byte can have, so an id without a short form cannot be
    // mistaken for a letter. Written and the error branch of the parse loop tell the two kinds
    // apart by this bound.
    kLongOnly = 256,
    kVerbose = kLongOnly,
    kDryRun,
    kProgress,
    kForce,
    kNoUndo,
    kLineBytes,
    kFirmware,
    kAuthor,
    kVersion,
    kDescription,
};

// The null flag pointer in each row makes getopt_long return the id in val instead of storing it
// somewhere.
struct TOptionForm {
    option longForm;
    // The name usage messages give it.
    std::string_view shown;
};

// All options of all commands; Takes decides which command gets which. A new option also needs its
// case in Takes, its branch in the parse loop and its lines in HelpText, and a short form needs
// its letter in the short option strings.
constexpr std::array<TOptionForm, 13> kOptions = {{
    {{"help", no_argument, nullptr, kHelp}, "--help"},
    {{"verbose", no_argument, nullptr, kVerbose}, "--verbose"},
    {{"dry-run", no_argument, nullptr, kDryRun}, "--dry-run"},
    {{"progress", no_argument, nullptr, kProgress}, "--progress"},
    {{"quiet", no_argument, nullptr, kQuiet}, "-q"},
    {{"output", required_argument, nullptr, kOutput}, "-o"},
    {{"force", no_argument, nullptr, kForce}, "--force"},
    {{"no-undo", no_argument, nullptr, kNoUndo}, "--no-undo"},
    {{"line-bytes", required_argument, nullptr, kLineBytes}, "--line-bytes"},
    {{"firmware", required_argument, nullptr, kFirmware}, "--firmware"},
    {{"author", required_argument, nullptr, kAuthor}, "--author"},
    {{"version", required_argument, nullptr, kVersion}, "--version"},
    {{"description", required_argument, nullptr, kDescription}, "--description"},
}};

// Decides both which long options getopt_long is given and which ones Matching counts, so the two
// agree on what is ambiguous. An id without a case of its own falls to create; info and bind are
// left with --help alone.
bool Takes(TCommandKind command, int id)
{
    switch (id) {
    case kHelp: return true;
    case kVerbose: return command == TCommandKind::Status;
    case kDryRun:
    case kProgress:
    case kQuiet: return command == TCommandKind::Apply || command == TCommandKind::RollBack;
    case kOutput:
    case kForce: return command == TCommandKind::Create || command == TCommandKind::Apply;
    default: return command == TCommandKind::Create;
    }
}

// Also resolves the optopt that getopt_long leaves for a missing value, whether the user wrote
// "-o" or "--output", because both share one id. An unknown id gives an empty name.
std::string_view Shown(int id)
{
    for (const TOptionForm& form : kOptions)
        if (form.longForm.val == id)
            return form.shown;
    return {};
}

// Stores one option that carries a value for create. The parse loop has dealt with every other id
// before calling it, which is why the default case can stand for --description.
void SetCreateOption(TCreateOptions& options, int id, const std::string& value, const std::string& form)
{
    const std::string option(Shown(id));
    TPatchHeader& header = options.header;
    switch (id) {
    case kOutput:
        // An empty name must be refused here, because an empty output is how the options say
        // standard output.
        if (value.empty())
            Misuse(Tr("-o needs a file name"), form);
        // "-" is standard output, as without -o.
        options.output = value == "-" ? std::string() : value;
        // Stays false for "-", so "create --force -o -" is refused later: there is no file to
        // write over.
        options.outputNamed = value != "-";
        break;
    case kLineBytes: options.lineBytes = LineBytes(value, form); break;
    case kFirmware: header.Firmware = HeaderValue(option, value, form); break;
    case kAuthor: header.Author = HeaderValue(option, value, form); break;
    case kVersion: header.Version = HeaderValue(option, value, form); break;
    default: header.Description = HeaderValue(option, value, form); break;
    }
}

// The option argv[optind - 1] as the user wrote it, without a value, for a message.
std::string Written(char* const* argv, int next, int shortOption)
{
    // Short options can be grouped, as in "-qx", and optind moves on only at the end of the group.
    // The letter is therefore taken from optopt, not from the word.
    if (shortOption > 0 && shortOption < kLongOnly)
        return std::string("-") + static_cast<char>(shortOption);
    // optind already points past the option. For "--verbose=1" the part before "=" is returned;
    // without "=" find gives npos and substr keeps the whole word.
    std::string arg = argv[next - 1];
    return arg.substr(0, arg.find('='));
}

// How many options of a command a long option written so could stand for.
std::size_t Matching(TCommandKind command, std::string_view written)
{
    // Tells an ambiguous abbreviation from an unknown option, as getopt_long answers '?' to both.
    // For create, "--f" begins both "force" and "firmware" and gives 2; "--x" begins none and
    // gives 0. A short option always gives 0.
    if (!written.starts_with("--"))
        return 0;
    written.remove_prefix(2);
    std::size_t count = 0;
    for (const TOptionForm& form : kOptions)
        if (Takes(command, form.longForm.val) && std::string_view(form.longForm.name).starts_with(written))
            ++count;
    return count;
}

// Handles --help and --version as the first word, where anything after them is a mistake. The
// message repeats the spelling the user chose, "-h" or "--help".
TCommandLine Standalone(const std::vector<std::string>& args, TCommandKind kind)
{
    if (args.size() > 1)
        Misuse(Fill(Tr("%s takes no arguments"), {args[0]}), Tr("usage: ") + std::string("kvpatch ") + args[0]);
    return {kind, {}, false};
}

} // namespace

// args starts with the command, without the program's name. The checks run from the general to the
// particular, so the first mistake found is reported with the narrowest form known by then.
TCommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    if (args.empty())
        Misuse(Tr("no command given"), AllForms());
    if (args[0] == "--help" || args[0] == "-h")
        return Standalone(args, TCommandKind::Help);
    // Only as the first word does --version ask for the program's version. After create it is the
    // option that sets the Version header value.
    if (args[0] == "--version")
        return Standalone(args, TCommandKind::Version);
    if (IsOption(args[0]))
        Misuse(Fill(Tr("unknown option '%s'"), {args[0]}), AllForms());

    const TCommandForm* command = nullptr;
    for (const TCommandForm& candidate : kCommands)
        if (candidate.name == args[0])
            command = &candidate;
    if (command == nullptr)
        Misuse(Fill(Tr("unknown command '%s'"), {args[0]}), AllForms());

    TCommandLine commandLine{command->kind, {}, false};
    const std::string form = FormOf(*command);
    const std::string name(command->name);

    // getopt_long as glibc and mingw-w64 have it: options anywhere, "--" ends them, "-oFILE",
    // "--name=value" and unambiguous abbreviations.
    std::vector<option> longOptions;
    // Leaving out what the command does not take lets abbreviations be judged for each command:
    // "--ver" means --verbose for status and --version for create.
    for (const TOptionForm& option : kOptions)
        if (Takes(command->kind, option.longForm.val))
            longOptions.push_back(option.longForm);
    // getopt_long is given no count; it stops at this row of zeros and would read past the table
    // without it.
    longOptions.push_back({nullptr, 0, nullptr, 0});
    const bool runs = command->kind == TCommandKind::Apply || command->kind == TCommandKind::RollBack;
    // The leading ':' makes getopt_long return ':' for a missing value, which would otherwise come
    // back as '?' like an unknown option. The letters must agree with Takes, which governs the
    // long forms only.
    const char* const shortOptions = command->kind == TCommandKind::Create ? ":ho:"
                                     : command->kind == TCommandKind::Apply  ? ":hqo:"
                                     : runs                                  ? ":hq"
                                                                             : ":h";
    // getopt_long wants writable strings and reorders the pointers to them, so it works on a copy.
    // words must not grow or shrink after this, as argv points into its strings. The command
    // stands at index 0, where getopt_long expects the program's name and does not look for
    // options.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    std::vector<int> given;
    // Silences getopt's own messages, since Misuse words and translates the errors.
    opterr = 0;
    // Zero, rather than one, makes getopt_long start afresh, dropping any position an earlier
    // parse left inside a group of short options.
    optind = 0;
    for (int id; (id = getopt_long(argc, argv.data(), shortOptions, longOptions.data(), nullptr)) != -1;) {
        if (id == '?') {
            const std::string written = Written(argv.data(), optind, optopt);
            // An id from kLongOnly up means the option was recognised but came with a value it
            // does not take, as in "--dry-run=1". For an unknown or ambiguous long option optopt
            // is 0.
            if (optopt >= kLongOnly)
                Misuse(Fill(Tr("%s takes no value"), {written}), form);
            if (Matching(command->kind, written) > 1)
                Misuse(Fill(Tr("option '%s' is ambiguous for %s"), {written, name}), form);
            Misuse(Fill(Tr("unknown option '%s' for %s"), {written, name}), form);
        }
        if (id == ':') {
            // mingw-w64 tells "--verbose=1" this way, glibc as an unknown option.
            if (std::string_view(argv[optind - 1]).find('=') != std::string_view::npos)
                Misuse(Fill(Tr("%s takes no value"), {Written(argv.data(), optind, optopt)}), form);
            Misuse(Fill(Tr("%s needs a value"), {Shown(optopt)}), form);
        }
        // Ends the parse at once, so "apply --help" works without any files. A mistake in an
        // earlier option has already been thrown by then.
        if (id == kHelp)
            return {TCommandKind::Help, {}, false};
        if (id == kVerbose)
            commandLine.verbose = true;
        else if (id == kDryRun)
            commandLine.dryRun = true;
        else if (id == kProgress || id == kQuiet) {
            // WhenSlow stands for no choice made yet. Repeating one of the options is harmless,
            // but "-q --progress" finds Never already set while Always is asked for, and is
            // refused.
            const TProgressShow show = id == kProgress ? TProgressShow::Always : TProgressShow::Never;
            if (commandLine.progress != TProgressShow::WhenSlow && commandLine.progress != show)
                Misuse(Tr("--progress and --quiet ask for opposite things"), form);
            commandLine.progress = show;
        }
        else if (id == kForce) {
            // Both commands that take --force are served by setting both fields; the check at the
            // end reads the one in create for either of them.
            commandLine.create.force = true;
            commandLine.copy.force = true;
        }
        else if (id == kOutput && command->kind == TCommandKind::Apply) {
            // An empty path means that no -o was given yet, which is a further reason why an empty
            // name is refused below: it would pass for no copy at all.
            if (!commandLine.copy.path.empty())
                Misuse(Fill(Tr("%s is given twice"), {"-o"}), form);
            // A firmware file is no text for a terminal or a pipe.
            if (optarg[0] == '\0' || std::string_view(optarg) == "-")
                Misuse(Tr("-o needs the name of the file the patched copy goes to"), form);
            commandLine.copy.path = optarg;
        }
        else if (id == kNoUndo)
            commandLine.create.undoSection = TUndoSection::LeaveOut;
        else {
            // Only create's options with a value are recorded, as a second value would silently
            // replace the first. Since ids are compared, "-o a --output=b" counts as given twice;
            // plain switches such as --no-undo may be repeated.
            if (std::find(given.begin(), given.end(), id) != given.end())
                Misuse(Fill(Tr("%s is given twice"), {Shown(id)}), form);
            given.push_back(id);
            SetCreateOption(commandLine.create, id, optarg, form);
        }
    }
    // By now getopt_long has moved the files behind the options, keeping their order, and has
    // stepped over a "--". What starts at optind is therefore files only, even when a name begins
    // with "-".
    for (int i = optind; i < argc; ++i)
        commandLine.files.emplace_back(argv[i]);
    // Every command needs at least one file, so past this check files[0] exists and begin() + 1
    // below is a valid position.
    if (commandLine.files.size() < command->fileCount ||
        (commandLine.files.size() > command->fileCount && !command->morePatches))
        Misuse(Fill(Tr("wrong number of arguments for %s"), {command->name}), form);
    // Standard input can be read once, and only by a command that does nothing but read.
    const auto fromInput = std::count(commandLine.files.begin(), commandLine.files.end(), "-");
    // For these three commands the first file is the firmware and all the others are patches,
    // hence the search from the second file on.
    const bool writesPatches = command->kind == TCommandKind::Apply || command->kind == TCommandKind::RollBack ||
                               command->kind == TCommandKind::Bind;
    if (writesPatches && std::find(commandLine.files.begin() + 1, commandLine.files.end(), "-") != commandLine.files.end())
        Misuse(Fill(Tr("a patch read from standard input ('-') is for info and status only: %s works on the patch "
                       "file itself"),
                    {name}),
               form);
    if (command->kind == TCommandKind::Bind && commandLine.files[0] == "-")
        Misuse(Tr("bind reads the firmware file itself; it does not read standard input"), form);
    if (command->kind == TCommandKind::Create && fromInput > 0)
        Misuse(Tr("create compares two files; it does not read standard input"), form);
    // Only status can get here with two: info takes a single file, and the checks above have
    // stopped the other commands. "status - -" would need the same input for both the target and
    // the patch.
    if (fromInput > 1)
        Misuse(Tr("standard input ('-') can be read once only"), form);
    // Commands other than these two never have --force set, as Takes does not offer it to them, so
    // what they get here does not matter.
    const bool named = command->kind == TCommandKind::Apply ? !commandLine.copy.path.empty()
                                                             : commandLine.create.outputNamed;
    if (commandLine.create.force && !named)
        Misuse(Tr("--force goes with -o only"), form);
    return commandLine;
}

// Builds the command forms from kCommands, but the descriptions, the option list, the default of
// 16 bytes a line and the exit statuses are written out by hand. They have to be changed together
// with the code they describe.
std::string HelpText()
{
    // The layout of GNU programs' help, which help2man makes the manual page from.
    std::string forms;
    for (const TCommandForm& command : kCommands) {
        forms += forms.empty() ? Tr("Usage: ") : Tr("  or:  ");
        // The full usage stands in where a row has no synopsis, as with status; create and apply
        // have too many options for one line and show "[OPTION]..." here.
        forms += command.synopsis.empty() ? command.usage : command.synopsis;
        forms += '\n';
    }
    // What the three messages the operations print mean, in the reader's language: they read
    // the same in every language, as the window program shows them.
    const std::string messages = std::string(Tr("Messages:")) + "\n" + "  " + std::string(kNoUndoDataMessage) + "\n" +
                                 Tr("      first application: the bytes the patch replaces are being added to\n"
                                    "      it as its undo section\n") +
                                 "  " + std::string(kSuccessMessage) + "\n" +
                                 Tr("      the operation succeeded\n") + "  " + std::string(kErrorsMessage) + "\n" +
                                 Tr("      errors came up: the patch has no line to write, or a line without\n"
                                    "      \":\" ended the run (exit status 1); why is on standard error\n") +
                                 "\n";
    // One text a paragraph, so a translator sees each whole and wraps it anew.
    return forms + Tr("  or:  ") + "kvpatch --help | --version\n" +
           Tr("Patches a firmware file in place from a text patch, and undoes it.\n") + "\n" +
           Tr("Commands:\n"
              "  info      show the patch's header values, its code lines and its undo\n"
              "            section\n"
              "  apply     write each PATCH into TARGET, in the order given. The first time,\n"
              "            the bytes a patch replaces are added to it as its undo section,\n"
              "            so that it can be rolled back. Several patches are all checked\n"
              "            first, and refused whole where one is bad or two write a common\n"
              "            byte; if one fails once others are written, the bytes the run\n"
              "            wrote are put back.\n"
              "            With -o NEW, write the patched firmware to NEW instead, whole or\n"
              "            not at all, and leave TARGET and every PATCH as they are: no undo\n"
              "            section is added, as TARGET keeps the bytes the patches replace\n"
              "  rollback  write the bytes of each PATCH's undo section back into TARGET, in\n"
              "            the reverse order, all checked first as for apply\n"
              "  status    tell, reading only, whether each PATCH is applied to TARGET:\n"
              "            applied, not applied, partly applied or differs (TARGET holds\n"
              "            neither the new nor the old bytes somewhere: likely another file\n"
              "            or firmware). With several patches, one row each (the state, then\n"
              "            the patch), then an overlap row for each two patches that write a\n"
              "            common byte, with the first such byte\n"
              "  create    make a patch that turns ORIGINAL into MODIFIED, a file of the same\n"
              "            size: the four header lines (UTF-8 here, Windows-1251 in the\n"
              "            patch; empty when not given), one code line per run of\n"
              "            differing bytes, and an undo section holding ORIGINAL's bytes\n"
              "            under each code line. Prints it, or writes it to a file with -o,\n"
              "            whole or not at all\n"
              "  bind      record in a PATCH without an undo section the bytes each of its\n"
              "            code lines replaces in FIRMWARE, the file the patch was made for,\n"
              "            as its undo section. FIRMWARE is only read\n") +
           "\n" +
           Tr("A patch that carries its undo section (the originals) is held to its\n"
              "firmware from its first use: status says \"differs\" for another firmware\n"
              "file and apply refuses it, naming the first byte that does not fit, and its\n"
              "file is never written, so it may be read-only and serve any number of\n"
              "firmware files. A patch without one gets it from its first application, from\n"
              "the file it is applied to; a file that already holds all of the patch is\n"
              "refused then, as its bytes would undo nothing.\n") +
           "\n" +
           Tr("Options:\n"
              "  -h, --help              display this help and exit\n"
              "      --version           output version information and exit\n"
              "      --verbose           status: add one row per code line: offset, state\n"
              "                          and, where the line differs, the bytes expected\n"
              "                          and the bytes found\n"
              "      --dry-run           apply, rollback: make every check, write nothing,\n"
              "                          and print for each patch the outcome, the lines\n"
              "                          and bytes it would write and whether it would add\n"
              "                          an undo section\n"
              "      --progress          apply, rollback: show how far the run is on standard\n"
              "                          error, wherever it goes (on a terminal it shows by\n"
              "                          itself once a run lasts a second)\n"
              "  -q, --quiet             apply, rollback: print neither the figure nor the\n"
              "                          outcome messages; the exit status tells the outcome\n"
              "  -o, --output=FILE       create: write the patch to FILE (\"-\": standard\n"
              "                          output, as without -o); apply: write the patched\n"
              "                          firmware to FILE, with TARGET's permissions\n"
              "      --force             create, apply -o: write over an existing FILE\n"
              "      --no-undo           create: leave the undo section out, for a patch\n"
              "                          that takes its undo data from its first\n"
              "                          application\n"
              "      --line-bytes=N      create: at most N bytes a code line (default 16)\n"
              "      --firmware=TEXT     create: the Firmware header value\n"
              "      --author=TEXT       create: the Author header value\n"
              "      --version=TEXT      create: the Version header value\n"
              "      --description=TEXT  create: the Description header value\n") +
           "\n" +
           Tr("Options may stand anywhere after the command, and long ones may be shortened\n"
              "while they stay unambiguous; \"--\" ends them, so that a file name after it\n"
              "may start with \"-\". A PATCH of info and status may be \"-\" (standard input)\n"
              "or a pipe. Errors go to standard error, after \"kvpatch:\" and, where a file\n"
              "or one of its lines caused them, the file and the line number.\n") +
           "\n" +
           Tr("Ctrl-C (or a request to end) stops apply and rollback where they can stop\n"
              "safely: what the run wrote into TARGET is put back, and each PATCH holds its\n"
              "text as before or whole with its undo section. A second Ctrl-C meanwhile is\n"
              "not needed: the first one's work is finished first.\n") +
           "\n" + messages +
           Fill(Tr("Exit status:\n"
                   "  0   success; for status: applied (every patch)\n"
                   "  1   the operation ended with \"%s\"; why is on stderr\n"
                   "  2   an error was raised; its text is on stderr\n"
                   "  3   status: not applied (no patch)\n"
                   "  4   status: partly applied (or some patches applied, some not)\n"
                   "  5   status: differs (any patch)\n"
                   "  64  usage mistake\n"
                   "  129, 130, 143  apply, rollback: stopped by a closed terminal, Ctrl-C or a\n"
                   "      request to end; what the run wrote was put back\n"),
                {kErrorsMessage});
}

// KORVEL_VERSION has to be a string literal, because it is joined to its neighbours at compile
// time. The text does not go through Tr, so it reads the same in every language.
std::string VersionText()
{
    // The GNU form, which help2man reads the manual page's name, version and copyright from.
    return "kvpatch (Korvel Patcher) " KORVEL_VERSION "\n"
           "Copyright (C) 2026 Korvel Patcher developers\n"
           "License: MIT <https://opensource.org/licenses/MIT>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace korvel::cli
