// Snapshots of the firmware's memory map.
#pragma once

#include "kernel_tables.h"

// Builds a record of the current map in the pool. With install set it is the kernel's, as a
// configuration table; otherwise the caller frees it. A failure leaves nothing behind.
EFI_STATUS get_memory_map(boot_memory_map*& map, bool install);

// Asks how large a buffer for the map has to be. The answer leaves room for the map to grow, as it
// does with every allocation, that of the buffer included.
EFI_STATUS probe_memory_map(uint32_t& capacity, uint32_t& desc_size, uint32_t& desc_ver);

// Reads the current map into a record. Allocates nothing.
EFI_STATUS read_memory_map(boot_memory_map& map);

uint32_t descriptor_count(uint32_t map_size, uint32_t desc_size);
EFI_MEMORY_DESCRIPTOR& descriptor_at(EFI_MEMORY_DESCRIPTOR* first, uint32_t desc_size,
                                     uint32_t index);
