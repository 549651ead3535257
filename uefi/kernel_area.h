#pragma once

#include "efi/types.h"

// Reserves the kernel_area, the 32 MiB into which the start-up path unpacks the kernel. image_addr
// becomes the kernel address. image_size becomes 0: the kernel needs no pages besides the area's.
EFI_STATUS reserve_kernel_area(uint32_t& image_addr, uint32_t& image_size, uint32_t& reserve_addr,
                               uint32_t& reserve_size);
