// The stub's last stage: the device tree, the exit of boot services, and the start-up path.
#pragma once

#include "efi/protocols.h"
#include "kernel_tables.h"

#include <span>

struct exit_boot_context {
    boot_memory_map* memory_map;
    std::span<uint8_t> runtime_map; // empty with novamap_flag
    int32_t runtime_count;
    void* new_fdt;
};

// The exit_boot_callback: brings an exit_boot_context's runtime map and tree up to date.
EFI_STATUS finalize_fdt_memory_map(boot_memory_map& map, void* untyped_context);

// Returns only on failure, and then has freed its own buffers.
EFI_STATUS boot_with_device_tree(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                                 uint32_t image_addr, const char* cmdline);
