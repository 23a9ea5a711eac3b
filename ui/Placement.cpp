/*
 * Works out where windows go, using only rectangles passed in, so it asks no window system
 * anything. A usual place that fits is kept; otherwise AreaOf picks a screen area and MovedInto
 * shifts the window into it without resizing. The information window is also kept off the main
 * window, or at least off its buttons, while that is possible. CascadeOffset shifts further
 * running copies by whole steps within the main window's area. AreaOf needs at least one area, so
 * the public functions deal with an empty list first.
 */
#include "Placement.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace korvel::ui {

namespace {

std::int64_t OverlapArea(const TRect& a, const TRect& b) noexcept
{
    // Zero or negative when the rectangles only touch or lie apart; 64 bits keep the product from
    // overflowing.
    const std::int64_t width = std::min(a.Right(), b.Right()) - std::max(a.left, b.left);
    const std::int64_t height = std::min(a.Bottom(), b.Bottom()) - std::max(a.top, b.top);
    return width > 0 && height > 0 ? width * height : 0;
}

// Squared distance between the nearest points of two rectangles.
std::int64_t Distance2(const TRect& a, const TRect& b) noexcept
{
    // At most one of the two gaps per axis is positive, and overlap on an axis counts as 0; gaps
    // of 30 and 40 give 2500.
    const std::int64_t dx = std::max({0, b.left - a.Right(), a.left - b.Right()});
    const std::int64_t dy = std::max({0, b.top - a.Bottom(), a.top - b.Bottom()});
    return dx * dx + dy * dy;
}

// The area the window is mostly on, or the nearest one when it is on none.
const TRect& AreaOf(const TRect& window, const std::vector<TRect>& areas)
{
    const TRect* best = &areas.front();
    // Below any real overlap, so the first area is always taken as the starting candidate.
    std::int64_t bestOverlap = -1;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (const TRect& area : areas) {
        const std::int64_t overlap = OverlapArea(window, area);
        const std::int64_t distance = Distance2(window, area);
        // Distance decides only while no area overlaps the window; equal positive overlaps keep
        // the earlier area.
        if (overlap > bestOverlap || (overlap == 0 && bestOverlap == 0 && distance < bestDistance)) {
            best = &area;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return *best;
}

// In an area from 0 to 1000, a size of 300 starting at 900 moves to 700; a size of 1200 gives
// -200, which the outer max raises to 0.
int Clamp(int start, int size, int areaStart, int areaSize) noexcept
{
    // Too large to fit: the start (the title and the close button's row) stays visible.
    return std::max(std::min(start, areaStart + areaSize - size), areaStart);
}

TRect MovedInto(const TRect& window, const std::vector<TRect>& areas)
{
    const TRect& area = AreaOf(window, areas);
    return window.MovedTo({Clamp(window.left, window.width, area.left, area.width),
                           Clamp(window.top, window.height, area.top, area.height)});
}

bool InsideAnArea(const TRect& window, const std::vector<TRect>& areas)
{
    // One area must hold the whole window; one spread over two adjoining screens does not count.
    return std::any_of(areas.begin(), areas.end(), [&](const TRect& area) { return area.Contains(window); });
}

} // namespace

bool TRect::Contains(const TRect& other) const noexcept
{
    return other.left >= left && other.top >= top && other.Right() <= Right() && other.Bottom() <= Bottom();
}

bool TRect::Intersects(const TRect& other) const noexcept
{
    return OverlapArea(*this, other) > 0;
}

TPoint PlaceMainWindow(const TRect& usual, const std::vector<TRect>& areas)
{
    if (areas.empty() || InsideAnArea(usual, areas))
        return usual.TopLeft();
    return MovedInto(usual, areas).TopLeft();
}

TPoint PlaceInfoWindow(const TRect& usual, const TRect& mainWindow, const TRect& mainButtons,
                       const std::vector<TRect>& areas)
{
    if (areas.empty() || (InsideAnArea(usual, areas) && !usual.Intersects(mainWindow)))
        return usual.TopLeft();

    // In order of preference: right, left, below, above.
    const std::array<TRect, 4> beside = {
        usual.MovedTo({mainWindow.Right() + kWindowGap, mainWindow.top}),
        usual.MovedTo({mainWindow.left - kWindowGap - usual.width, mainWindow.top}),
        usual.MovedTo({mainWindow.left, mainWindow.Bottom() + kWindowGap}),
        usual.MovedTo({mainWindow.left, mainWindow.top - kWindowGap - usual.height}),
    };
    for (const TRect& place : beside)
        if (InsideAnArea(place, areas))
            return place.TopLeft();
    // No side has room, so covering part of the main window is now accepted, but not its buttons.
    for (const TRect& place : beside) {
        const TRect moved = MovedInto(place, areas);
        if (!moved.Intersects(mainButtons))
            return moved.TopLeft();
    }
    // Last resort: the right-hand place pushed into its area, even over the buttons.
    return MovedInto(beside.front(), areas).TopLeft();
}

TPoint CascadeOffset(const TRect& placedMain, int instance, int captionHeight, const std::vector<TRect>& areas)
{
    // The first copy stays put, and a caption height of 0 would be a divisor below.
    if (instance <= 0 || captionHeight <= 0)
        return {};
    // The first two steps set the next main window clear of this one, below or to the right; the
    // last overlaps it but leaves the caption showing.
    const std::array<TPoint, 3> steps = {{{captionHeight, placedMain.height + kWindowGap},
                                          {placedMain.width + kWindowGap, captionHeight},
                                          {captionHeight, captionHeight}}};
    if (areas.empty())
        return {instance * steps[0].x, instance * steps[0].y};
    const TRect& area = AreaOf(placedMain, areas);
    for (const TPoint step : steps) {
        // How many steps each way still leave the window inside the area.
        const int forward = std::max(0, std::min((area.Right() - placedMain.Right()) / step.x,
                                                 (area.Bottom() - placedMain.Bottom()) / step.y));
        const int backward = std::max(0, std::min((placedMain.left - area.left) / step.x,
                                                  (placedMain.top - area.top) / step.y));
        if (forward == 0 && backward == 0)
            continue;
        // Backward steps are used only when not even one forward step fits.
        const int room = forward > 0 ? forward : backward;
        const int direction = forward > 0 ? 1 : -1;
        // Wraps round when the room runs out: with room for 2 steps, copies 1, 2, 3 and 4 take 1,
        // 2, 0 and 1 steps.
        const int taken = direction * (instance % (room + 1));
        return {taken * step.x, taken * step.y};
    }
    return {};
}

} // namespace korvel::ui
