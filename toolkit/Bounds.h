#pragma once

#include <QRect>

#include <algorithm>
#include <cstdint>

// v as a signed 32-bit value, wrapping around as a label's coordinates do.
inline std::int32_t Wrap32(std::int64_t v)
{
    return std::int32_t(std::uint32_t(std::uint64_t(v)));
}

// Where a label lies on its panel: signed 32-bit pixels, its right and
// bottom edges reckoned in 64 bits so that no sum overflows.
struct Bounds
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    // True when the panel point (x, y) lies inside.
    bool Contains(std::int64_t x, std::int64_t y) const
    {
        return x >= left && y >= top && x < std::int64_t(left) + width && y < std::int64_t(top) + height;
    }
    bool operator==(const Bounds &other) const
    {
        return left == other.left && top == other.top && width == other.width && height == other.height;
    }
    bool operator!=(const Bounds &other) const { return !(*this == other); }
};

// The part of the rectangle (left, top, width, height) inside area, or an empty rectangle.
inline QRect VisiblePart(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                         const QRect &area)
{
    if (width <= 0 || height <= 0)
        return {};
    const std::int64_t l = std::max<std::int64_t>(left, area.left());
    const std::int64_t t = std::max<std::int64_t>(top, area.top());
    const std::int64_t r = std::min<std::int64_t>(left + width, std::int64_t(area.right()) + 1);
    const std::int64_t b = std::min<std::int64_t>(top + height, std::int64_t(area.bottom()) + 1);
    if (l >= r || t >= b)
        return {};
    return QRect(int(l), int(t), int(r - l), int(b - t));
}

// The part of place inside area, or an empty rectangle.
inline QRect VisiblePart(const Bounds &place, const QRect &area)
{
    return VisiblePart(place.left, place.top, place.width, place.height, area);
}
