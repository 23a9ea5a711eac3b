/*
 * Checks how command-line arguments become an action, a list of files and a misuse message, and
 * how help text and file names are prepared for the window. A table of cases drives one
 * parameterized test over the three parsed fields, while the other tests call the text and name
 * functions directly. Two scoped helpers change state of the whole process, the working folder and
 * the reader's language, and put it back on destruction, so the tests do not depend on each
 * other's order.
 */
#include "ProgramArguments.h"
#include "TestFiles.h"

#ifndef _WIN32
#include "ReaderLanguage.h"
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace korvel {
namespace {

using ui::TProgramArguments;
using TAction = TProgramArguments::TAction;

// One command line, without the program's own name, and what it must parse to. In the rows below,
// files is filled only for Run and misuse only for Misuse.
struct TArgumentsCase {
    const char* name;
    std::vector<std::string> args;
    TAction action;
    std::vector<std::string> files;
    std::string misuse;
};

// The table runs as the suite Start/ProgramArgumentsTest, so the plain tests below can share the
// name without clashing with this fixture.
class ProgramArgumentsTest : public testing::TestWithParam<TArgumentsCase> {};

TEST_P(ProgramArgumentsTest, Parses)
{
    const TArgumentsCase& row = GetParam();
    const TProgramArguments parsed = ui::ParseProgramArguments(row.args);
    EXPECT_EQ(parsed.action, row.action);
    EXPECT_EQ(parsed.files, row.files);
    EXPECT_EQ(parsed.misuse, row.misuse);
}

// The option is quoted whole, so "--help=all" is not cut at the equals sign. The wording is
// English and matches only while no other language is chosen.
std::string Unknown(const std::string& option)
{
    return "korvel-patcher: unknown option '" + option + "'\nTry 'korvel-patcher --help' for more information.\n";
}

// The first deciding option wins: "--version --help" gives Version, and "--bogus --help" is a
// misuse. Files named before such an option are dropped from the result. After "--" everything is
// a file name, and the "--" itself is not listed.
INSTANTIATE_TEST_SUITE_P(
    Start, ProgramArgumentsTest,
    testing::Values(
        TArgumentsCase{"nothing", {}, TAction::Run, {}, ""},
        TArgumentsCase{"files_in_order", {"p.kv", "fw.smg"}, TAction::Run, {"p.kv", "fw.smg"}, ""},
        TArgumentsCase{"help", {"--help"}, TAction::Help, {}, ""},
        TArgumentsCase{"help_among_files", {"fw.smg", "--help", "p.kv"}, TAction::Help, {}, ""},
        TArgumentsCase{"version", {"--version"}, TAction::Version, {}, ""},
        TArgumentsCase{"first_of_help_and_version", {"--version", "--help"}, TAction::Version, {}, ""},
        TArgumentsCase{"options_ended", {"--", "--help", "-x.smg"}, TAction::Run, {"--help", "-x.smg"}, ""},
        TArgumentsCase{"dash_alone_is_a_name", {"-"}, TAction::Run, {"-"}, ""},
        TArgumentsCase{"unknown_option", {"fw.smg", "--verbose"}, TAction::Misuse, {}, Unknown("--verbose")},
        TArgumentsCase{"short_option", {"-h"}, TAction::Misuse, {}, Unknown("-h")},
        TArgumentsCase{"help_with_a_value", {"--help=all"}, TAction::Misuse, {}, Unknown("--help=all")},
        TArgumentsCase{"mistake_before_help", {"--bogus", "--help"}, TAction::Misuse, {}, Unknown("--bogus")},
        // Qt's own options are not taken: the environment sets what they would.
        TArgumentsCase{"qt_option", {"-platform", "offscreen"}, TAction::Misuse, {}, Unknown("-platform")}),
    test::CaseName);

TEST(ProgramArgumentsTest, HelpAndVersionNameTheProgram)
{
    EXPECT_TRUE(ui::ProgramHelpText().starts_with("Usage: korvel-patcher [OPTION]... [FIRMWARE] [PATCH]\n"));
    // The pieces join at compile time, so KORVEL_VERSION must be a string literal.
    EXPECT_EQ(ui::ProgramVersionText(), "korvel-patcher " KORVEL_VERSION "\n");
}

// Makes dir the working folder while it lives.
class TWorkingFolder {
public:
    // The old folder is saved before the body changes it. If the change throws, the destructor
    // does not run and the old folder is still current.
    explicit TWorkingFolder(const std::filesystem::path& dir) : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~TWorkingFolder() { std::filesystem::current_path(previous_); }
    // A copy would restore the folder a second time, at a moment of its own.
    TWorkingFolder(const TWorkingFolder&) = delete;
    TWorkingFolder& operator=(const TWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// Names are made absolute, as a drop gives them, so the dialogs open on them; a folder is not
// a file, whatever its name.
TEST(ProgramArgumentsTest, NamesAsADropGivesThem)
{
    test::TTempDir dir;
    test::WriteFile(dir.File("прошивка.smg"), "fw");
    std::filesystem::create_directory(test::Utf8Path(dir.File("папка.smg")));
    // Declared after dir, so it is destroyed first and the process has left the folder when dir's
    // destructor runs.
    TWorkingFolder inDir(dir.Path());

    // Each name keeps its place in the result: the folder becomes an empty string instead of
    // vanishing, the absent file still gets a full path, and the same file named twice stays
    // twice.
    const std::vector<std::string> names =
        ui::NamesAsDropped({"прошивка.smg", dir.File("прошивка.smg"), "папка.smg", "absent.kv", ""});
    const std::vector<std::string> expected = {dir.File("прошивка.smg"), dir.File("прошивка.smg"), "",
                                               dir.File("absent.kv"), ""};
    EXPECT_EQ(names, expected);
}

} // namespace
} // namespace korvel

namespace korvel {
namespace {

// The help in a message box: each paragraph one line for the box to wrap, the list kept.
TEST(ProgramArgumentsTest, HelpIsLaidOutForABox)
{
    const std::string box = ui::BoxText(ui::ProgramHelpText());
    EXPECT_EQ(box.substr(0, box.find('\n')), "Usage: korvel-patcher [OPTION]... [FIRMWARE] [PATCH]");
    // The sought text has no line break inside, so it is found only if the paragraph was joined.
    EXPECT_NE(box.find("\nPatches a firmware file in place from a text patch, and undoes the patch, in a small window "
                       "that leads through four steps:"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("\n\nOptions:\n      --help     display this help and exit\n      --version  output"),
              std::string::npos)
        << box;
    EXPECT_NE(box.back(), '\n');
    // The first line keeps its break, as the usage line needs; "three" and "four" join with a
    // space, and the final newline goes.
    EXPECT_EQ(ui::BoxText("one\ntwo\n\nthree\nfour\n"), "one\ntwo\n\nthree four");
}

#ifndef _WIN32
// A Russian reader gets the help and a usage mistake in Russian, laid out as the English: the
// box joins each paragraph into one line and keeps the option list.
TEST(ProgramArgumentsTest, FollowTheReadersLanguage)
{
    // Must be alive before any text is requested, and stays so to the end of the test.
    const test::TReaderLanguage russian("ru_RU.UTF-8");
    EXPECT_EQ(ui::ParseProgramArguments({"--bogus"}).misuse,
              "korvel-patcher: неизвестный параметр «--bogus»\nПодробности: «korvel-patcher --help».\n");
    const std::string box = ui::BoxText(ui::ProgramHelpText());
    EXPECT_EQ(box.substr(0, box.find('\n')), "Вызов: korvel-patcher [OPTION]... [FIRMWARE] [PATCH]");
    EXPECT_NE(box.find("\nИсправляет файл прошивки на месте по текстовому патчу и отменяет патч — в небольшом окне, "
                       "которое ведёт через четыре шага:"),
              std::string::npos)
        << box;
    EXPECT_NE(box.find("\n\nПараметры:\n      --help     показать эту справку и выйти\n      --version  показать"),
              std::string::npos)
        << box;
}
#endif

} // namespace
} // namespace korvel
