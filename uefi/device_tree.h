// Choosing the device tree to start from, and building the kernel's tree out of it.
#pragma once

#include "address.h"
#include "efi/protocols.h"
#include "kernel_tables.h"

constexpr uint32_t new_fdt_capacity = 2 * MiB;

struct input_tree {
    const void* input_fdt;
    uint32_t input_fdt_size; // 0 when there is no tree
    bool is_from_file;       // only then are its pages the stub's
};

// A "dtb=" file, else the firmware's tree, else none. False when a file cannot be loaded.
bool choose_input_tree(const EFI_LOADED_IMAGE_PROTOCOL& image, const char* cmdline,
                       input_tree& input);

// The firmware's tree and its size. Null, with size untouched, when it has no valid one.
const void* get_config_table_dtb(uint32_t& size);

// Builds a packed tree in new_fdt_capacity bytes, with placeholders for the memory map.
bool build_new_tree(void* new_fdt, const input_tree& input, const char* cmdline);

// Fills in the placeholders. Moves nothing and calls no firmware.
bool describe_memory_map(void* new_fdt, const boot_memory_map& map);

uint32_t read_big_endian_u32(const void* bytes);
uint32_t total_size_of(const void* fdt);
