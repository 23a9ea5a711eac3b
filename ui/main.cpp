#ifdef _WIN32
#include "ProgramWin32.h"

int main()
{
    return korvel::ui::RunProgram();
}
#else
#include "Program.h"

int main(int argc, char* argv[])
{
    return korvel::ui::RunProgram(argc, argv);
}
#endif
