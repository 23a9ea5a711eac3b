/*
 * Creates top-level windows, routes their messages to the owning object and does the DPI
 * arithmetic, font choice and monitor queries their layout needs. CreateForm passes the object to
 * CreateWindowExW; WindowProc stores it with the window on WM_NCCREATE and looks it up there for
 * later messages. Controls are added only after CreateForm succeeds, because AddControl uses the
 * stored handle as their parent. Sizes stay in 96 DPI pixels until Scaled converts them.
 */
#include "Win32Window.h"

#include "Utf16.h"

#include <utility>

namespace korvel::ui {

namespace {

// Windows 10 1607 and later; older systems have one DPI for all monitors.
template <typename Function>
Function User32Function(const char* name) noexcept
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

using TGetDpiForWindow = UINT(WINAPI*)(HWND);
using TAdjustWindowRectExForDpi = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

UINT SystemDpi() noexcept
{
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen)
        ::ReleaseDC(nullptr, screen);
    // Without a screen DC or a usable answer this falls back to 96, so the result is never zero
    // and callers may divide by it.
    return dpi > 0 ? UINT(dpi) : kBaseDpi;
}

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, RECT*, LPARAM areas)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(monitor, &info)) {
        const RECT& work = info.rcWork;
        reinterpret_cast<std::vector<TRect>*>(areas)->push_back(
            {work.left, work.top, work.right - work.left, work.bottom - work.top});
    }
    // TRUE keeps the enumeration going, so a monitor whose information cannot be read is merely
    // left out.
    return TRUE;
}

bool IsPushButton(HWND control)
{
    wchar_t name[16] = {};
    ::GetClassNameW(control, name, 16);
    return ::lstrcmpiW(name, L"Button") == 0;
}

// The width a text has in the control: a button draws its 3-D edge inside its client area.
int RoomFor(HWND control, UINT dpi)
{
    RECT client{};
    ::GetClientRect(control, &client);
    constexpr int kButtonEdge = 2;
    // The edge counts once on the left and once on the right: at 144 DPI it scales from 2 to 3
    // pixels, so a button has 6 pixels less for its text.
    return int(client.right - client.left) - (IsPushButton(control) ? 2 * Scaled(kButtonEdge, dpi) : 0);
}

} // namespace

TFontHandle::~TFontHandle()
{
    if (font_)
        ::DeleteObject(font_);
}

TFontHandle& TFontHandle::operator=(TFontHandle&& other) noexcept
{
    // The old font moves into other and is deleted when other is destroyed; for a temporary, that
    // is at the end of the assignment.
    std::swap(font_, other.font_);
    return *this;
}

int Scaled(int basePixels, UINT dpi) noexcept
{
    // MulDiv rounds to the nearest pixel instead of cutting off: 2 at 120 DPI is 2.5 and becomes
    // 3.
    return ::MulDiv(basePixels, int(dpi), kBaseDpi);
}

UINT DpiOf(HWND window) noexcept
{
    // Looked up once; where the function does not exist the pointer is null and the system-wide
    // DPI serves instead.
    static const auto getDpiForWindow = User32Function<TGetDpiForWindow>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow && window ? getDpiForWindow(window) : 0;
    return dpi ? dpi : SystemDpi();
}

TFontHandle FormFont(UINT dpi, HWND control, const std::vector<std::wstring>& texts)
{
    // In half points: 8 pt, then smaller down to 7 pt.
    constexpr int kSize = 16, kSmallestSize = 14;
    const HDC screen = ::GetDC(nullptr);
    TFontHandle font;
    for (int size = kSize; size >= kSmallestSize; --size) {
        // Half points are 1/144 inch, hence the divisor. At 96 DPI the sizes 16, 15 and 14 give
        // heights of 11, 10 and 9 pixels; the minus sign asks for character height without
        // internal leading.
        font = TFontHandle(::CreateFontW(-::MulDiv(size, int(dpi), 144), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                         DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
        if (!screen || !font.Get())
            break;
        // The previous font is selected back before the next pass replaces this one, since a font
        // must not be deleted while a DC holds it.
        const HGDIOBJ previous = ::SelectObject(screen, font.Get());
        bool fits = true;
        for (const std::wstring& text : texts) {
            SIZE extent{};
            ::GetTextExtentPoint32W(screen, text.c_str(), int(text.size()), &extent);
            fits = fits && extent.cx <= RoomFor(control, dpi);
        }
        ::SelectObject(screen, previous);
        // With no texts the first size fits at once and control is never looked at, so it may be
        // null. If even the smallest size is too wide, that font is returned all the same.
        if (fits)
            break;
    }
    if (screen)
        ::ReleaseDC(nullptr, screen);
    return font;
}

std::vector<TRect> WorkAreas()
{
    std::vector<TRect> areas;
    ::EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

TRect WindowRect(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

TWin32Window::~TWin32Window()
{
    // The link to the object is cut first: the derived part is already gone here, so messages sent
    // during destruction must not reach HandleMessage. The handle is null if the system destroyed
    // the window earlier.
    if (hwnd_) {
        ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd_);
    }
}

bool TWin32Window::CreateForm(const wchar_t* className, const std::string& caption, DWORD style, DWORD exStyle,
                              int clientWidth, int clientHeight, TPoint usualPlace, HWND owner)
{
    // FrameFor reads both styles, so they are stored before its first call.
    style_ = style;
    exStyle_ = exStyle;
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    windowClass.lpszClassName = className;
    ::RegisterClassExW(&windowClass);

    // Sized for 96 DPI first; once the window knows its monitor, for that monitor's DPI.
    const TRect frame = FrameFor(clientWidth, clientHeight, kBaseDpi);
    ::CreateWindowExW(exStyle, className, WideFromUtf8(caption).c_str(), style, usualPlace.x, usualPlace.y,
                      frame.width, frame.height, owner, nullptr, instance, this);
    // WindowProc sets hwnd_ while CreateWindowExW runs, and clears it again on WM_NCDESTROY, so it
    // tells whether the window exists.
    if (!hwnd_)
        return false;
    // The resize below can send WM_SIZE before the derived class has any controls, which its
    // handler must allow for.
    const TRect scaled = FrameFor(clientWidth, clientHeight, DpiOf(hwnd_));
    ::SetWindowPos(hwnd_, nullptr, 0, 0, scaled.width, scaled.height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

TRect TWin32Window::FrameFor(int clientWidth, int clientHeight, UINT dpi) const
{
    static const auto adjustForDpi = User32Function<TAdjustWindowRectExForDpi>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, Scaled(clientWidth, dpi), Scaled(clientHeight, dpi)};
    if (adjustForDpi)
        adjustForDpi(&rect, style_, FALSE, exStyle_, dpi);
    else
        ::AdjustWindowRectEx(&rect, style_, FALSE, exStyle_);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

HWND TWin32Window::AddControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle,
                              int id)
{
    return ::CreateWindowExW(exStyle, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
}

void TWin32Window::PlaceControls(const std::vector<TControlPlace>& places, UINT dpi, HFONT font)
{
    for (const TControlPlace& place : places) {
        const TRect& r = place.base;
        ::SetWindowPos(place.control, nullptr, Scaled(r.left, dpi), Scaled(r.top, dpi), Scaled(r.width, dpi),
                       Scaled(r.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
        // The control does not own the font; the caller keeps it alive while the control uses it.
        if (font)
            ::SendMessageW(place.control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
}

LRESULT TWin32Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DPICHANGED) {
        // Layout runs at the old window size; the resize that follows sends WM_SIZE, where a class
        // that fills its client area places its controls again.
        Layout(HIWORD(wParam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        ::SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    return ::DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK TWin32Window::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* window = static_cast<TWin32Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        // Set before HandleMessage runs, which passes hwnd_ to DefWindowProcW.
        window->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<TWin32Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when no object is stored
    // yet.
    if (!window)
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    const LRESULT result = window->HandleMessage(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Destroyed by the system (an owned window goes with its owner): nothing left to destroy.
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->hwnd_ = nullptr;
    }
    return result;
}

} // namespace korvel::ui
