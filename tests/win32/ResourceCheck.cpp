// Tells a test what Windows reads from a program file's resources, one fact a line, in UTF-8:
//   "LANGUAGE TYPE" per resource kept (TYPE: version, manifest, icon; LANGUAGE in hex)
//   "translation LANGUAGE CODEPAGE" per entry of the version block's translation list
//   "NAME VALUE" for the version block's texts under its first translation
//   "manifest TEXT" with the manifest on one line
// Usage: resource-check FILE; exits with 1 when the file cannot be read as a program.

#include "Utf16.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct TKind {
    const wchar_t* type;
    const char* name;
};

BOOL CALLBACK PrintLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR kind)
{
    std::printf("%04x %s\n", language, reinterpret_cast<const TKind*>(kind)->name);
    return TRUE;
}

BOOL CALLBACK EachName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR kind)
{
    ::EnumResourceLanguagesW(module, type, name, PrintLanguage, kind);
    return TRUE;
}

std::string OneLine(const std::string& text)
{
    std::string line;
    for (const char c : text)
        if (c != '\r' && c != '\n')
            line += c;
    return line;
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    if (argc != 2)
        return 64;
    const HMODULE module = ::LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return 1;
    static const TKind kinds[] = {{RT_VERSION, "version"}, {RT_MANIFEST, "manifest"}, {RT_GROUP_ICON, "icon"}};
    for (const TKind& kind : kinds)
        ::EnumResourceNamesW(module, kind.type, EachName, reinterpret_cast<LONG_PTR>(&kind));

    if (const HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST)) {
        const auto* text = static_cast<const char*>(::LockResource(::LoadResource(module, found)));
        std::printf("manifest %s\n", OneLine(std::string(text, ::SizeofResource(module, found))).c_str());
    }
    ::FreeLibrary(module);

    DWORD ignored = 0;
    std::vector<char> block(::GetFileVersionInfoSizeW(argv[1], &ignored));
    if (block.empty() || !::GetFileVersionInfoW(argv[1], 0, DWORD(block.size()), block.data()))
        return 0;
    struct TTranslation {
        WORD language;
        WORD codePage;
    };
    TTranslation* translations = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size))
        return 0;
    for (UINT i = 0; i < size / sizeof(TTranslation); ++i)
        std::printf("translation %04x %04x\n", translations[i].language, translations[i].codePage);
    if (size < sizeof(TTranslation))
        return 0;
    wchar_t table[16];
    std::swprintf(table, 16, L"%04x%04x", translations[0].language, translations[0].codePage);
    for (const wchar_t* name : {L"ProductName", L"ProductVersion", L"FileVersion", L"FileDescription",
                                L"LegalCopyright", L"OriginalFilename"}) {
        wchar_t* value = nullptr;
        UINT length = 0;
        const std::wstring path = std::wstring(L"\\StringFileInfo\\") + table + L"\\" + name;
        if (::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) && value)
            std::printf("%s %s\n", korvel::Utf8FromWide(name).c_str(), korvel::Utf8FromWide(value).c_str());
    }
    return 0;
}
