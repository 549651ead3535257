#include "uefi/memory_map.h"

#include "address.h"
#include "uefi/firmware.h"

namespace {

constexpr uint32_t spare_descriptors = 32;

} // namespace

EFI_STATUS probe_memory_map(uint32_t& capacity, uint32_t& desc_size, uint32_t& desc_ver) {
    uint32_t map_size = 0;
    uint32_t map_key = 0;
    if (boot_services().GetMemoryMap(&map_size, nullptr, &map_key, &desc_size, &desc_ver) !=
        EFI_BUFFER_TOO_SMALL)
        return EFI_LOAD_ERROR;
    capacity = map_size + spare_descriptors * desc_size;
    return EFI_SUCCESS;
}

EFI_STATUS read_memory_map(boot_memory_map& map) {
    map.map_size = map.buff_size;
    return boot_services().GetMemoryMap(&map.map_size, map.descriptors, &map.map_key,
                                        &map.desc_size, &map.desc_ver);
}

EFI_STATUS get_memory_map(boot_memory_map*& map, bool install) {
    uint32_t capacity = 0;
    uint32_t desc_size = 0;
    uint32_t desc_ver = 0;
    EFI_STATUS status = probe_memory_map(capacity, desc_size, desc_ver);
    if (status != EFI_SUCCESS)
        return status;

    boot_memory_map* record = nullptr;
    status = allocate_pool(install ? EfiACPIReclaimMemory : EfiLoaderData,
                           sizeof(boot_memory_map) + capacity, record);
    // Installing a table can change the map, so it comes before the map is read.
    if (status == EFI_SUCCESS && install)
        status = install_or_free_record(BOOT_MEMORY_MAP_CONFIG_TABLE_GUID, record);
    if (status != EFI_SUCCESS)
        return status;

    record->buff_size = capacity;
    status = read_memory_map(*record);
    if (status == EFI_SUCCESS)
        map = record;
    else if (install)
        remove_and_free_record(BOOT_MEMORY_MAP_CONFIG_TABLE_GUID, record);
    else
        free_pool(record);
    return status;
}

uint32_t descriptor_count(uint32_t map_size, uint32_t desc_size) {
    return desc_size != 0 ? map_size / desc_size : 0;
}

EFI_MEMORY_DESCRIPTOR& descriptor_at(EFI_MEMORY_DESCRIPTOR* first, uint32_t desc_size,
                                     uint32_t index) {
    return *pointer_to<EFI_MEMORY_DESCRIPTOR>(address_of(first) + index * desc_size);
}
