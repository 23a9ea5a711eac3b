#pragma once

// The two windows as they were laid out, in pixels at 96 DPI: usual places, client sizes,
// control rectangles (from the client area's top left corner), captions and column widths.
// The Qt and the Windows windows are built from these, and the tests hold them to them.

#include "FormDesignSizes.h"  // made by the build from FormDesign.env, which the tests read too
#include "Placement.h"

#include <array>

namespace korvel::ui::design {

struct TControlDesign {
    const char* name;
    const char* caption;  // UTF-8
    TRect place;
};

// The main window; its caption is kApplicationTitle.
inline constexpr TPoint kMainUsualPlace{549, 350};
inline constexpr int kMainClientWidth = KORVEL_MAIN_CLIENT_WIDTH;
inline constexpr int kMainClientHeight = KORVEL_MAIN_CLIENT_HEIGHT;
// In tab order, which is the order of the steps.
inline constexpr std::array<TControlDesign, 4> kButtons = {{
    {"btnOpenCG", "Открыть CG", {8, 8, 81, 25}},
    {"btnChoosePatch", "Выбрать патч", {8, 39, 81, 25}},
    {"btnApply", "Применить", {8, 70, 81, 25}},
    {"btnRollBack", "Откатить", {8, 101, 81, 25}},
}};
// The state label starts with the caption; the version label's text is the program's version.
inline constexpr TControlDesign kLabel1{"Label1", nullptr, {8, 132, 75, 13}};
inline constexpr TControlDesign kLabel2{"Label2", nullptr, {26, 151, 46, 13}};

// The information window, which the user may resize; its controls keep their places.
inline constexpr char kInfoCaption[] = "Патч Info";
inline constexpr TPoint kInfoUsualPlace{660, 350};
inline constexpr int kInfoClientWidth = KORVEL_INFO_CLIENT_WIDTH;
inline constexpr int kInfoClientHeight = KORVEL_INFO_CLIENT_HEIGHT;
inline constexpr TControlDesign kValueList{"ValueListEditor1", nullptr, {0, 0, 329, 65}};
inline constexpr std::array<int, 2> kValueListColumnWidths = {150, 173};
inline constexpr TControlDesign kMemo{"Memo1", "Description:\n", {0, 65, 329, 80}};

// The information window's controls for a client area of clientWidth x clientHeight (pixels
// at 96 DPI): the grid across the top at its designed height and the description below it to
// the bottom, both as much wider and taller than designed as the window is, so a long
// description can be read in a larger window; the value column takes what the key column
// leaves. At the designed size, the designed rectangles.
struct TInfoLayout {
    TRect grid;
    TRect memo;
    std::array<int, 2> columns;
};
constexpr TInfoLayout InfoLayout(int clientWidth, int clientHeight) noexcept
{
    const int wider = clientWidth - kInfoClientWidth;
    const int taller = clientHeight - kInfoClientHeight;
    const TRect grid{kValueList.place.left, kValueList.place.top, kValueList.place.width + wider,
                     kValueList.place.height};
    const TRect memo{kMemo.place.left, kMemo.place.top, kMemo.place.width + wider,
                     kMemo.place.height + taller > 0 ? kMemo.place.height + taller : 0};
    const int valueColumn = kValueListColumnWidths[1] + wider;
    return {grid, memo, {kValueListColumnWidths[0], valueColumn > 0 ? valueColumn : 0}};
}

} // namespace korvel::ui::design
