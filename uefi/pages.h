// Pages of EfiLoaderData, asked for and given back by their size in bytes. On failure no output is
// written.
#pragma once

#include "efi/types.h"

constexpr uint32_t no_address_limit = UINT32_MAX;

constexpr uint32_t pages_for(uint32_t size) {
    return size / EFI_PAGE_SIZE + (size % EFI_PAGE_SIZE != 0 ? 1 : 0);
}

// Wherever the firmware chooses, wholly at or below max.
EFI_STATUS allocate_pages_below(uint32_t size, uint32_t& addr, uint32_t max);

// Does nothing for a size of 0.
void free_pages_range(uint32_t size, uint32_t addr);

// In the first free region, in the order of the firmware's map, that has room below 4 GiB at a
// multiple of align (a power of two) from min_addr up. EFI_NOT_FOUND when there is none.
EFI_STATUS allocate_first_fit(uint32_t size, uint32_t align, uint32_t& addr, uint32_t min_addr);

// Copies an image into a new allocation, at preferred_addr or else at the first fit, and points
// image_addr at the copy. The old range stays allocated.
EFI_STATUS move_image_to_allocation(uint32_t* image_addr, uint32_t image_size, uint32_t alloc_size,
                                    uint32_t preferred_addr, uint32_t align, uint32_t min_addr);
