#include "Unit2Win32.h"

#include "FormDesign.h"
#include "Utf16.h"

#include <commctrl.h>

#include <array>
#include <string>
#include <utility>

namespace korvel::ui {

namespace {

constexpr auto& kColumnWidths = design::kValueListColumnWidths;

// An edit control breaks lines only at "\r\n".
std::wstring EditText(const std::string& text)
{
    std::wstring edit;
    for (const wchar_t c : WideFromUtf8(text)) {
        if (c == L'\n')
            edit += L'\r';
        edit += c;
    }
    return edit;
}

enum : int { idValueListEditor1 = 101, idMemo1 };

} // namespace

bool TForm2::Create(HWND owner)
{
    if (!CreateForm(L"TForm2", design::kInfoCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME,
                    WS_EX_TOOLWINDOW, design::kInfoClientWidth, design::kInfoClientHeight, design::kInfoUsualPlace,
                    owner))
        return false;

    // A list without a header row: the keys in the first column, the values beside them,
    // neither editable.
    ValueListEditor1 = AddControl(WC_LISTVIEWW, L"",
                                  WS_TABSTOP | LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_NOSORTHEADER,
                                  WS_EX_CLIENTEDGE, idValueListEditor1);
    ListView_SetExtendedListViewStyle(ValueListEditor1, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    for (int column = 0; column < int(kColumnWidths.size()); ++column) {
        LVCOLUMNW columnInfo{};
        columnInfo.mask = LVCF_WIDTH | LVCF_SUBITEM;
        columnInfo.iSubItem = column;
        ::SendMessageW(ValueListEditor1, LVM_INSERTCOLUMNW, WPARAM(column), reinterpret_cast<LPARAM>(&columnInfo));
    }
    for (int row = 0; row < int(kHeaderKeys.size()); ++row) {
        std::wstring key = WideFromUtf8(kHeaderKeys[row]);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = row;
        item.pszText = key.data();
        ::SendMessageW(ValueListEditor1, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }

    // Word wrap (no horizontal scrolling), and a scroll bar for a description longer than the
    // memo; editable, as the program never reads it back.
    Memo1 = AddControl(WC_EDITW, EditText(design::kMemo.caption),
                       WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, WS_EX_CLIENTEDGE,
                       idMemo1);

    toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    for (int row = 0; row < int(kHeaderKeys.size()); ++row) {
        TTTOOLINFOW tool = ValueTip(row, const_cast<wchar_t*>(L""));
        ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ::SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, 600);

    Layout(DpiOf(Handle()));
    return true;
}

TTTOOLINFOW TForm2::ValueTip(int row, wchar_t* text) const
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = ValueListEditor1;
    tool.uId = UINT_PTR(row);
    tool.lpszText = text;
    ListView_GetSubItemRect(ValueListEditor1, row, 1, LVIR_BOUNDS, &tool.rect);
    return tool;
}

void TForm2::Layout(UINT dpi)
{
    // The controls let go of the old font before it is deleted.
    TFontHandle font = FormFont(dpi);
    ::SendMessageW(ValueListEditor1, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
    ::SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), TRUE);
    font_ = std::move(font);
    PlaceControlsIn(dpi);
}

void TForm2::PlaceControlsIn(UINT dpi)
{
    RECT client{};
    ::GetClientRect(Handle(), &client);
    const design::TInfoLayout layout =
        design::InfoLayout(::MulDiv(client.right, kBaseDpi, int(dpi)), ::MulDiv(client.bottom, kBaseDpi, int(dpi)));
    PlaceControls({{ValueListEditor1, layout.grid}, {Memo1, layout.memo}}, dpi, nullptr);
    for (int column = 0; column < int(layout.columns.size()); ++column)
        ::SendMessageW(ValueListEditor1, LVM_SETCOLUMNWIDTH, WPARAM(column), Scaled(layout.columns[column], dpi));
    for (int row = 0; row < int(kHeaderKeys.size()); ++row) {
        TTTOOLINFOW tool = ValueTip(row, nullptr);
        ::SendMessageW(toolTip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TForm2::ShowPatchInfo(const TPatchInfo& info)
{
    for (int row = 0; row < int(info.values.size()); ++row) {
        std::wstring text = WideFromUtf8(info.values[row]);
        LVITEMW item{};
        item.iSubItem = 1;
        item.pszText = text.data();
        ::SendMessageW(ValueListEditor1, LVM_SETITEMTEXTW, WPARAM(row), reinterpret_cast<LPARAM>(&item));
        // A value wider than its cell is seen whole on hover.
        TTTOOLINFOW tool = ValueTip(row, text.data());
        ::SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
    ::SetWindowTextW(Memo1, EditText(info.description).c_str());

    if (!placed_) {
        // Placed once, beside the main window as far as the screen allows; afterwards it opens
        // where the user left it.
        const TMainWindowPlace main = mainWindow_();
        const TRect created = WindowRect(Handle());
        const TRect usual = created.MovedTo(created.TopLeft() + main.cascade);
        const TPoint place = PlaceInfoWindow(usual, main.frame, main.buttons, WorkAreas());
        ::SetWindowPos(Handle(), nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        placed_ = true;
    }
    // In front of the main window but without the keyboard, which stays on the next step's
    // button there, so Enter alone goes on through the steps.
    ::ShowWindow(Handle(), SW_SHOWNOACTIVATE);
    ::SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT TForm2::DrawGridCell(NMLVCUSTOMDRAW& draw) const
{
    switch (draw.nmcd.dwDrawStage) {
    case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
    case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
        // The key column looks fixed, as a grid's title cells do.
        draw.clrTextBk = ::GetSysColor(draw.iSubItem == 0 ? COLOR_BTNFACE : COLOR_WINDOW);
        draw.clrText = ::GetSysColor(draw.iSubItem == 0 ? COLOR_BTNTEXT : COLOR_WINDOWTEXT);
        return CDRF_NEWFONT;
    }
    return CDRF_DODEFAULT;
}

LRESULT TForm2::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        ::ShowWindow(Handle(), SW_HIDE);
        return 0;
    case WM_SIZE:
        if (ValueListEditor1 != nullptr)
            PlaceControlsIn(DpiOf(Handle()));
        return 0;
    case WM_NOTIFY: {
        auto* notice = reinterpret_cast<NMHDR*>(lParam);
        if (notice->hwndFrom == ValueListEditor1 && notice->code == NM_CUSTOMDRAW)
            return DrawGridCell(*reinterpret_cast<NMLVCUSTOMDRAW*>(lParam));
        break;
    }
    }
    return TWin32Window::HandleMessage(message, wParam, lParam);
}

} // namespace korvel::ui
