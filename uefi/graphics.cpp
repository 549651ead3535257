#include "uefi/graphics.h"

#include "uefi/console.h"
#include "uefi/firmware.h"
#include "uefi/graphics_modes.h"
#include "uefi/pixel_format.h"
#include "uefi/screen_info.h"

#include <span>

namespace {

bool is_console_device(EFI_HANDLE handle) {
    void* no_interface = nullptr;
    return handle_protocol(handle, EFI_CONSOLE_OUT_DEVICE_GUID, no_interface) == EFI_SUCCESS;
}

// The screen that shows the console, or else the first with a frame buffer.
EFI_GRAPHICS_OUTPUT_PROTOCOL* choose_output(std::span<EFI_HANDLE> handles,
                                            const EFI_GUID& protocol) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* first_usable = nullptr;
    for (EFI_HANDLE handle : handles) {
        EFI_GRAPHICS_OUTPUT_PROTOCOL* output = nullptr;
        if (handle_protocol(handle, protocol, output) != EFI_SUCCESS ||
            !is_usable(*output->Mode->Info))
            continue;
        if (is_console_device(handle))
            return output;
        if (first_usable == nullptr)
            first_usable = output;
    }
    return first_usable;
}

EFI_STATUS set_up_one_of(std::span<EFI_HANDLE> handles, const EFI_GUID& protocol,
                         screen_info_record& record) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* const output = choose_output(handles, protocol);
    if (output == nullptr)
        return EFI_NOT_FOUND;

    const uint32_t mode = choose_graphics_mode(*output);
    if (mode != output->Mode->Mode && output->SetMode(output, mode) != EFI_SUCCESS)
        console_printf(LEVEL_ERROR "ERROR: Failed to set requested mode\n");
    fill_screen_info(record, *output->Mode);
    return EFI_SUCCESS;
}

} // namespace

EFI_STATUS setup_graphics_output(screen_info_record& record, const EFI_GUID& protocol,
                                 uint32_t handles_size) {
    EFI_HANDLE* handles = nullptr;
    EFI_STATUS status = allocate_pool(EfiLoaderData, handles_size, handles);
    if (status != EFI_SUCCESS)
        return status;

    status = locate_handles(protocol, handles_size, handles);
    if (status == EFI_SUCCESS)
        status = set_up_one_of({handles, handles_size / sizeof(EFI_HANDLE)}, protocol, record);
    free_pool(handles);
    return status;
}
