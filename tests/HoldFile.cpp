// Holds a file open as another program would, until its standard input closes:
//   hold-file PATH none|read
// none lets nobody else open the file; read lets others read it. Prints "held" once it holds.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 3)
        return 64;
    const DWORD share = std::wstring(argv[2]) == L"read" ? FILE_SHARE_READ : 0;
    const HANDLE file =
        ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    char ignored;
    while (std::fread(&ignored, 1, 1, stdin) == 1) {
    }
    ::CloseHandle(file);
    return 0;
}
