#include "app/config/window_icon.hpp"

#include <array>

namespace {

constexpr int side = 32;

// A light ring on a dark disc, drawn at compile time so that no image file ships with the binary.
constexpr std::array<std::uint8_t, side * side * 4> draw_icon()
{
    std::array<std::uint8_t, side * side * 4> pixels {};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int dx = 2 * x + 1 - side, dy = 2 * y + 1 - side; // doubled, so the centre is exact
            int distance_squared = dx * dx + dy * dy;
            auto* pixel = &pixels[(y * side + x) * 4];
            if (distance_squared > 31 * 31)
                continue; // transparent outside the disc
            bool ring = distance_squared >= 18 * 18 && distance_squared <= 24 * 24;
            pixel[0] = ring ? 0xe8 : 0x1c;
            pixel[1] = ring ? 0xc5 : 0x1e;
            pixel[2] = ring ? 0x7a : 0x24;
            pixel[3] = 0xff;
        }
    return pixels;
}

constexpr auto icon = draw_icon();

} // namespace

std::span<const std::uint8_t> default_window_icon()
{
    return icon;
}
