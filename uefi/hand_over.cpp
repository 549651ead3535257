#include "uefi/hand_over.h"

#include "startup_entry.h"
#include "uefi/boot_options.h"
#include "uefi/console.h"
#include "uefi/cpu_state.h"
#include "uefi/device_tree.h"
#include "uefi/exit_boot_services.h"
#include "uefi/firmware.h"
#include "uefi/pages.h"
#include "uefi/runtime_map.h"

namespace {

struct exit_state {
    EFI_HANDLE image_handle;
    const char* cmdline;
    uint32_t runtime_desc_size;
    uint32_t runtime_desc_ver;
    exit_boot_context context;
};

// The next four functions nest. Each acquires one thing and frees it only on failure: success
// means that boot services are gone and the memory is the kernel's.

bool build_tree_and_exit(exit_state& state, const input_tree& input, void* new_fdt) {
    if (!build_new_tree(new_fdt, input, state.cmdline)) {
        console_printf(LEVEL_ERROR "ERROR: Unable to construct new device tree.\n");
        return false;
    }
    state.context.new_fdt = new_fdt;
    if (leave_boot_services(state.image_handle, &state.context, finalize_fdt_memory_map) !=
        EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Exit boot services failed.\n");
        return false;
    }
    return true;
}

bool exit_with_new_tree(exit_state& state, const input_tree& input) {
    uint32_t new_fdt = 0;
    if (allocate_pages_below(new_fdt_capacity, new_fdt, no_address_limit) != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
        return false;
    }
    if (build_tree_and_exit(state, input, pointer_to(new_fdt)))
        return true;
    free_pages_range(new_fdt_capacity, new_fdt);
    return false;
}

bool exit_with_input_tree(exit_state& state, const EFI_LOADED_IMAGE_PROTOCOL& image) {
    input_tree input;
    if (!choose_input_tree(image, state.cmdline, input))
        return false;
    console_printf(LEVEL_INFO "Exiting boot services...\n");
    if (exit_with_new_tree(state, input))
        return true;
    if (input.is_from_file)
        free_pages_range(input.input_fdt_size, address_of(input.input_fdt));
    return false;
}

EFI_STATUS exit_with_runtime_map(exit_state& state, const EFI_LOADED_IMAGE_PROTOCOL& image) {
    if (!boot_option_flags.novamap_flag) {
        const EFI_STATUS status = allocate_runtime_map_buffer(
            state.context.runtime_map, state.runtime_desc_size, state.runtime_desc_ver);
        if (status != EFI_SUCCESS) {
            console_printf(LEVEL_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
            return status;
        }
    }
    if (exit_with_input_tree(state, image))
        return EFI_SUCCESS;
    if (!boot_option_flags.novamap_flag)
        free_pool(state.context.runtime_map.data());
    return EFI_LOAD_ERROR;
}

void set_virtual_address_map(const exit_state& state) {
    const exit_boot_context& context = state.context;
    const EFI_STATUS status = runtime_services().SetVirtualAddressMap(
        static_cast<uint32_t>(context.runtime_count) * state.runtime_desc_size,
        state.runtime_desc_size, state.runtime_desc_ver,
        reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(context.runtime_map.data()));
    if (status != EFI_SUCCESS)
        mark_runtime_unmapped(*context.memory_map);
}

} // namespace

EFI_STATUS finalize_fdt_memory_map(boot_memory_map& map, void* context) {
    auto& exit = *static_cast<exit_boot_context*>(context);
    exit.memory_map = &map;
    build_runtime_map(map.descriptors, map.map_size, map.desc_size, exit.runtime_map,
                      exit.runtime_count);
    return describe_memory_map(exit.new_fdt, map) ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

EFI_STATUS boot_with_device_tree(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                                 uint32_t image_addr, const char* cmdline) {
    exit_state state = {.image_handle = image_handle, .cmdline = cmdline};
    const EFI_STATUS status = exit_with_runtime_map(state, image);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to update FDT and exit boot services\n");
        return status;
    }

    // There is no console and no way back from here on.
    if (!boot_option_flags.novamap_flag)
        set_virtual_address_map(state);
    record_cpu_state_at_exit();
    stub_enter_startup(image_addr, state.context.new_fdt, total_size_of(state.context.new_fdt));
}
