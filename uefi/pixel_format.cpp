#include "uefi/pixel_format.h"

#include <bit>

uint8_t pixel_bits_per_pixel(EFI_GRAPHICS_PIXEL_FORMAT format, EFI_PIXEL_BITMASK masks) {
    if (format != PixelBitMask)
        return 32;
    uint8_t position = 0;
    uint8_t size = 0;
    mask_position_and_size(masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask,
                           position, size);
    return size;
}

void mask_position_and_size(uint32_t mask, uint8_t& position, uint8_t& size) {
    position = static_cast<uint8_t>(mask != 0 ? std::countr_zero(mask) : 0);
    size = static_cast<uint8_t>(std::bit_width(mask >> position));
}
