// The program's own windows in this process, on a display, where what the window probe cannot
// carry from another process is needed: the font of each control, a move to a monitor of
// another DPI (its message points into the receiver's memory) and a file drop (its handle is
// the receiver's).

#include "ChildWindows.h"
#include "ProgramWin32.h"
#include "TestFiles.h"
#include "Utf16.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace korvel {
namespace {

using korvel::test::Children;


// Turns the message loop until done() or the time has passed.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        MSG message{};
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::Sleep(5);
    }
    return true;
}

struct TFontSeen {
    std::wstring face;
    LONG height = 0;
};

TFontSeen FontOf(HWND control)
{
    LOGFONTW logical{};
    const auto font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    if (!font || !::GetObjectW(font, sizeof logical, &logical))
        return {};
    return {logical.lfFaceName, logical.lfHeight};
}

bool TahomaInstalled()
{
    const HDC screen = ::GetDC(nullptr);
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    std::wcscpy(wanted.lfFaceName, L"Tahoma");
    bool found = false;
    ::EnumFontFamiliesExW(
        screen, &wanted, [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
            *reinterpret_cast<bool*>(found) = true;
            return 0;
        },
        reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found;
}

// A drop of files, as the shell hands it to the window.
HDROP DropOf(const std::vector<std::string>& names)
{
    std::wstring list;
    for (const std::string& name : names)
        list += WideFromUtf8(name) + L'\0';
    list += L'\0';
    const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
    const HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    auto* drop = static_cast<DROPFILES*>(::GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(), list.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    return static_cast<HDROP>(memory);
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES;
        ::InitCommonControlsEx(&controls);
        ASSERT_TRUE(forms_.Create());
        ::ShowWindow(form1_.Handle(), SW_SHOWNORMAL);
    }

    ui::TProgramForms forms_;
    ui::TForm1& form1_ = forms_.form1;
    ui::TForm2& form2_ = forms_.form2;
};

// The width of the widest text in Tahoma of that height.
int WidestText(const std::vector<std::string>& texts, LONG height)
{
    const HDC screen = ::GetDC(nullptr);
    const ui::TFontHandle font(::CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                             DEFAULT_PITCH | FF_DONTCARE, L"Tahoma"));
    const HGDIOBJ previous = ::SelectObject(screen, font.Get());
    int widest = 0;
    for (const std::string& text : texts) {
        const std::wstring wide = WideFromUtf8(text);
        SIZE extent{};
        ::GetTextExtentPoint32W(screen, wide.c_str(), int(wide.size()), &extent);
        widest = std::max(widest, int(extent.cx));
    }
    ::SelectObject(screen, previous);
    ::ReleaseDC(nullptr, screen);
    return widest;
}

// Both windows in Tahoma 8 pt; only a control whose own text does not fit it at that size
// (the state label's longest words) draws smaller, and then its texts fit.
TEST_F(WindowTest, BothWindowsDrawInTahoma8pt)
{
    ASSERT_TRUE(TahomaInstalled()) << "this test runs where Tahoma is installed";
    for (const HWND window : {form1_.Handle(), form2_.Handle()})
        for (const HWND control : Children(window)) {
            // The list's header row is hidden and keeps the list's own font.
            wchar_t kind[32] = {};
            ::GetClassNameW(control, kind, 32);
            if (std::wstring(kind) == WC_HEADERW)
                continue;
            const TFontSeen font = FontOf(control);
            EXPECT_EQ(font.face, L"Tahoma") << Utf8FromWide(kind);
            if (control != form1_.Label1) {
                EXPECT_EQ(font.height, -11) << Utf8FromWide(kind);
            }
        }

    RECT label{};
    ::GetClientRect(form1_.Label1, &label);
    const LONG height = FontOf(form1_.Label1).height;
    if (WidestText(ui::StateTexts(), -11) > label.right) {
        EXPECT_GT(height, -11);
        EXPECT_LE(WidestText(ui::StateTexts(), height), label.right);
    } else {
        EXPECT_EQ(height, -11);
    }
}

// Only a caption that really does not fit its control makes the font smaller, and no smaller
// than 7 pt.
TEST_F(WindowTest, FontShrinksOnlyForACaptionThatDoesNotFit)
{
    const auto fontFor = [&](const wchar_t* caption, int width) {
        const HWND button = ::CreateWindowExW(0, WC_BUTTONW, caption, WS_CHILD | BS_PUSHBUTTON, 0, 0, width, 25,
                                              form1_.Handle(), nullptr, ::GetModuleHandleW(nullptr), nullptr);
        const ui::TFontHandle font = ui::FormFont(96, button, {caption});
        LOGFONTW logical{};
        ::GetObjectW(font.Get(), sizeof logical, &logical);
        ::DestroyWindow(button);
        return logical.lfHeight;
    };
    EXPECT_EQ(fontFor(L"Выбрать патч", 81), -11);
    EXPECT_GT(fontFor(L"Выбрать патч", 60), -11);
    EXPECT_EQ(fontFor(L"Выбрать патч и ещё очень длинный текст", 81), -9);
}

// Moved to a monitor of 144 DPI, the window lays itself out for it: sizes and font by half as
// much again.
TEST_F(WindowTest, DpiChangeScalesControlsAndFont)
{
    RECT suggested{};
    ::GetWindowRect(form1_.Handle(), &suggested);
    suggested.right = suggested.left + (suggested.right - suggested.left) * 3 / 2;
    suggested.bottom = suggested.top + (suggested.bottom - suggested.top) * 3 / 2;
    ::SendMessageW(form1_.Handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));

    RECT button{};
    ::GetClientRect(form1_.btnApply, &button);
    EXPECT_EQ(button.right, 122);
    EXPECT_EQ(button.bottom, 38);
    EXPECT_EQ(FontOf(form1_.btnApply).height, -16);
    EXPECT_EQ(FontOf(form1_.Label1).height, -16);
    RECT frame{};
    ::GetWindowRect(form1_.Handle(), &frame);
    EXPECT_EQ(frame.right - frame.left, suggested.right - suggested.left);
}

// A drop of a target and a patch is taken as both chosen: the patch is loaded and shown, and
// the focus waits on the apply button; a drop of anything else changes nothing.
TEST_F(WindowTest, FileDropChoosesTargetAndPatch)
{
    test::TTempDir dir;
    const std::string target = dir.File("прошивка.smg");
    const std::string patch = dir.File("патч.kv");
    test::WriteFile(target, std::string(16, '\0'));
    test::WriteFile(patch, "Firmware=CG-7\r\nAuthor=x\r\n[Patch_Code]\r\n00000002:AABB\r\n");
    test::WriteFile(dir.File("notes.txt"), "notes");

    ::PostMessageW(form1_.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({dir.File("notes.txt")})), 0);
    // Nothing to wait for: whatever the drop would start has come by then.
    PumpUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_FALSE(::IsWindowEnabled(form1_.btnChoosePatch));
    EXPECT_EQ(form1_.OpenDialog1.FileName(), "");

    ::PostMessageW(form1_.Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(DropOf({patch, target})), 0);
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowEnabled(form1_.btnApply) && ::IsWindowVisible(form2_.Handle()); }));
    EXPECT_EQ(form1_.OpenDialog1.FileName(), target);
    EXPECT_EQ(form1_.OpenDialog2.FileName(), patch);
    EXPECT_TRUE(::IsWindowEnabled(form1_.btnChoosePatch));
    EXPECT_FALSE(::IsWindowEnabled(form1_.btnRollBack));
    // Back in front, the main window has the focus on the next step.
    ::SetForegroundWindow(form1_.Handle());
    ::SetActiveWindow(form1_.Handle());
    EXPECT_TRUE(PumpUntil([&] { return ::GetFocus() == form1_.btnApply; }));
}

} // namespace
} // namespace korvel
