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

// How the firmware describes the entries of the runtime map.
struct descriptor_format {
    uint32_t runtime_desc_size;
    uint32_t runtime_desc_ver;
};

EFI_STATUS prepare_runtime_map(exit_boot_context& context, descriptor_format& format) {
    if (boot_option_flags.novamap_flag)
        return EFI_SUCCESS;
    const EFI_STATUS status = allocate_runtime_map_buffer(
        context.runtime_map, format.runtime_desc_size, format.runtime_desc_ver);
    if (status != EFI_SUCCESS)
        console_printf(LEVEL_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
    return status;
}

bool allocate_new_tree(exit_boot_context& context) {
    uint32_t address = 0;
    if (allocate_pages_below(new_fdt_capacity, address, no_address_limit) != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
        return false;
    }
    context.new_fdt = pointer_to(address);
    return true;
}

bool fill_new_tree(exit_boot_context& context, const input_tree& input, const char* cmdline) {
    if (build_new_tree(context.new_fdt, input, cmdline))
        return true;
    console_printf(LEVEL_ERROR "ERROR: Unable to construct new device tree.\n");
    return false;
}

bool leave_firmware(EFI_HANDLE image_handle, exit_boot_context& context) {
    if (leave_boot_services(image_handle, &context, finalize_fdt_memory_map) == EFI_SUCCESS)
        return true;
    console_printf(LEVEL_ERROR "ERROR: Exit boot services failed.\n");
    return false;
}

void set_virtual_address_map(const exit_boot_context& context, descriptor_format format) {
    const EFI_STATUS status = runtime_services().SetVirtualAddressMap(
        static_cast<uint32_t>(context.runtime_count) * format.runtime_desc_size,
        format.runtime_desc_size, format.runtime_desc_ver,
        reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(context.runtime_map.data()));
    if (status != EFI_SUCCESS)
        mark_runtime_unmapped(*context.memory_map);
}

EFI_STATUS report_failure(EFI_STATUS status) {
    console_printf(LEVEL_ERROR "ERROR: Failed to update FDT and exit boot services\n");
    return status;
}

// Frees the input tree and the runtime map. After a success they stay, like the new tree.
EFI_STATUS give_up(const exit_boot_context& context, const input_tree& input) {
    if (input.is_from_file)
        free_pages_range(input.input_fdt_size, address_of(input.input_fdt));
    if (!boot_option_flags.novamap_flag)
        free_pool(context.runtime_map.data());
    return report_failure(EFI_LOAD_ERROR);
}

} // namespace

EFI_STATUS finalize_fdt_memory_map(boot_memory_map& map, void* untyped_context) {
    auto& context = *static_cast<exit_boot_context*>(untyped_context);
    context.memory_map = &map;
    build_runtime_map(map.descriptors, map.map_size, map.desc_size, context.runtime_map,
                      context.runtime_count);
    return describe_memory_map(context.new_fdt, map) ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

EFI_STATUS boot_with_device_tree(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                                 uint32_t image_addr, const char* cmdline) {
    exit_boot_context context = {};
    descriptor_format format = {};
    const EFI_STATUS status = prepare_runtime_map(context, format);
    if (status != EFI_SUCCESS)
        return report_failure(status);

    input_tree input = {};
    if (!choose_input_tree(image, cmdline, input))
        return give_up(context, input);

    console_printf(LEVEL_INFO "Exiting boot services...\n");
    if (!allocate_new_tree(context))
        return give_up(context, input);
    if (!fill_new_tree(context, input, cmdline) || !leave_firmware(image_handle, context)) {
        free_pages_range(new_fdt_capacity, address_of(context.new_fdt));
        return give_up(context, input);
    }

    // There is no console and no way back from here on.
    if (!boot_option_flags.novamap_flag)
        set_virtual_address_map(context, format);
    record_cpu_state_at_exit();
    stub_enter_startup(image_addr, context.new_fdt, total_size_of(context.new_fdt));
}
