#include "uefi/entry.h"

#include "address.h"
#include "uefi/boot_options.h"
#include "uefi/command_line.h"
#include "uefi/console.h"
#include "uefi/cpu_state.h"
#include "uefi/firmware.h"
#include "uefi/graphics.h"
#include "uefi/hand_over.h"
#include "uefi/initrd.h"
#include "uefi/kernel_area.h"
#include "uefi/pages.h"
#include "uefi/random_seed.h"
#include "uefi/screen_info.h"
#include "uefi/tpm_event_log.h"

#include <algorithm>

namespace {

// Boot options for the stub when the load options give none. The kernel never sees this line.
constexpr char builtin_command_line[] = "";

// The installed and filled record, or null when there is no usable graphics output.
screen_info_record* install_screen_info() {
    const EFI_GUID& protocol = EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID;
    uint32_t handles_size = 0;
    if (locate_handles(protocol, handles_size, nullptr) != EFI_BUFFER_TOO_SMALL)
        return nullptr;

    screen_info_record* const record = allocate_screen_info_table();
    if (record != nullptr &&
        setup_graphics_output(*record, protocol, handles_size) != EFI_SUCCESS) {
        free_screen_info_table(record);
        return nullptr;
    }
    return record;
}

uint32_t initrd_hard_limit(uint32_t image_addr) {
    constexpr uint32_t reach = 512 * MiB;
    return std::min(round_down(image_addr, 4 * MiB), UINT32_MAX - reach) + reach;
}

void check_runtime_properties() {
    const auto* const properties = static_cast<const EFI_RT_PROPERTIES_TABLE*>(
        lookup_configuration_table(EFI_RT_PROPERTIES_TABLE_GUID));
    if (properties != nullptr &&
        (properties->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0)
        boot_option_flags.novamap_flag = true;
}

void install_memreserve_table() {
    memreserve_record* record = nullptr;
    if (allocate_pool(EfiLoaderData, sizeof(memreserve_record), record) != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to allocate memreserve entry!\n");
        return;
    }
    *record = {};
    if (install_or_free_record(MEMRESERVE_CONFIG_TABLE_GUID, record) != EFI_SUCCESS)
        console_printf(LEVEL_ERROR "ERROR: Failed to install memreserve config table!\n");
}

EFI_STATUS boot_in_kernel_area(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                               const char* cmdline) {
    uint32_t image_addr = 0;
    uint32_t image_size = 0;
    uint32_t reserve_addr = 0;
    uint32_t reserve_size = 0;
    EFI_STATUS status = reserve_kernel_area(image_addr, image_size, reserve_addr, reserve_size);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to relocate kernel\n");
        return status;
    }

    status = uefi_stub_main(image_handle, image, image_addr, cmdline);
    free_pages_range(image_size, image_addr);
    free_pages_range(reserve_size, reserve_addr);
    return status;
}

} // namespace

EFI_STATUS uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table) {
    uefi_system_table = system_table;
    if (system_table->Hdr.Signature != EFI_SYSTEM_TABLE_SIGNATURE)
        return EFI_INVALID_PARAMETER;

    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    EFI_STATUS status = handle_protocol(image_handle, image);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to get loaded image protocol\n");
        return status;
    }

    char* cmdline = nullptr;
    status = get_and_parse_command_line(*image, cmdline);
    if (status != EFI_SUCCESS)
        return status;

    // After the options, so that "quiet" hides it.
    console_printf(LEVEL_INFO "Booting Torva Kernel...\n");
    status = boot_in_kernel_area(image_handle, *image, cmdline);
    free_pool(cmdline);
    return status;
}

EFI_STATUS get_and_parse_command_line(const EFI_LOADED_IMAGE_PROTOCOL& image, char*& cmdline) {
    uint32_t size = 0;
    char* const line = load_options_to_command_line(image, size);
    if (line == nullptr) {
        console_printf(LEVEL_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
        return EFI_OUT_OF_RESOURCES;
    }

    EFI_STATUS status = *line == '\0' ? parse_boot_options(builtin_command_line) : EFI_SUCCESS;
    if (status == EFI_SUCCESS)
        status = parse_boot_options(line);
    if (status != EFI_SUCCESS) {
        console_printf(LEVEL_ERROR "ERROR: Failed to parse options\n");
        free_pool(line);
        return status;
    }

    cmdline = line;
    return EFI_SUCCESS;
}

EFI_STATUS uefi_stub_main(EFI_HANDLE image_handle, const EFI_LOADED_IMAGE_PROTOCOL& image,
                          uint32_t image_addr, const char* cmdline) {
    EFI_STATUS status = check_cpu_and_record_state();
    if (status != EFI_SUCCESS)
        return status;

    // The kernel can start without any of these, so none of them ends the boot.
    screen_info_record* const screen_info = install_screen_info();
    install_tpm_event_log_table();
    load_initial_ramdisk(&image, no_address_limit, initrd_hard_limit(image_addr), nullptr);
    install_random_seed_table();
    check_runtime_properties();
    install_memreserve_table();

    status = boot_with_device_tree(image_handle, image, image_addr, cmdline);
    free_screen_info_table(screen_info);
    return status;
}
