#pragma once

// What the two Windows windows share: a window class per window whose procedure hands each
// message to the object, handles that destroy themselves, and sizes scaled to the window's DPI.

#include "Placement.h"

#include <windows.h>

#include <string>
#include <vector>

namespace korvel::ui {

// A font that is deleted with its holder.
class TFontHandle {
public:
    TFontHandle() = default;
    explicit TFontHandle(HFONT font) noexcept : font_(font) {}
    ~TFontHandle();
    TFontHandle(const TFontHandle&) = delete;
    TFontHandle& operator=(const TFontHandle&) = delete;
    TFontHandle(TFontHandle&& other) noexcept : font_(other.font_) { other.font_ = nullptr; }
    TFontHandle& operator=(TFontHandle&& other) noexcept;
    HFONT Get() const noexcept { return font_; }

private:
    HFONT font_ = nullptr;
};

// Sizes given in pixels are for 96 DPI, scaled to the monitor's.
inline constexpr int kBaseDpi = 96;
int Scaled(int basePixels, UINT dpi) noexcept;
UINT DpiOf(HWND window) noexcept;
// Tahoma 8 pt at dpi, for control showing texts. Only where one of them really does not fit
// the control as it is now sized (its client width, less a push button's edges) is the font
// made smaller, down to a size still easy to read, rather than cutting the text off.
TFontHandle FormFont(UINT dpi, HWND control = nullptr, const std::vector<std::wstring>& texts = {});
// The free areas of all monitors, as the placement takes them.
std::vector<TRect> WorkAreas();
TRect WindowRect(HWND window);

// One top-level window: its class is registered under className, and its procedure hands every
// message to HandleMessage. The window is destroyed with the object.
class TWin32Window {
public:
    TWin32Window() = default;
    virtual ~TWin32Window();
    TWin32Window(const TWin32Window&) = delete;
    TWin32Window& operator=(const TWin32Window&) = delete;

    HWND Handle() const noexcept { return hwnd_; }

protected:
    // Creates the window with a client area of clientWidth x clientHeight pixels at 96 DPI at the
    // usual place, in the DPI of the monitor it lands on; false when the system refused.
    bool CreateForm(const wchar_t* className, const std::string& caption, DWORD style, DWORD exStyle,
                    int clientWidth, int clientHeight, TPoint usualPlace, HWND owner);
    // The window rectangle that gives a client area of that size at 96 DPI scaled to dpi.
    TRect FrameFor(int clientWidth, int clientHeight, UINT dpi) const;
    HWND AddControl(const wchar_t* className, const std::wstring& text, DWORD style, DWORD exStyle, int id);
    // Gives each control its rectangle at 96 DPI scaled to dpi, and font unless it is null.
    struct TControlPlace {
        HWND control;
        TRect base;
    };
    void PlaceControls(const std::vector<TControlPlace>& places, UINT dpi, HFONT font);

    // Gives the controls their places and the font for dpi: at the start and whenever the
    // window moves to a monitor of another DPI.
    virtual void Layout(UINT dpi) = 0;
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    DWORD style_ = 0;
    DWORD exStyle_ = 0;
};

} // namespace korvel::ui
