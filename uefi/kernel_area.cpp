#include "uefi/kernel_area.h"

#include "address.h"
#include "image_layout.h"
#include "payload.h"
#include "uefi/console.h"
#include "uefi/pages.h"

namespace {

constexpr uint32_t kernel_base_alignment = 2 * MiB;

// Holds the area wherever the next boundary falls.
constexpr uint32_t search_size = KERNEL_AREA_SIZE + kernel_base_alignment;

EFI_STATUS allocate_search_range(uint32_t& found) {
    // A larger kernel would be unpacked over memory that is not the stub's.
    if (kernel_memory_size > KERNEL_AREA_CAPACITY)
        return EFI_OUT_OF_RESOURCES;
    return allocate_first_fit(search_size, EFI_PAGE_SIZE, found, 0);
}

// The base may lie a little below free memory, since the area does not include its first pages.
uint32_t choose_kernel_base(uint32_t found) {
    const uint32_t boundary = round_down(found, kernel_base_alignment);
    if (found - boundary <= KERNEL_AREA_OFFSET)
        return boundary;

    const uint32_t kernel_base = boundary + kernel_base_alignment;
    console_printf(LEVEL_INFO "Free memory starts at 0x%lx, setting kernel_base to 0x%lx\n", found,
                   kernel_base);
    return kernel_base;
}

} // namespace

EFI_STATUS reserve_kernel_area(uint32_t& image_addr, uint32_t& image_size, uint32_t& reserve_addr,
                               uint32_t& reserve_size) {
    uint32_t found = 0;
    const EFI_STATUS status = allocate_search_range(found);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for uncompressed kernel.\n");
        return status;
    }

    const uint32_t kernel_base = choose_kernel_base(found);
    reserve_addr = kernel_base + KERNEL_AREA_OFFSET;
    reserve_size = KERNEL_AREA_SIZE;

    const uint32_t head_size = reserve_addr - found;
    free_pages_range(head_size, found);
    free_pages_range(search_size - head_size - reserve_size, reserve_addr + reserve_size);

    image_addr = kernel_base + kernel_offset;
    image_size = 0;
    console_printf(LEVEL_DEBUG "DEBUG: image addr == 0x%lx, reserve_addr == 0x%lx\n", image_addr,
                   reserve_addr);
    return EFI_SUCCESS;
}
