#include "Unit1Win32.h"

#include "FormDesign.h"
#include "Utf16.h"

#include <commctrl.h>

#include <array>
#include <utility>

namespace korvel::ui {

namespace {

enum : int { idOpenCG = 101, idChoosePatch, idApply, idRollBack, idLabel1, idLabel2 };

// Posted by the worker: the steps have something for the window's thread.
constexpr UINT kDeliverMessage = WM_APP + 1;

std::wstring Caption(int button)
{
    return WideFromUtf8(design::kButtons[std::size_t(button)].caption);
}

std::string VersionText()
{
    return "v" KORVEL_VERSION;
}

} // namespace

bool TForm1::Create(int instance)
{
    // The main window keeps its button on the task bar, tool window or not.
    const DWORD exStyle = WS_EX_TOOLWINDOW | WS_EX_APPWINDOW | WS_EX_ACCEPTFILES;
    if (!CreateForm(L"TForm1", kApplicationTitle, WS_POPUP | WS_CAPTION | WS_SYSMENU, exStyle,
                    design::kMainClientWidth, design::kMainClientHeight, design::kMainUsualPlace, nullptr))
        return false;

    // Created in tab order.
    const DWORD button = WS_TABSTOP | BS_PUSHBUTTON;
    btnOpenCG = AddControl(WC_BUTTONW, Caption(0), button, 0, idOpenCG);
    btnChoosePatch = AddControl(WC_BUTTONW, Caption(1), button | WS_DISABLED, 0, idChoosePatch);
    btnApply = AddControl(WC_BUTTONW, Caption(2), button | WS_DISABLED, 0, idApply);
    btnRollBack = AddControl(WC_BUTTONW, Caption(3), button | WS_DISABLED, 0, idRollBack);
    // SS_NOTIFY: a static takes the mouse only with it, and its tool tip needs the mouse.
    Label1 =
        AddControl(WC_STATICW, WideFromUtf8(kApplicationTitle), SS_CENTER | SS_NOTIFY | SS_NOPREFIX, 0, idLabel1);
    Label2 = AddControl(WC_STATICW, WideFromUtf8(VersionText()), SS_CENTER | SS_NOPREFIX, 0, idLabel2);
    focused_ = btnOpenCG;

    toolTip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(Label1);
    tool.lpszText = const_cast<wchar_t*>(L"");
    ::SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // Lines of the tool tip break at "\n" only with a width set.
    ::SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, 600);

    Layout(DpiOf(Handle()));
    const TRect usual = WindowRect(Handle());
    const std::vector<TRect> areas = WorkAreas();
    const TPoint place = PlaceMainWindow(usual, areas);
    // The caption's height with the top border: how far the frame reaches above the client area.
    const int step = -FrameFor(design::kMainClientWidth, design::kMainClientHeight, DpiOf(Handle())).top;
    cascade_ = CascadeOffset(usual.MovedTo(place), instance, step, areas);
    ::SetWindowPos(Handle(), nullptr, place.x + cascade_.x, place.y + cascade_.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void TForm1::Layout(UINT dpi)
{
    const std::vector<TControlPlace> places = {{btnOpenCG, design::kButtons[0].place},
                                               {btnChoosePatch, design::kButtons[1].place},
                                               {btnApply, design::kButtons[2].place},
                                               {btnRollBack, design::kButtons[3].place},
                                               {Label1, design::kLabel1.place},
                                               {Label2, design::kLabel2.place}};
    // Sized for dpi first: the texts are measured against the controls as they are.
    PlaceControls(places, dpi, nullptr);
    std::vector<std::wstring> stateTexts;
    for (const std::string& text : StateTexts())
        stateTexts.push_back(WideFromUtf8(text));
    const std::array<std::pair<HWND, std::vector<std::wstring>>, 6> shown = {{{btnOpenCG, {Caption(0)}},
                                                                              {btnChoosePatch, {Caption(1)}},
                                                                              {btnApply, {Caption(2)}},
                                                                              {btnRollBack, {Caption(3)}},
                                                                              {Label1, stateTexts},
                                                                              {Label2, {WideFromUtf8(VersionText())}}}};
    // Each control in Tahoma 8 pt unless one of its own texts does not fit it. The controls
    // let go of the old fonts before they are deleted.
    std::vector<TFontHandle> fonts;
    for (const auto& [control, texts] : shown) {
        fonts.push_back(FormFont(dpi, control, texts));
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(fonts.back().Get()), TRUE);
    }
    fonts_ = std::move(fonts);
}

bool TForm1::PressFocusedButton(const MSG& message)
{
    if (message.message != WM_KEYDOWN || message.wParam != VK_RETURN)
        return false;
    const HWND focus = ::GetFocus();
    for (const HWND button : {btnOpenCG, btnChoosePatch, btnApply, btnRollBack})
        if (focus == button && ::IsWindowEnabled(button)) {
            ::SendMessageW(button, BM_CLICK, 0, 0);
            return true;
        }
    return false;
}

void TForm1::btnOpenCGClick()
{
    Steps.OpenTarget();
}

void TForm1::btnChoosePatchClick()
{
    Steps.ChoosePatch();
}

void TForm1::btnApplyClick()
{
    Steps.Apply();
}

void TForm1::btnRollBackClick()
{
    Steps.RollBack();
}

void TForm1::FormDestroy()
{
    Steps.Release();
}

TMainWindowPlace TForm1::PlaceOnScreen() const
{
    const TRect first = WindowRect(btnOpenCG);
    const TRect last = WindowRect(btnRollBack);
    return {WindowRect(Handle()), {first.left, first.top, last.Right() - first.left, last.Bottom() - first.top},
            cascade_};
}

LRESULT TForm1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case idOpenCG: btnOpenCGClick(); return 0;
            case idChoosePatch: btnChoosePatchClick(); return 0;
            case idApply: btnApplyClick(); return 0;
            case idRollBack: btnRollBackClick(); return 0;
            // Esc, as the dialog manager hands it on.
            case IDCANCEL: Steps.StopWork(); return 0;
            }
        }
        break;
    case WM_SHOWWINDOW:
        // The focused button shows its mark from the start, not only once a key was pressed.
        if (wParam)
            ::SendMessageW(Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
        break;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (const HWND focus = ::GetFocus(); focus && ::IsChild(Handle(), focus))
                focused_ = focus;
        } else {
            ::SetFocus(focused_ && ::IsWindowEnabled(focused_) ? focused_ : btnOpenCG);
            // Back from another program, which may have changed the target.
            Steps.RefreshState();
        }
        return 0;
    case WM_DROPFILES:
        Dropped(reinterpret_cast<HDROP>(wParam));
        return 0;
    case kDeliverMessage:
        Steps.Deliver();
        return 0;
    case WM_CLOSE:
        // An application or a roll back is never cut off: the window closes once it has ended, or
        // once it has put back what it wrote when the user chose to stop it.
        if (!Steps.Close())
            return 0;
        break;
    case WM_DESTROY:
        FormDestroy();
        ::PostQuitMessage(0);
        return 0;
    }
    return TWin32Window::HandleMessage(message, wParam, lParam);
}

void TForm1::Dropped(HDROP drop)
{
    std::vector<std::string> names;
    const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring name(::DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        name.resize(::DragQueryFileW(drop, i, name.data(), UINT(name.size())));
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        names.push_back(folder ? std::string() : Utf8FromWide(name));
    }
    ::DragFinish(drop);
    // The drop is over by now (the system posts it), so a message box holds up no other program.
    Steps.Drop(names);
}

bool TForm1::RunTargetDialog()
{
    return OpenDialog1.Execute(Handle());
}

bool TForm1::RunPatchDialog()
{
    // A first patch is looked for beside the firmware it is for.
    OpenDialog2.StartIn(OpenDialog1.StartFolder());
    return OpenDialog2.Execute(Handle());
}

void TForm1::SetTargetChoice(const std::string& fileName, int filterEntry)
{
    OpenDialog1.Choose(fileName, filterEntry);
}

void TForm1::SetPatchChoice(const std::string& fileName, int filterEntry)
{
    OpenDialog2.Choose(fileName, filterEntry);
}

std::string TForm1::TargetFileName() const
{
    return OpenDialog1.FileName();
}

std::string TForm1::PatchFileName() const
{
    return OpenDialog2.FileName();
}

void TForm1::ShowPatchInfo(const TPatchInfo& info)
{
    infoWindow_.ShowPatchInfo(info);
}

void TForm1::ShowErrorBox(const std::string& text)
{
    ui::ShowErrorBox(text);
}

void TForm1::ShowButtons(const TButtonStates& buttons)
{
    const std::array<std::pair<HWND, bool>, 4> states = {{{btnOpenCG, buttons.openTarget},
                                                          {btnChoosePatch, buttons.choosePatch},
                                                          {btnApply, buttons.apply},
                                                          {btnRollBack, buttons.rollBack}}};
    for (const auto& [button, enabled] : states)
        if (enabled)
            ::EnableWindow(button, TRUE);
    for (const auto& [button, enabled] : states) {
        if (enabled)
            continue;
        // A disabled button would keep the focus and take no key: the window holds it meanwhile.
        if (::GetFocus() == button) {
            focused_ = button;
            ::SetFocus(Handle());
        }
        ::EnableWindow(button, FALSE);
    }
    // The focus goes back to its button, or to the next one that can be pressed, as after a
    // click on apply to roll back; while a step runs there is none.
    if (::GetFocus() == Handle()) {
        const HWND next = ::IsWindowEnabled(focused_) ? focused_ : ::GetNextDlgTabItem(Handle(), focused_, FALSE);
        if (next && ::IsWindowEnabled(next))
            ::SetFocus(next);
    }
}

void TForm1::ShowState(const TStateText& state)
{
    ::SetWindowTextW(Label1, WideFromUtf8(state.text).c_str());
    const std::wstring tip = WideFromUtf8(state.toolTip);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(Label1);
    tool.lpszText = const_cast<wchar_t*>(tip.c_str());
    ::SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TForm1::FocusButton(TButton button)
{
    const HWND buttons[] = {btnOpenCG, btnChoosePatch, btnApply, btnRollBack};
    focused_ = buttons[int(button)];
    // SetFocus would bring a window in the background (behind the information window) to the
    // front: it takes the focus when it is activated.
    if (::GetActiveWindow() == Handle())
        ::SetFocus(focused_);
}

void TForm1::Wake()
{
    ::PostMessageW(Handle(), kDeliverMessage, 0, 0);
}

void TForm1::CloseWindow()
{
    ::PostMessageW(Handle(), WM_CLOSE, 0, 0);
}

bool TForm1::AskToStop()
{
    return AskYesNo(kStopQuestion);
}

void TForm1::ShowProgress(std::optional<int> percent)
{
    if (!taskbar_.tried) {
        taskbar_.tried = true;
        const HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        taskbar_.comStarted = SUCCEEDED(started);
        void* list = nullptr;
        if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &list))) {
            taskbar_.list = static_cast<ITaskbarList3*>(list);
            // A shell without a taskbar (or an older one) has none to show it on.
            if (FAILED(taskbar_.list->HrInit())) {
                taskbar_.list->Release();
                taskbar_.list = nullptr;
            }
        }
    }
    if (taskbar_.list == nullptr)
        return;
    if (percent)
        taskbar_.list->SetProgressValue(Handle(), static_cast<ULONGLONG>(*percent), 100);
    else
        taskbar_.list->SetProgressState(Handle(), TBPF_NOPROGRESS);
}

TForm1::TTaskbar::~TTaskbar()
{
    if (list != nullptr)
        list->Release();
    if (comStarted)
        ::CoUninitialize();
}

} // namespace korvel::ui
