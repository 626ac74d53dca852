#pragma once

#include <cstdint>
#include <span>

// The default window icon: 32 × 32 pixels, RGBA, four bytes a pixel, rows top to bottom.
std::span<const std::uint8_t> default_window_icon();
