#include "uefi/exit_boot_services.h"

#include "uefi/boot_options.h"
#include "uefi/firmware.h"
#include "uefi/memory_map.h"
#include "uefi/pci_dma.h"

EFI_STATUS leave_boot_services(EFI_HANDLE image_handle, void* context,
                               exit_boot_callback callback) {
    if (boot_option_flags.disable_early_pci_dma_flag)
        quiesce_pci_dma();

    boot_memory_map* map = nullptr;
    EFI_STATUS status = get_memory_map(map, true);
    if (status != EFI_SUCCESS)
        return status;

    status = callback(*map, context);
    if (status != EFI_SUCCESS) {
        remove_and_free_record(BOOT_MEMORY_MAP_CONFIG_TABLE_GUID, map);
        return status;
    }

    status = boot_services().ExitBootServices(image_handle, map->map_key);
    if (status != EFI_INVALID_PARAMETER)
        return status;

    // The key was stale: an event of the firmware changed the map. The firmware may have begun to
    // shut down, so the map goes into the same record, and that is never freed.
    status = read_memory_map(*map);
    if (status == EFI_SUCCESS)
        status = callback(*map, context);
    if (status == EFI_SUCCESS)
        status = boot_services().ExitBootServices(image_handle, map->map_key);
    return status;
}
