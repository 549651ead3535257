// What the pixel format of a graphics mode amounts to.
#pragma once

#include "efi/graphics_output.h"

// Whether the mode has a frame buffer that the kernel can draw into.
constexpr bool is_usable(const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& mode) {
    return mode.PixelFormat <= PixelBitMask;
}

// From the lowest to the highest bit of a pixel, gaps included.
uint8_t pixel_bits_per_pixel(EFI_GRAPHICS_PIXEL_FORMAT format, EFI_PIXEL_BITMASK masks);

// The lowest set bit, and the distance from there to the highest. Both 0 for an empty mask.
void mask_position_and_size(uint32_t mask, uint8_t& position, uint8_t& size);
