#include "OpenDialogWin32.h"

#include "Utf16.h"

#include <cderr.h>
#include <commdlg.h>

#include <algorithm>

namespace korvel::ui {

namespace {

// Room for the longest path Windows takes.
constexpr std::size_t kNameRoom = 32768;

TOpenDialog::TExecuteHook gExecuteHook;

} // namespace

void TOpenDialog::SetExecuteHook(TExecuteHook hook)
{
    gExecuteHook = std::move(hook);
}

bool TOpenDialog::Execute(HWND owner)
{
    if (!gExecuteHook)
        return RunFileDialog(owner);
    const std::optional<TChoice> choice = gExecuteHook(*this);
    if (choice)
        Choose(choice->fileName, choice->filterIndex);
    return choice.has_value();
}

bool TOpenDialog::RunFileDialog(HWND owner)
{
    // "label|pattern|..." becomes "label\0pattern\0...\0\0".
    std::wstring filter = WideFromUtf8(filter_);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    filter.push_back(L'\0');

    for (const bool withLastChoice : {true, false}) {
        std::wstring name(kNameRoom, L'\0');
        if (withLastChoice) {
            const std::wstring last = WideFromUtf8(fileName_);
            std::copy_n(last.begin(), std::min(last.size(), kNameRoom - 1), name.begin());
        }
        const std::wstring startFolder = WideFromUtf8(startFolder_);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        if (fileName_.empty() && !startFolder.empty())
            dialog.lpstrInitialDir = startFolder.c_str();
        dialog.lpstrFilter = filter.c_str();
        dialog.nFilterIndex = DWORD(filterIndex_);
        dialog.lpstrFile = name.data();
        dialog.nMaxFile = DWORD(name.size());
        // The system's own title, no default extension, no demand that the file exist; the
        // folder the program started in is left as it was.
        dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
        if (::GetOpenFileNameW(&dialog)) {
            Choose(Utf8FromWide(name.c_str()), int(dialog.nFilterIndex));
            return true;
        }
        // A last choice the dialog cannot start with (a name that no longer makes sense) must
        // not keep the user from choosing: open it once more, empty.
        if (::CommDlgExtendedError() != FNERR_INVALIDFILENAME || !withLastChoice)
            return false;
    }
    return false;
}

std::string TOpenDialog::StartFolder() const
{
    if (fileName_.empty())
        return startFolder_;
    const std::size_t slash = fileName_.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : fileName_.substr(0, slash);
}

void TOpenDialog::Choose(const std::string& fileName, int filterIndex)
{
    fileName_ = fileName;
    filterIndex_ = filterIndex;
}

} // namespace korvel::ui
