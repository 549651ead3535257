#include "uefi/pages.h"

#include "address.h"
#include "uefi/console.h"
#include "uefi/firmware.h"
#include "uefi/memory_map.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t address_space_end = uint64_t{1} << 32;

// Anything larger would take every page that there is.
constexpr uint32_t largest_size = round_down(UINT32_MAX, EFI_PAGE_SIZE);

EFI_STATUS allocate_pages(EFI_ALLOCATE_TYPE type, EFI_PHYSICAL_ADDRESS where, uint32_t size,
                          uint32_t& addr) {
    if (size > largest_size)
        return EFI_OUT_OF_RESOURCES;
    const EFI_STATUS status =
        boot_services().AllocatePages(type, EfiLoaderData, pages_for(size), &where);
    if (status == EFI_SUCCESS)
        addr = static_cast<uint32_t>(where);
    return status;
}

bool allocate_in_region(const EFI_MEMORY_DESCRIPTOR& region, uint32_t size, uint32_t align,
                        uint32_t& addr, uint32_t min_addr) {
    if (region.Type != EfiConventionalMemory ||
        (region.Attribute & EFI_MEMORY_HOT_PLUGGABLE) != 0 ||
        region.PhysicalStart >= address_space_end)
        return false;

    const uint64_t start = round_up(std::max<uint64_t>(region.PhysicalStart, min_addr), align);
    const uint64_t end = std::min<uint64_t>(
        region.PhysicalStart + region.NumberOfPages * EFI_PAGE_SIZE, address_space_end);
    return start + round_up(size, EFI_PAGE_SIZE) <= end &&
           allocate_pages(AllocateAddress, start, size, addr) == EFI_SUCCESS;
}

} // namespace

EFI_STATUS allocate_pages_below(uint32_t size, uint32_t& addr, uint32_t max) {
    if (max < EFI_PAGE_SIZE - 1)
        return EFI_OUT_OF_RESOURCES;
    // The last byte of a page. For the highest max this wraps twice and comes out right.
    const uint32_t ceiling = round_down(max + 1, EFI_PAGE_SIZE) - 1;
    return allocate_pages(AllocateMaxAddress, ceiling, size, addr);
}

void free_pages_range(uint32_t size, uint32_t addr) {
    if (size != 0)
        boot_services().FreePages(addr, pages_for(size));
}

EFI_STATUS allocate_first_fit(uint32_t size, uint32_t align, uint32_t& addr, uint32_t min_addr) {
    if (size > largest_size)
        return EFI_OUT_OF_RESOURCES;

    boot_memory_map* map = nullptr;
    const EFI_STATUS status = get_memory_map(map, false);
    if (status != EFI_SUCCESS)
        return status;

    const uint32_t count = descriptor_count(map->map_size, map->desc_size);
    bool allocated = false;
    for (uint32_t index = 0; index < count && !allocated; ++index)
        allocated = allocate_in_region(descriptor_at(map->descriptors, map->desc_size, index), size,
                                       std::max(align, EFI_PAGE_SIZE), addr, min_addr);
    free_pool(map);
    return allocated ? EFI_SUCCESS : EFI_NOT_FOUND;
}

EFI_STATUS move_image_to_allocation(uint32_t* image_addr, uint32_t image_size, uint32_t alloc_size,
                                    uint32_t preferred_addr, uint32_t align, uint32_t min_addr) {
    if (image_addr == nullptr || image_size == 0 || image_size > alloc_size)
        return EFI_INVALID_PARAMETER;

    uint32_t new_addr = 0;
    EFI_STATUS status = allocate_pages(AllocateAddress, preferred_addr, alloc_size, new_addr);
    if (status != EFI_SUCCESS)
        status = allocate_first_fit(alloc_size, align, new_addr, min_addr);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to allocate usable memory for kernel.\n");
        return status;
    }

    memcpy(pointer_to(new_addr), pointer_to(*image_addr), image_size);
    *image_addr = new_addr;
    return EFI_SUCCESS;
}
