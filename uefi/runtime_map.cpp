#include "uefi/runtime_map.h"

#include "address.h"
#include "uefi/boot_options.h"
#include "uefi/firmware.h"
#include "uefi/memory_map.h"

#include <cstring>

namespace {

constexpr uint64_t first_virtual_address = 0x20000000;
constexpr uint64_t unmapped = UINT64_MAX;

// A region keeps its offset within these, so that the kernel can map it with large pages.
constexpr uint32_t large_page_size = 64 * 1024;
constexpr uint32_t block_size = 2 * MiB;

bool is_runtime(const EFI_MEMORY_DESCRIPTOR& region) {
    return (region.Attribute & EFI_MEMORY_RUNTIME) != 0;
}

// Places the region at or above base, and moves base past it.
uint64_t take_virtual_address(const EFI_MEMORY_DESCRIPTOR& region, uint64_t& base) {
    const uint64_t offset = region.PhysicalStart % large_page_size;
    const uint64_t size = offset + region.NumberOfPages * EFI_PAGE_SIZE;
    const bool fills_a_block = region.PhysicalStart % block_size == 0 && size >= block_size;

    const uint64_t start = round_up(base, fills_a_block ? block_size : large_page_size);
    base = start + size;
    return start + offset;
}

} // namespace

EFI_STATUS allocate_runtime_map_buffer(std::span<uint8_t>& runtime_map, uint32_t& desc_size,
                                       uint32_t& desc_ver) {
    uint32_t capacity = 0;
    uint8_t* buffer = nullptr;
    EFI_STATUS status = probe_memory_map(capacity, desc_size, desc_ver);
    if (status == EFI_SUCCESS)
        status = allocate_pool(EfiLoaderData, capacity, buffer);
    if (status == EFI_SUCCESS)
        runtime_map = {buffer, capacity};
    return status;
}

void build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, uint32_t map_size, uint32_t desc_size,
                       std::span<uint8_t> runtime_map, int32_t& count) {
    uint64_t base = first_virtual_address;
    count = 0;
    for (uint32_t index = 0; index < descriptor_count(map_size, desc_size); ++index) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map, desc_size, index);
        if (!is_runtime(region))
            continue;

        if (boot_option_flags.novamap_flag) {
            region.VirtualStart = region.PhysicalStart;
        } else if (runtime_map.size() < desc_size) {
            // The firmware will not hear of this region, so the kernel must not rely on it.
            region.VirtualStart = unmapped;
        } else {
            region.VirtualStart = take_virtual_address(region, base);
            memcpy(runtime_map.data(), &region, desc_size);
            runtime_map = runtime_map.subspan(desc_size);
            ++count;
        }
    }
}

void mark_runtime_unmapped(boot_memory_map& map) {
    for (uint32_t index = 0; index < descriptor_count(map.map_size, map.desc_size); ++index) {
        EFI_MEMORY_DESCRIPTOR& region = descriptor_at(map.descriptors, map.desc_size, index);
        if (is_runtime(region))
            region.VirtualStart = unmapped;
    }
}
