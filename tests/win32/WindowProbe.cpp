// Tells a test driving the window program from outside what Windows knows of its windows,
// one fact a line, in UTF-8:
//   window-probe window CAPTION  the visible window captioned CAPTION, not the message box:
//                                "frame LEFT TOP RIGHT BOTTOM" on the screen, "client W H",
//                                "active yes|no" (whether it is the foreground window),
//                                "focus TEXT" (the control with the keyboard focus, when
//                                the window holds it), then per child button "button on|off X Y TEXT" (X, Y: its
//                                centre on the screen), per edit "edit TEXT" and per static
//                                text "label TEXT"
//   window-probe box             the visible message box captioned "Korvel Patcher":
//                                "handle H" (the same while the same box is open),
//                                "text TEXT", "icon yes|no", "buttons N", "ok X Y" (or
//                                "yes X Y" and "no X Y" for a question) and
//                                "offcentre DX DY" (from the centre of its monitor's work area)
//   window-probe frames CAPTION  "frame LEFT TOP RIGHT BOTTOM" of every visible window
//                                captioned CAPTION, one a line
//   window-probe activate CAPTION  brings that window to the front
//   window-probe close CAPTION   asks that window to close, as its close button does
//   window-probe answers CAPTION TEXT...
//                                prints "watching", waits up to a minute for one of its static
//                                texts to read one of the TEXTs (the program at work), then
//                                asks the window a message every 20 ms while it does: each must
//                                be answered within 100 ms. Prints "answered N times while
//                                TEXT"; exits with 2 when it never saw one of the TEXTs and
//                                with 3 when a message went unanswered.
// Exits with 1 when there is no such window.

#include "ChildWindows.h"
#include "Utf16.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using korvel::test::Children;

// Asked of the window itself: GetWindowText does not ask another program's controls.
std::wstring TextOf(HWND window)
{
    std::wstring text(std::size_t(::SendMessageW(window, WM_GETTEXTLENGTH, 0, 0)) + 1, L'\0');
    text.resize(std::size_t(::SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// Line breaks as "\n", so one fact stays one line.
std::string OneLine(const std::wstring& text)
{
    std::string line;
    for (const char c : korvel::Utf8FromWide(text)) {
        if (c == '\r')
            continue;
        line += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return line;
}

const std::wstring kBoxCaption = L"Korvel Patcher";

struct TSearch {
    std::wstring caption;
    bool box;
    HWND found = nullptr;
    // Every match, top of the Z order first, when asked for all.
    bool all = false;
    std::vector<HWND> every = {};
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM search)
{
    auto& s = *reinterpret_cast<TSearch*>(search);
    // The message box and the main window share their caption; other dialogs (a file dialog)
    // are windows like any other.
    const bool box = ClassOf(window) == L"#32770" && s.caption == kBoxCaption;
    if (::IsWindowVisible(window) && TextOf(window) == s.caption && box == s.box) {
        s.found = window;
        s.every.push_back(window);
        return s.all;
    }
    return TRUE;
}

POINT Centre(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

std::vector<HWND> Labels(HWND window)
{
    std::vector<HWND> labels;
    for (const HWND child : Children(window))
        if (ClassOf(child) == L"Static")
            labels.push_back(child);
    return labels;
}

// Read without asking the window's thread, which may be busy: the text the system keeps.
std::wstring KeptTextOf(HWND window)
{
    std::wstring text(std::size_t(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(::GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

// The first of texts that one of the window's static texts reads; empty when none does.
std::wstring ShownOf(HWND window, const std::vector<std::wstring>& texts)
{
    for (const HWND label : Labels(window))
        for (const std::wstring& text : texts)
            if (KeptTextOf(label) == text)
                return text;
    return {};
}

int WatchAnswers(HWND window, const std::vector<std::wstring>& texts)
{
    std::printf("watching\n");
    std::fflush(stdout);
    std::wstring shown;
    for (int waited = 0; waited < 60000 && (shown = ShownOf(window, texts)).empty(); waited += 2)
        ::Sleep(2);
    if (shown.empty()) {
        std::printf("never saw the program at work\n");
        return 2;
    }
    int answered = 0;
    for (std::wstring now = shown; !now.empty(); now = ShownOf(window, texts)) {
        DWORD_PTR result = 0;
        if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 100, &result)) {
            std::printf("no answer within 100 ms while %s\n", OneLine(now).c_str());
            return 3;
        }
        ++answered;
        ::Sleep(20);
    }
    std::printf("answered %d times while %s\n", answered, OneLine(shown).c_str());
    return 0;
}

void DescribeWindow(HWND window)
{
    RECT frame{};
    ::GetWindowRect(window, &frame);
    std::printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
    RECT client{};
    ::GetClientRect(window, &client);
    std::printf("client %ld %ld\n", client.right, client.bottom);
    std::printf("active %s\n", ::GetForegroundWindow() == window ? "yes" : "no");
    // Another program's focus is its thread's to tell.
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &thread) && thread.hwndFocus &&
        ::IsChild(window, thread.hwndFocus))
        std::printf("focus %s\n", OneLine(TextOf(thread.hwndFocus)).c_str());
    for (const HWND child : Children(window)) {
        const std::wstring kind = ClassOf(child);
        if (kind == L"Button") {
            const POINT centre = Centre(child);
            std::printf("button %s %ld %ld %s\n", ::IsWindowEnabled(child) ? "on" : "off", centre.x, centre.y,
                        OneLine(TextOf(child)).c_str());
        } else if (kind == L"Edit") {
            std::printf("edit %s\n", OneLine(TextOf(child)).c_str());
        } else if (kind == L"Static") {
            std::printf("label %s\n", OneLine(TextOf(child)).c_str());
        }
    }
}

void DescribeBox(HWND box)
{
    std::printf("handle %llx\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(box)));
    int buttons = 0;
    bool icon = false;
    for (const HWND child : Children(box)) {
        const std::wstring kind = ClassOf(child);
        const LONG_PTR style = ::GetWindowLongPtrW(child, GWL_STYLE);
        if (kind == L"Button" && ::IsWindowVisible(child)) {
            ++buttons;
            const int id = ::GetDlgCtrlID(child);
            const char* const name = id == IDOK ? "ok" : id == IDYES ? "yes" : id == IDNO ? "no" : nullptr;
            if (name != nullptr) {
                const POINT centre = Centre(child);
                std::printf("%s %ld %ld\n", name, centre.x, centre.y);
            }
        } else if (kind == L"Static" && ::IsWindowVisible(child)) {
            if ((style & SS_TYPEMASK) == SS_ICON)
                icon = icon || ::SendMessageW(child, STM_GETICON, 0, 0) != 0;
            else if (!TextOf(child).empty())
                std::printf("text %s\n", OneLine(TextOf(child)).c_str());
        }
    }
    std::printf("icon %s\nbuttons %d\n", icon ? "yes" : "no", buttons);

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const POINT centre = Centre(box);
    std::printf("offcentre %ld %ld\n", centre.x - (monitor.rcWork.left + monitor.rcWork.right) / 2,
                centre.y - (monitor.rcWork.top + monitor.rcWork.bottom) / 2);
}

} // namespace

int wmain(int argc, wchar_t* argv[])
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    TSearch search;
    if (mode == L"box" && argc == 2)
        search = {kBoxCaption, true};
    else if ((mode == L"window" || mode == L"activate" || mode == L"close") && argc == 3)
        search = {argv[2], false};
    else if (mode == L"frames" && argc == 3)
        search = {argv[2], false, nullptr, true};
    else if (mode == L"answers" && argc >= 4)
        search = {argv[2], false};
    else
        return 64;
    ::EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&search));
    if (!search.found)
        return 1;
    if (mode == L"frames") {
        for (const HWND window : search.every) {
            RECT frame{};
            ::GetWindowRect(window, &frame);
            std::printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
        }
        return 0;
    }
    if (mode == L"activate")
        return ::SetForegroundWindow(search.found) ? 0 : 1;
    if (mode == L"close")
        return ::PostMessageW(search.found, WM_CLOSE, 0, 0) ? 0 : 1;
    if (mode == L"answers")
        return WatchAnswers(search.found, std::vector<std::wstring>(argv + 3, argv + argc));
    search.box ? DescribeBox(search.found) : DescribeWindow(search.found);
    return 0;
}
