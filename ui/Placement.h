#pragma once

// Where the two windows go on the screens at hand, without any window toolkit. Rectangles
// are windows with their frames, and the screens' areas left free by panels and task bars,
// in the desktop's coordinates.

#include <vector>

namespace korvel::ui {

struct TPoint {
    int x = 0;
    int y = 0;
    constexpr TPoint operator+(TPoint other) const noexcept { return {x + other.x, y + other.y}; }
    bool operator==(const TPoint&) const = default;
};

struct TRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    constexpr int Right() const noexcept { return left + width; }
    constexpr int Bottom() const noexcept { return top + height; }
    constexpr TPoint TopLeft() const noexcept { return {left, top}; }
    constexpr TRect MovedTo(TPoint to) const noexcept { return {to.x, to.y, width, height}; }
    bool Contains(const TRect& other) const noexcept;
    bool Intersects(const TRect& other) const noexcept;
    bool operator==(const TRect&) const = default;
};

// The gap between the two windows at their usual places.
inline constexpr int kWindowGap = 8;

// The main window stays at its usual place when it is wholly inside a screen's area;
// otherwise it moves the least distance that puts it wholly inside the area of the screen it
// is mostly on (or nearest to). A window larger than the area keeps its top left corner in it.
TPoint PlaceMainWindow(const TRect& usual, const std::vector<TRect>& areas);

// The information window stays at its usual place when that is wholly inside a screen's
// area and clear of the main window. Otherwise it goes just right of the main window, or
// left of, below or above it, whichever first has room; with room on no side, it goes the
// least distance into the area from one of those places that leaves the main window's
// buttons uncovered, and as a last resort just right of the main window moved into the area.
TPoint PlaceInfoWindow(const TRect& usual, const TRect& mainWindow, const TRect& mainButtons,
                       const std::vector<TRect>& areas);

// How far the windows of a running copy of the program open from where the first copy's
// would, so that each copy is seen and the buttons of the copies before it too: the
// instance-th copy (counting from 0) one step for each copy before it from the main window's
// place (placedMain). A step goes below the main window (and a caption's height to the right,
// so the captions tell the copies apart); where no step of that fits the screen's area, beside
// it (and a caption's height down); where neither fits, a caption's height each way. Where the
// steps would take the main window out of the area the count starts again, and with no room
// right and down the copies go left and up instead.
TPoint CascadeOffset(const TRect& placedMain, int instance, int captionHeight, const std::vector<TRect>& areas);

} // namespace korvel::ui
