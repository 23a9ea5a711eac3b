// The program's own windows in this process, on a display, where what the window probe cannot
// carry from another process is needed: the font of each control, a move to a monitor of
// another DPI (its message points into the receiver's memory) and a file drop (its handle is
// the receiver's).

#include "ChildWindows.h"
#include "FileCallWatch.h"
#include "Messages.h"
#include "ProgramWin32.h"
#include "StepsTable.h"
#include "TestFiles.h"
#include "Utf16.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

    // The window's file calls, watched where a test asks.
    test::TFileCallWatch calls_;
    ui::TProgramForms forms_{&calls_};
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

// ---- The step table on the Windows window ----

// A message box as the closer saw it.
struct TSeenBox {
    std::string text;
    bool icon;
};

// Closes every message box of this thread as a user would, from a timer that the box's own
// modal loop turns, and remembers what each said.
class TBoxCloser {
public:
    TBoxCloser()
    {
        current_ = this;
        timer_ = ::SetTimer(nullptr, 0, 20, &TBoxCloser::Tick);
    }
    ~TBoxCloser()
    {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    TBoxCloser(const TBoxCloser&) = delete;
    TBoxCloser& operator=(const TBoxCloser&) = delete;

    std::vector<TSeenBox> seen;

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        if (current_ != nullptr)
            ::EnumThreadWindows(::GetCurrentThreadId(), &TBoxCloser::Visit, 0);
    }
    static BOOL CALLBACK Visit(HWND window, LPARAM)
    {
        wchar_t kind[16] = {};
        ::GetClassNameW(window, kind, 16);
        if (std::wstring(kind) != L"#32770" || !::IsWindowVisible(window) || current_->closed_.count(window) > 0)
            return TRUE;
        wchar_t text[4096] = {};
        ::GetDlgItemTextW(window, 0xFFFF, text, 4096);
        // The icon's control: 20 on Windows, 0x440 under Wine; it holds an icon only in an error box.
        bool icon = false;
        for (const int id : {20, 0x440})
            if (const HWND control = ::GetDlgItem(window, id))
                icon = icon || ::SendMessageW(control, STM_GETICON, 0, 0) != 0;
        current_->seen.push_back({Utf8FromWide(text), icon});
        current_->closed_.insert(window);
        ::PostMessageW(window, WM_COMMAND, IDOK, 0);
        return TRUE;
    }

    static inline TBoxCloser* current_ = nullptr;
    UINT_PTR timer_ = 0;
    std::set<HWND> closed_;
};

class StepsTableOnWindows : public WindowTest, public testing::WithParamInterface<test::TStepsCase> {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        test::WriteFile(File(test::kLabelTarget), test::CountingBytes(16));
        test::WriteFile(File(test::kLabelPatch), "Firmware=CG-7\r\n[Patch_Code]\r\n00000002:AABB\r\n0000000A:CC\r\n");
        test::WriteFile(File(test::kLabelNoCode), "Author=x\r\n");
        test::WriteFile(File(test::kLabelOtherPatch), test::kLabelOtherPatchText);
        ui::TOpenDialog::SetExecuteHook([this](const ui::TOpenDialog&) {
            std::optional<ui::TOpenDialog::TChoice> answer;
            if (!answers_.empty()) {
                if (answers_.front())
                    answer = ui::TOpenDialog::TChoice{*answers_.front(), 1};
                answers_.pop_front();
            }
            return answer;
        });
        ::SetForegroundWindow(form1_.Handle());
        ::SetActiveWindow(form1_.Handle());
    }
    void TearDown() override
    {
        if (held_) {
            calls_.LetGo();
            EXPECT_TRUE(PumpUntil([&] { return !form1_.Working(); }, std::chrono::seconds(60)));
        }
        ui::TOpenDialog::SetExecuteHook(nullptr);
    }

    std::string File(const std::string& name) const { return dir_.File(name); }

    // One event of the table, as a user takes it: a dialog answered, a button clicked.
    void Perform(std::string event)
    {
        const bool running = event.ends_with("-running");
        if (running) {
            event.resize(event.size() - std::string_view("-running").size());
            const std::string held = File(event == "patch" ? test::kLabelPatch : test::kLabelTarget);
            calls_.Watch([held](TFileCall call, const std::string& path) { return call == TFileCall::Open && path == held; },
                         true);
            held_ = true;
        }
        HWND button = nullptr;
        if (event == "target" || event == "target-cancel" || event == "missing-target") {
            answers_.push_back(event == "target-cancel" ? std::nullopt
                                                        : std::optional(File(event == "target" ? test::kLabelTarget
                                                                                               : "absent.smg")));
            button = form1_.btnOpenCG;
        } else if (event.starts_with("patch")) {
            if (event == "patch")
                answers_.push_back(File(test::kLabelPatch));
            else if (event == "patch-nocode")
                answers_.push_back(File(test::kLabelNoCode));
            else if (event == "patch-missing")
                answers_.push_back(File("absent.kv"));
            else if (event == "patch-other")
                answers_.push_back(File(test::kLabelOtherPatch));
            else
                answers_.push_back(std::nullopt);
            button = form1_.btnChoosePatch;
        } else if (event == "start-patch") {
            form1_.OpenStartFiles({File(test::kLabelPatch)});
        } else if (event == "apply") {
            button = form1_.btnApply;
        } else if (event == "rollback") {
            button = form1_.btnRollBack;
        } else if (event == "target-changed" || event == "undo-lines") {
            const std::filesystem::path target = test::Utf8Path(File(test::kLabelTarget));
            if (event == "target-changed") {
                test::ChangeBehindItsBack(target, 2, "\xFF");
            } else {
                test::ChangeBehindItsBack(target, 2, "\x02\x03");
                test::ChangeBehindItsBack(target, 0x0A, "\x0A");
            }
            // The window comes back to the front.
            ::SendMessageW(form1_.Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
        } else {
            FAIL() << "unknown event " << event;
        }
        if (button != nullptr) {
            ASSERT_TRUE(::IsWindowEnabled(button)) << event;
            // A click gives the button the focus, then presses it.
            ::SetFocus(button);
            ::SendMessageW(button, BM_CLICK, 0, 0);
        }
        if (running)
            ASSERT_TRUE(PumpUntil([&] { return calls_.Holding(); }, std::chrono::seconds(60))) << event;
        else
            ASSERT_TRUE(PumpUntil([&] { return !form1_.Working() && answers_.empty(); }, std::chrono::seconds(60)))
                << event;
    }

    std::string ButtonStates() const
    {
        std::string states;
        for (const HWND button : {form1_.btnOpenCG, form1_.btnChoosePatch, form1_.btnApply, form1_.btnRollBack})
            states += std::string(states.empty() ? "" : " ") + (::IsWindowEnabled(button) ? "on" : "off");
        return states;
    }

    std::string FocusedButton() const
    {
        const HWND focus = ::GetFocus();
        const std::pair<HWND, const char*> buttons[] = {{form1_.btnOpenCG, "btnOpenCG"},
                                                        {form1_.btnChoosePatch, "btnChoosePatch"},
                                                        {form1_.btnApply, "btnApply"},
                                                        {form1_.btnRollBack, "btnRollBack"}};
        for (const auto& [button, name] : buttons)
            if (focus == button)
                return name;
        return "";
    }

    test::TTempDir dir_;
    std::deque<std::optional<std::string>> answers_;
    // Whether a "-running" event holds the work.
    bool held_ = false;
    TBoxCloser boxes_;
};

TEST_P(StepsTableOnWindows, ButtonStatesFocusAndBoxes)
{
    const test::TStepsCase& row = GetParam();
    std::size_t boxesBefore = 0;
    for (const std::string& event : row.events) {
        boxesBefore = boxes_.seen.size();
        ASSERT_NO_FATAL_FAILURE(Perform(event));
    }
    EXPECT_EQ(ButtonStates(), row.states);
    if (!row.focus.empty()) {
        EXPECT_EQ(FocusedButton(), row.focus);
    }
    if (!row.label.empty()) {
        wchar_t label[64] = {};
        ::GetWindowTextW(form1_.Label1, label, 64);
        EXPECT_EQ(Utf8FromWide(label), row.label);
    }
    const std::vector<TSeenBox> last(boxes_.seen.begin() + std::ptrdiff_t(boxesBefore), boxes_.seen.end());
    const auto outcome = [](const TSeenBox& box, std::string_view text) {
        EXPECT_EQ(box.text, text);
        EXPECT_FALSE(box.icon);
    };
    switch (row.lastBox) {
    case test::TLastBox::None: EXPECT_TRUE(last.empty()); break;
    case test::TLastBox::Success: ASSERT_FALSE(last.empty()); outcome(last.back(), kSuccessMessage); break;
    case test::TLastBox::Errors: ASSERT_FALSE(last.empty()); outcome(last.back(), kErrorsMessage); break;
    case test::TLastBox::Error:
        ASSERT_FALSE(last.empty());
        EXPECT_TRUE(last.back().icon) << last.back().text;
        break;
    case test::TLastBox::ErrorsAndWhy:
        ASSERT_GE(last.size(), 2u);
        outcome(last[last.size() - 2], kErrorsMessage);
        EXPECT_TRUE(last.back().icon) << last.back().text;
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, StepsTableOnWindows, testing::ValuesIn(test::StepsCases()),
                         [](const testing::TestParamInfo<test::TStepsCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace korvel
