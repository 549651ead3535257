// The virtual addresses at which the kernel will call the firmware's runtime services.
#pragma once

#include "kernel_tables.h"

#include <span>

// From the pool, while there still is one, with room for the whole memory map.
EFI_STATUS allocate_runtime_map_buffer(std::span<uint8_t>& runtime_map, uint32_t& desc_size,
                                       uint32_t& desc_ver);

// Assigns a VirtualStart to each runtime descriptor of a map and copies those to runtime_map. With
// novamap_flag it assigns the physical address and copies nothing. Calls no firmware.
void build_runtime_map(EFI_MEMORY_DESCRIPTOR* map, uint32_t map_size, uint32_t desc_size,
                       std::span<uint8_t> runtime_map, int32_t& count);

// Tells the kernel, through its map, that the firmware refused the addresses.
void mark_runtime_unmapped(boot_memory_map& map);
