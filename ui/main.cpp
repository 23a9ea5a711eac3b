/*
 * Calls ChooseLanguage before RunProgram, whose result becomes the exit code, on Windows and
 * elsewhere alike.
 */
#include "Language.h"

#ifdef _WIN32
#include "ProgramWin32.h"

int main()
{
    korvel::ChooseLanguage("korvel-patcher");
    return korvel::ui::RunProgram();
}
#else
#include "Program.h"

int main(int argc, char* argv[])
{
    korvel::ChooseLanguage("korvel-patcher");
    return korvel::ui::RunProgram(argc, argv);
}
#endif
